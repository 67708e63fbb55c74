/*
 * Shared helpers for the player tests. Host keeps every notification event posted to it, and
 * EventLog turns a player's callbacks into words. waitUntil and spin keep the Qt event loop
 * running so that those posted events and queued callbacks arrive. A test calls useDevice0 before
 * playing to set device 0's clock speed and capture file, and readCapture afterwards, which frees
 * the device before it reads the WAV.
 */
#include "test_player_support.h"

#include "audiolib.h"
#include "bass.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace PlayerTest {

bool Host::event(QEvent* e)
{
    // Only notification events are taken and marked as handled; every other event still goes to
    // QObject.
    if (e->type() == TZarpoNotificacao::eventType()) {
        auto* n = static_cast<TZarpoNotificacao*>(e);
        notices.push_back({n->Codigo(), QString::fromLocal8Bit(n->Texto())});
        return true;
    }
    return QObject::event(e);
}

// Each lambda captures this, so the log must outlive any callback the player can still fire.
void EventLog::attach(TZarpoPlayer& p)
{
    p.SetOnStart([this](QObject*) { events << QStringLiteral("start"); });
    p.SetOnStop([this](QObject*) { events << QStringLiteral("stop"); });
    p.SetOnPause([this] { events << QStringLiteral("pause"); });
    p.SetOnRestart([this] { events << QStringLiteral("restart"); });
    p.SetOnError([this] { events << QStringLiteral("error"); });
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The predicate is tested before the clock, so a condition that already holds returns true
    // even with a zero timeout.
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        // Queued events get up to 5 ms, then a 2 ms sleep, so each round takes a few milliseconds.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

void spin(int ms)
{
    // The predicate never holds, so this always runs for the full time and its false result is
    // dropped.
    waitUntil([] { return false; }, ms);
}

void useDevice0(double speed, const QString& captureWav)
{
    // BASS_SetDevice succeeds only when device 0 is already initialised, so the device is freed
    // only if it is in use.
    if (BASS_SetDevice(0))
        BASS_Free();
    AudioLayer::TestOutput out;
    out.speed = speed;
    out.captureWav = captureWav.toStdString();
    AudioLayer::setTestOutput(out);
}

bool readCapture(const QString& path, std::vector<float>& samples, int& rate, int& channels)
{
    if (BASS_SetDevice(0))
        BASS_Free();
    return AudioFixtures::readWav(path, samples, rate, channels);
}

std::unique_ptr<TZarpoPlayer> newPlayer(Host& host, const QString& name)
{
    auto p = std::make_unique<TZarpoPlayer>();
    p->setObjectName(name);
    p->InicializarBASS(&host, nullptr, nullptr, TDevice::Output, 0);
    return p;
}

QString toneWav(double seconds, double frequency, double level)
{
    AudioFixtures::Tone t;
    t.seconds = seconds;
    t.frequency = frequency;
    t.level = level;
    return AudioFixtures::toneFile(t, QStringLiteral("wav"));
}

double peakBetween(const std::vector<float>& s, int rate, int chans, double from, double to)
{
    const std::size_t frames = s.size() / std::size_t(chans);
    // Times become frame indexes clamped to the capture: 0.49 s at 44100 Hz gives frame 21609, and
    // negative times give 0.
    const std::size_t a = std::min(frames, std::size_t(std::max(0.0, from) * rate));
    const std::size_t b = std::min(frames, std::size_t(std::max(0.0, to) * rate));
    // An empty or reversed range, including one lying wholly past the end, gives level 0.
    if (b <= a)
        return 0.0;
    return AudioFixtures::level(s.data() + a * std::size_t(chans), b - a, chans).peak;
}

} // namespace PlayerTest

#pragma once

#include "fixtures.h"
#include "zarpoplayer.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages for event logs.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

// Shared pieces of the player tests: the host window that receives the notifications, an event
// log per player, waiting with the event loop running, and the output of device 0 (the
// accelerated no-sound clock, optionally captured to a WAV file).
namespace PlayerTest {

// The host window: keeps every notification 1325 it receives.
class Host : public QObject
{
public:
    struct Notice
    {
        int code;
        QString text;
    };
    std::vector<Notice> notices;

protected:
    bool event(QEvent* e) override;
};

// Records the events of a player as words in the order they came.
struct EventLog
{
    QStringList events;
    void attach(TZarpoPlayer& p);
    int count(const QString& name) const { return int(events.count(name)); }
};

// Runs the event loop until pred holds or the time is up (real milliseconds).
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);
// Runs the event loop for a while.
void spin(int ms);

// Device 0 for the following plays: freed (with every channel on it) and set up again at its
// next BASS_Init with this clock speed (0: as fast as the decoders allow) and capture file.
void useDevice0(double speed, const QString& captureWav = QString());
// Frees device 0 so that its capture file is complete, then reads it.
bool readCapture(const QString& path, std::vector<float>& samples, int& rate, int& channels);

// A started player on device 0 whose notifications go to host.
std::unique_ptr<TZarpoPlayer> newPlayer(Host& host, const QString& name = QStringLiteral("P"));

// A WAV tone made once per test program.
QString toneWav(double seconds, double frequency = 1000.0, double level = 0.5);

// Peak level of a capture between two times in seconds.
double peakBetween(const std::vector<float>& s, int rate, int chans, double from, double to);

} // namespace PlayerTest

#pragma once

// Shared by the engine tests: a fixture that runs the real layer on the no-sound device with an
// accelerated, captured output, and small signal sources.

#include "audiolib.h"
#include "fixtures.h"
#include "testsupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace EngineTest {

inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 10000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts sync calls; usable as a SYNCPROC user value.
struct SyncCounter
{
    std::atomic<int> calls{0};
    std::atomic<DWORD> lastChannel{0};
    static void proc(HSYNC, DWORD channel, DWORD, void* user)
    {
        auto* c = static_cast<SyncCounter*>(user);
        c->lastChannel.store(channel);
        c->calls.fetch_add(1);
    }
};

// The no-sound device at full speed with its output captured; capture() ends the device and
// returns what it played.
class CapturedDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AudioLayer::TestOutput t;
        t.speed = 0;
        t.captureWav = m_dir.file(QStringLiteral("capture.wav")).toStdString();
        t.periodFrames = 256;
        AudioLayer::setTestOutput(t);
        BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, 10000);
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        m_inited = true;
    }
    void TearDown() override
    {
        if (m_inited)
            BASS_Free();
        AudioLayer::clearTestOutput();
        BASS_SetConfig(BASS_CONFIG_GVOL_STREAM, 10000);
    }

    std::vector<float> capture()
    {
        EXPECT_TRUE(BASS_Free());
        m_inited = false;
        std::vector<float> s;
        int rate = 0, chans = 0;
        EXPECT_TRUE(
            AudioFixtures::readWav(m_dir.file(QStringLiteral("capture.wav")), s, rate, chans));
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(chans, 2);
        return s;
    }

    // A float WAV whose every sample is `value`.
    QString constantWav(const QString& name, float value, double seconds, int channels = 2)
    {
        const QString path = m_dir.file(name);
        std::vector<float> s(static_cast<std::size_t>(44100 * seconds) * channels, value);
        EXPECT_TRUE(AudioFixtures::writeWav(path, s, 44100, channels, true));
        return path;
    }

    // A float WAV whose frame i holds i * step on every channel (a ramp shows gaps and repeats).
    QString rampWav(const QString& name, std::size_t frames, float step)
    {
        const QString path = m_dir.file(name);
        std::vector<float> s(frames * 2);
        for (std::size_t i = 0; i < frames; ++i)
            s[2 * i] = s[2 * i + 1] = static_cast<float>(i + 1) * step;
        EXPECT_TRUE(AudioFixtures::writeWav(path, s, 44100, 2, true));
        return path;
    }

    static HSTREAM open(const QString& path, DWORD flags)
    {
        const std::u16string p = path.toStdU16String();
        return BASS_StreamCreateFile(FALSE, p.c_str(), 0, 0, flags | BASS_UNICODE);
    }

    TestSupport::TempDir m_dir;
    bool m_inited = false;
};

// Index of the first frame whose left sample exceeds `threshold` in absolute value.
inline std::size_t firstAbove(const std::vector<float>& s, float threshold)
{
    for (std::size_t i = 0; i < s.size() / 2; ++i)
        if (std::fabs(s[2 * i]) > threshold)
            return i;
    return s.size() / 2;
}

} // namespace EngineTest

// The no-sound device and the test outputs: a clock thread. The render call is the "device
// callback"; waiting for decoders, pacing and writing the capture file happen around it, on the
// clock thread, never inside it.

#include "engine.h"
#include "output.h"
#include "wavwriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace engine {

namespace {

// A sound server runs its device callbacks at real-time priority so that a busy machine does not
// make them late; the real-time clock asks for the same. Without the right to (an ordinary user
// without an rtprio limit) it keeps its normal priority. Accelerated clocks never ask: they wait
// for the decoders, which must not be starved by them.
void raiseToDevicePriority() noexcept
{
    sched_param param{};
    param.sched_priority = std::min(10, sched_get_priority_max(SCHED_FIFO));
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

class ClockOutput : public AudioOutput
{
public:
    ClockOutput(Device& device, const ClockSettings& s) : m_device(device), m_s(s)
    {
        if (m_s.periodFrames <= 0)
            m_s.periodFrames = 441;
    }
    ~ClockOutput() override { stop(); }

    bool start(int& error) override
    {
        if (!m_s.captureWav.empty() &&
            !m_wav.open(m_s.captureWav, m_device.rate, m_device.chans, m_s.captureFloat)) {
            error = BASS_ERROR_CREATE;
            return false;
        }
        m_stop.store(false);
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop() override
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        m_wav.close();
    }

    int latencyMs() const override
    {
        return static_cast<int>(1000.0 * m_s.periodFrames / m_device.rate + 0.5);
    }

private:
    void run()
    {
        using clock = std::chrono::steady_clock;
        const std::size_t period = static_cast<std::size_t>(m_s.periodFrames);
        std::vector<float> buf(period * static_cast<std::size_t>(m_device.chans));
        const bool accelerated = m_s.speed != 1.0;
        if (m_s.speed == 1.0)
            raiseToDevicePriority();
        const auto periodTime = std::chrono::duration<double>(
            m_s.speed > 0 ? period / (m_device.rate * m_s.speed) : 0.0);
        auto next = clock::now();
        while (!m_stop.load(std::memory_order_relaxed)) {
            if (accelerated) {
                if (!m_device.anyPlaying()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                    next = clock::now();
                    continue;
                }
                m_device.waitSources(period);
            }
            m_device.render(buf.data(), period);
            if (!m_s.captureWav.empty())
                m_wav.write(buf.data(), period);
            if (m_s.speed > 0) {
                next += std::chrono::duration_cast<clock::duration>(periodTime);
                const auto now = clock::now();
                if (m_s.speed == 1.0 && now > next + periodTime)
                    g().statLate.fetch_add(1,
                                           std::memory_order_relaxed); // a real device would skip
                if (next < now - std::chrono::seconds(1))
                    next = now; // fell far behind (debugger, overloaded machine): do not race
                std::this_thread::sleep_until(next);
            }
        }
    }

    Device& m_device;
    ClockSettings m_s;
    WavWriter m_wav;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

std::unique_ptr<AudioOutput> makeClockOutput(Device& device, const ClockSettings& settings)
{
    return std::make_unique<ClockOutput>(device, settings);
}

} // namespace engine

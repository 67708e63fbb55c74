// A PortAudio output device. paCallback runs on PortAudio's real-time thread and only calls the
// device's render function.

#include "engine.h"
#include "output.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>

namespace engine {

namespace {

// PortAudio's host threads (JACK's, ALSA's) are handed our objects through their own
// synchronisation, which the thread sanitizer cannot see. These process-wide atomics (static, so
// they exist before any such thread) make the order explicit: what start() set up is visible to
// the callback, and what the callback did is visible to stop().
std::atomic<std::uint64_t> g_published{0};
std::atomic<std::uint64_t> g_calls{0};

class PortAudioOutput;
int paCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void* user);

class PortAudioOutput : public AudioOutput
{
public:
    Device& device() { return m_device; }

    PortAudioOutput(Device& device, int paIndex) : m_device(device), m_index(paIndex) {}
    ~PortAudioOutput() override { stop(); }

    bool start(int& error) override
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(m_index);
        if (!info || info->maxOutputChannels <= 0) {
            error = BASS_ERROR_DEVICE;
            return false;
        }
        PaStreamParameters out{};
        out.device = m_index;
        out.channelCount = m_device.chans;
        out.sampleFormat = paFloat32;
        // Ask PortAudio for its own block size and a latency of about two update periods (or the
        // device's low latency when that is larger).
        const double wanted = 2.0 * g().updatePeriodMs.load() / 1000.0;
        out.suggestedLatency = std::max(info->defaultLowOutputLatency, wanted);
        g_published.fetch_add(1, std::memory_order_release);
        PaError err = Pa_OpenStream(&m_stream, nullptr, &out, m_device.rate,
                                    paFramesPerBufferUnspecified, paNoFlag, paCallback, this);
        if (err == paInvalidChannelCount && m_device.chans != 1) {
            error = BASS_ERROR_FORMAT;
            return false;
        }
        if (err == paInvalidSampleRate) {
            error = BASS_ERROR_FREQ;
            return false;
        }
        if (err != paNoError) {
            m_stream = nullptr;
            error = err == paDeviceUnavailable ? BASS_ERROR_BUSY : BASS_ERROR_DRIVER;
            return false;
        }
        if (Pa_StartStream(m_stream) != paNoError) {
            Pa_CloseStream(m_stream);
            m_stream = nullptr;
            error = BASS_ERROR_START;
            return false;
        }
        if (const PaStreamInfo* si = Pa_GetStreamInfo(m_stream))
            m_latencyMs = static_cast<int>(si->outputLatency * 1000.0 + 0.5);
        return true;
    }

    void stop() override
    {
        if (m_stream) {
            Pa_StopStream(m_stream);
            g_calls.load(std::memory_order_acquire);
            Pa_CloseStream(m_stream);
            m_stream = nullptr;
        }
    }

    int latencyMs() const override { return m_latencyMs; }

private:
    Device& m_device;
    int m_index;
    PaStream* m_stream = nullptr;
    int m_latencyMs = 0;
};

int paCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void* user)
{
    g_published.load(std::memory_order_acquire);
    static_cast<PortAudioOutput*>(user)->device().render(static_cast<float*>(output), frames);
    g_calls.fetch_add(1, std::memory_order_release);
    return paContinue;
}

} // namespace

std::unique_ptr<AudioOutput> makePortAudioOutput(Device& device, int paIndex, int& error)
{
    (void)error;
    return std::make_unique<PortAudioOutput>(device, paIndex);
}

} // namespace engine

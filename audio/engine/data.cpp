// BASS_ChannelGetData and BASS_ChannelGetLevel. A channel that plays on a device answers from the
// history of what it last mixed; a decoding channel is read (it advances, as a mixer would read
// it). Both may be called from real-time threads (a WASAPI output procedure reads its mixer with
// BASS_ChannelGetData): no lock, only a grace read section.

#include "engine.h"
#include "fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

constexpr std::size_t kMaxRead = 4096;

template <class T> T fail(int code, T value)
{
    setError(code);
    return value;
}

struct ThreadBuffers
{
    std::vector<float> frames = std::vector<float>(kMaxRead * kMaxChans);
    FftAnalyser fft512{512};
    FftAnalyser fft1024{1024};
    FftAnalyser* fftFor(int n)
    {
        if (n == 512)
            return &fft512;
        if (n == 1024)
            return &fft1024;
        return nullptr;
    }
};

ThreadBuffers& buffers()
{
    // Made on a thread's first data request; device callbacks never make one.
    thread_local ThreadBuffers b;
    return b;
}

bool isPlayedOnDevice(const Channel& ch)
{
    return !ch.isDecode();
}

// Fills dst with up to `frames` frames of what the channel plays or produces; returns the frames
// and their channel count.
std::size_t fetch(Channel& ch, float* dst, std::size_t frames, int& chans)
{
    frames = std::min(frames, kMaxRead);
    if (isPlayedOnDevice(ch) || ch.mixer.load(std::memory_order_acquire)) {
        chans = ch.history.chans();
        return ch.history.readLast(dst, frames);
    }
    chans = ch.pullChans();
    // A decoding channel read by the program blocks until its decoders delivered (or ended), as
    // the program expects of a decoding channel; push streams (line-in) never wait.
    waitForDecoders(ch, frames, ch.rate, 5000);
    return ch.render(dst, frames, ch.pullRate(), chans);
}

} // namespace

} // namespace engine

using namespace engine;

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length)
{
    Grace::ReadGuard guard(g().grace);
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0xFFFFFFFFu);
    const bool fromHistory = isPlayedOnDevice(*ch) || ch->mixer.load();
    if (fromHistory && !ch->history.valid())
        return fail(BASS_ERROR_NOTAVAIL, 0xFFFFFFFFu);
    if (length == BASS_DATA_AVAILABLE) {
        setError(BASS_OK);
        if (fromHistory || !ch->source)
            return 0;
        return static_cast<DWORD>(ch->source->available() * ch->frameBytes());
    }
    if (!buffer)
        return fail(BASS_ERROR_ILLPARAM, 0xFFFFFFFFu);
    ThreadBuffers& tb = buffers();
    int chans = 0;
    if (length & 0x80000000u) {
        const int n = 256 << (length & 0xF);
        FftAnalyser* fft = tb.fftFor(n);
        if (!fft || !fft->valid())
            return fail(BASS_ERROR_ILLPARAM, 0xFFFFFFFFu);
        const std::size_t got = fetch(*ch, tb.frames.data(), static_cast<std::size_t>(n), chans);
        if (got == 0 && !fromHistory && ch->ended.load())
            return fail(BASS_ERROR_ENDED, 0xFFFFFFFFu);
        fft->compute(tb.frames.data(), got, std::max(chans, 1), static_cast<float*>(buffer));
        setError(BASS_OK);
        return static_cast<DWORD>(got * static_cast<std::size_t>(std::max(chans, 1)) * 4);
    }
    const bool asFloat = (length & BASS_DATA_FLOAT) || (ch->flags & BASS_SAMPLE_FLOAT);
    const DWORD bytes = length & 0x0FFFFFFFu;
    const int outChans = fromHistory ? ch->history.chans() : ch->pullChans();
    const std::size_t frameBytes = static_cast<std::size_t>(outChans) * (asFloat ? 4 : 2);
    std::size_t wanted = bytes / frameBytes;
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t want = std::min(wanted - done, kMaxRead);
        const std::size_t got = fetch(*ch, tb.frames.data(), want, chans);
        const std::size_t samples = got * static_cast<std::size_t>(chans);
        if (asFloat) {
            std::memcpy(static_cast<float*>(buffer) + done * chans, tb.frames.data(),
                        samples * sizeof(float));
        } else {
            auto* out = static_cast<std::int16_t*>(buffer) + done * chans;
            for (std::size_t i = 0; i < samples; ++i)
                out[i] = static_cast<std::int16_t>(
                    std::lrint(std::clamp(tb.frames[i], -1.f, 32767.f / 32768.f) * 32768.f));
        }
        done += got;
        if (got < want || fromHistory)
            break;
    }
    if (done == 0 && !fromHistory && ch->ended.load())
        return fail(BASS_ERROR_ENDED, 0xFFFFFFFFu);
    setError(BASS_OK);
    return static_cast<DWORD>(done * frameBytes);
}

DWORD BASS_ChannelGetLevel(DWORD handle)
{
    Grace::ReadGuard guard(g().grace);
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0xFFFFFFFFu);
    const bool fromHistory = isPlayedOnDevice(*ch) || ch->mixer.load();
    if (fromHistory) {
        if (ch->state.load() != static_cast<int>(PlayState::Playing))
            return fail(BASS_ERROR_NOPLAY, 0xFFFFFFFFu);
        if (!ch->history.valid())
            return fail(BASS_ERROR_NOTAVAIL, 0xFFFFFFFFu);
    }
    ThreadBuffers& tb = buffers();
    int chans = 0;
    const std::size_t frames =
        static_cast<std::size_t>((fromHistory ? ch->historyRate : ch->pullRate()) / 50);
    const std::size_t got = fetch(*ch, tb.frames.data(), std::max<std::size_t>(frames, 1), chans);
    if (got == 0 && !fromHistory && ch->ended.load())
        return fail(BASS_ERROR_ENDED, 0xFFFFFFFFu);
    float l = 0.f, r = 0.f;
    for (std::size_t f = 0; f < got; ++f) {
        l = std::max(l, std::fabs(tb.frames[f * chans]));
        r = std::max(r, std::fabs(tb.frames[f * chans + (chans > 1 ? 1 : 0)]));
    }
    const auto level = [](float v) {
        return static_cast<DWORD>(std::lrint(std::min(v, 1.f) * 32768.f));
    };
    setError(BASS_OK);
    return level(l) | (level(r) << 16);
}

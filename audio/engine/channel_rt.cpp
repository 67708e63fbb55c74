// Real-time: what a channel produces when its consumer (a device, a mixer, a reader of a decoding
// channel) asks for frames. No allocation, no lock, no waiting.

#include "engine.h"

#include <algorithm>
#include <cstring>

namespace engine {

// Keeps the newest frames in a ring of kHistoryFrames frames, with m_written counting every frame
// ever written. When one call brings more frames than the ring holds, the older excess is skipped:
// src and the counter both jump ahead by that excess, so only the last kHistoryFrames frames are
// stored.
void History::write(const float* src, std::size_t frames) noexcept
{
    if (!m_data)
        return;
    std::uint64_t w = m_written.load(std::memory_order_relaxed);
    const std::size_t ch = static_cast<std::size_t>(m_chans);
    if (frames > kHistoryFrames) {
        src += (frames - kHistoryFrames) * ch;
        w += frames - kHistoryFrames;
        frames = kHistoryFrames;
    }
    // At most two contiguous runs (before and after the wrap), each a plain loop of stores.
    std::size_t at = static_cast<std::size_t>(w % kHistoryFrames);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t run = std::min(frames - done, kHistoryFrames - at);
        std::atomic<float>* dst = &m_data[at * ch];
        const float* s = src + done * ch;
        for (std::size_t i = 0; i < run * ch; ++i)
            dst[i].store(s[i], std::memory_order_relaxed);
        done += run;
        at = 0;
    }
    // The release store makes the samples above visible before the new count; readLast pairs with
    // it through its acquire load.
    m_written.store(w + frames, std::memory_order_release);
}

std::size_t History::readLast(float* dst, std::size_t frames) const noexcept
{
    if (!m_data)
        return 0;
    const std::uint64_t w = m_written.load(std::memory_order_acquire);
    // Returns no more than was asked for, than the ring holds, or than was ever written. For
    // example, with only 3 frames written, a request for 100 yields 3.
    frames = std::min<std::size_t>({frames, kHistoryFrames, static_cast<std::size_t>(w)});
    const std::size_t ch = static_cast<std::size_t>(m_chans);
    // start is the absolute index of the oldest frame returned; the modulo below maps each index
    // into the ring.
    const std::uint64_t start = w - frames;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t at = ((start + f) % kHistoryFrames) * ch;
        for (std::size_t c = 0; c < ch; ++c)
            dst[f * ch + c] = m_data[at + c].load(std::memory_order_relaxed);
    }
    return frames;
}

int Channel::pullRate() const
{
    // A channel with a source reports the source's output format; any other channel reports its
    // own rate and chans fields.
    return source ? source->outputFormat().sampleRate : rate;
}

int Channel::pullChans() const
{
    return source ? source->outputFormat().channels : chans;
}

// Converts in one of three ways: a direct pull when the formats match, a per-frame channel mapping
// in kBlock chunks through scratch2 when only the channel count differs, or the resampler
// otherwise.
std::size_t Channel::render(float* out, std::size_t frames, int outRate, int outChans) noexcept
{
    const int inRate = pullRate();
    const int inChans = pullChans();
    if (inRate <= 0 || inChans <= 0 || inChans > kMaxChans)
        return 0;
    if (inRate == outRate && inChans == outChans)
        return pull(out, frames);
    if (inRate == outRate) {
        std::size_t done = 0;
        while (done < frames) {
            const std::size_t want = std::min(frames - done, kBlock);
            const std::size_t n = pull(scratch2.data(), want);
            for (std::size_t f = 0; f < n; ++f)
                mapFrame(&scratch2[f * static_cast<std::size_t>(inChans)], inChans,
                         out + (done + f) * static_cast<std::size_t>(outChans), outChans);
            done += n;
            // A short pull means the source has nothing more for now, so the loop stops and
            // returns a partial count.
            if (n < want)
                break;
        }
        return done;
    }
    auto pullFn = [this](float* dst, std::size_t n) { return pull(dst, n); };
    return resampler.process(pullFn, out, frames, inRate, outRate, inChans, outChans);
}

std::size_t Channel::pull(float* out, std::size_t frames) noexcept
{
    if (kind == Kind::Mixer)
        return pullMixer(out, frames);
    if (!source || ended.load(std::memory_order_relaxed))
        return 0;
    const std::size_t n = source->read(out, frames);
    // If a short read comes from a finished source, the channel is marked ended, and later pulls
    // return 0 at once. Otherwise it is marked stalled, and a full read clears that flag.
    if (n < frames) {
        if (source->finished())
            ended.store(true, std::memory_order_release);
        else
            stalled.store(true, std::memory_order_relaxed);
    } else {
        stalled.store(false, std::memory_order_relaxed);
    }
    return n;
}

} // namespace engine

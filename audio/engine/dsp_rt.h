#pragma once

// Real-time helpers: channel-count mapping, a linear resampler and sample-time attribute slides.
// Everything here runs on device callbacks (or on whoever reads a decoding channel); nothing
// allocates, locks or waits.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace engine {

constexpr int kMaxChans = 8;
constexpr std::size_t kBlock = 1024; // largest chunk any render step handles at once

// Maps one frame of `inCh` channels to `outCh` channels: equal counts copy, to mono averages,
// from mono duplicates, otherwise channel c takes input channel c modulo the input count.
inline void mapFrame(const float* in, int inCh, float* out, int outCh) noexcept
{
    if (inCh == outCh) {
        for (int c = 0; c < outCh; ++c)
            out[c] = in[c];
    } else if (outCh == 1) {
        float s = 0.f;
        for (int c = 0; c < inCh; ++c)
            s += in[c];
        out[0] = s / static_cast<float>(inCh);
    } else {
        for (int c = 0; c < outCh; ++c)
            out[c] = in[c % inCh];
    }
}

// Linear-interpolating sample-rate and channel-count converter with its own small input buffer,
// so leftovers of one call are used by the next. Pull(float* dst, size_t frames) -> size_t
// delivers input frames (inCh channels); fewer than asked means no more data for now.
class LinearResampler
{
public:
    void reset() noexcept
    {
        m_t = 0.0;
        m_primed = false;
        m_inPos = m_inLen = 0;
    }

    template <class Pull>
    std::size_t process(Pull&& pull, float* out, std::size_t outFrames, int inRate, int outRate,
                        int inCh, int outCh) noexcept
    {
        const double step = static_cast<double>(inRate) / static_cast<double>(outRate);
        std::size_t produced = 0;
        if (!m_primed) {
            if (!nextFrame(pull, m_prev, inCh, outCh, outFrames, step) ||
                !nextFrame(pull, m_cur, inCh, outCh, outFrames, step))
                return 0;
            m_primed = true;
        }
        while (produced < outFrames) {
            float* o = out + produced * static_cast<std::size_t>(outCh);
            const float t = static_cast<float>(m_t);
            for (int c = 0; c < outCh; ++c)
                o[c] = m_prev[c] + t * (m_cur[c] - m_prev[c]);
            ++produced;
            m_t += step;
            while (m_t >= 1.0) {
                float next[kMaxChans];
                if (!nextFrame(pull, next, inCh, outCh, outFrames - produced, step)) {
                    // Out of input: hold the position so the next call continues seamlessly.
                    m_t -= step;
                    --produced;
                    return produced;
                }
                std::copy(m_cur, m_cur + outCh, m_prev);
                std::copy(next, next + outCh, m_cur);
                m_t -= 1.0;
            }
        }
        return produced;
    }

private:
    template <class Pull>
    bool nextFrame(Pull& pull, float* dst, int inCh, int outCh, std::size_t outLeft,
                   double step) noexcept
    {
        if (m_inPos == m_inLen) {
            const std::size_t want = std::clamp<std::size_t>(
                static_cast<std::size_t>(std::ceil(static_cast<double>(outLeft) * step)) + 2, 1,
                kBlock);
            m_inLen = pull(m_in, want);
            m_inPos = 0;
            if (m_inLen == 0)
                return false;
        }
        mapFrame(m_in + m_inPos * static_cast<std::size_t>(inCh), inCh, dst, outCh);
        ++m_inPos;
        return true;
    }

    double m_t = 0.0;
    bool m_primed = false;
    float m_prev[kMaxChans]{};
    float m_cur[kMaxChans]{};
    float m_in[kBlock * kMaxChans]{};
    std::size_t m_inPos = 0;
    std::size_t m_inLen = 0;
};

// One channel attribute (volume, pan) with its slide, computed in sample time.
//
// Control threads post commands (a value to jump to, or a slide over a time); the real-time side
// picks up the latest command at the start of a block. A jump is ramped over kRampFrames so it
// never clicks; a slide runs linearly over its own length in frames of the rate it is rendered
// at. Commands are published with a sequence number; the real-time side re-reads the sequence to
// make sure it saw one whole command.
class SlidingAttribute
{
public:
    static constexpr std::uint32_t kRampFrames = 64;

    // `stopBelowZero`: a negative target means "slide to 0, then stop" (the volume attribute).
    explicit SlidingAttribute(float initial, bool stopBelowZero)
        : m_stopBelowZero(stopBelowZero), m_lastSet(initial), m_current(initial),
          m_published(initial)
    {
        m_target.store(initial, std::memory_order_relaxed);
        m_start.store(initial, std::memory_order_relaxed);
    }

    // ---- control side (callers serialise among themselves) ----
    void set(float v) noexcept
    {
        m_target.store(v, std::memory_order_relaxed);
        m_ms.store(0, std::memory_order_relaxed);
        m_start.store(v, std::memory_order_relaxed);
        m_hasStart.store(false, std::memory_order_relaxed);
        m_lastSetSeq = m_seq.fetch_add(1, std::memory_order_release) + 1;
        m_lastSet = v;
        m_published.store(v, std::memory_order_relaxed);
    }
    void slide(float v, std::uint32_t ms) noexcept
    {
        // A jump that the real-time side has not seen yet is where this slide starts from.
        const bool pendingSet = m_lastSetSeq == m_seq.load(std::memory_order_relaxed) &&
                                m_consumed.load(std::memory_order_acquire) != m_lastSetSeq;
        m_target.store(v, std::memory_order_relaxed);
        m_ms.store(std::max<std::uint32_t>(ms, 1), std::memory_order_relaxed);
        m_start.store(m_lastSet, std::memory_order_relaxed);
        m_hasStart.store(pendingSet, std::memory_order_relaxed);
        m_seq.fetch_add(1, std::memory_order_release);
        m_sliding.store(true, std::memory_order_relaxed);
    }
    float value() const noexcept { return m_published.load(std::memory_order_relaxed); }
    bool sliding() const noexcept { return m_sliding.load(std::memory_order_relaxed); }

    // ---- real-time side ----
    // Picks up a new command; `first` is true before the channel's first block, when a jump is
    // applied at once (there is nothing audible to ramp from).
    void poll(int rate, bool first) noexcept
    {
        const std::uint32_t seq = m_seq.load(std::memory_order_acquire);
        if (seq == m_seen)
            return;
        const float target = m_target.load(std::memory_order_relaxed);
        const std::uint32_t ms = m_ms.load(std::memory_order_relaxed);
        const float start = m_start.load(std::memory_order_relaxed);
        const bool hasStart = m_hasStart.load(std::memory_order_relaxed);
        if (m_seq.load(std::memory_order_acquire) != seq)
            return; // a command is being written; take it next block
        m_seen = seq;
        m_consumed.store(seq, std::memory_order_release);
        if (hasStart || (first && ms == 0))
            m_current = start;
        m_stopAtEnd = m_stopBelowZero && target < 0.f;
        m_end = m_stopAtEnd ? 0.f : target;
        if (ms == 0) {
            m_left = first ? 0 : kRampFrames;
        } else {
            m_left = std::max<std::uint64_t>(
                1, static_cast<std::uint64_t>(static_cast<double>(ms) * rate / 1000.0 + 0.5));
        }
        if (m_left == 0)
            m_current = m_end;
        m_delta = m_left ? (m_end - m_current) / static_cast<float>(m_left) : 0.f;
        m_sliding.store(m_left > 0, std::memory_order_relaxed);
    }

    bool steady() const noexcept { return m_left == 0; }
    float current() const noexcept { return m_current; }

    // Advances one frame and returns the value for it.
    float next() noexcept
    {
        if (m_left == 0)
            return m_current;
        m_current += m_delta;
        if (--m_left == 0) {
            m_current = m_end;
            m_sliding.store(false, std::memory_order_relaxed);
            if (m_stopAtEnd)
                m_reachedStop = true;
        }
        return m_current;
    }

    // True once, after a slide to -1 has reached silence.
    bool takeStop() noexcept
    {
        const bool r = m_reachedStop;
        m_reachedStop = false;
        return r;
    }
    void publish() noexcept { m_published.store(m_current, std::memory_order_relaxed); }

private:
    const bool m_stopBelowZero;
    // Command, written by control threads.
    std::atomic<float> m_target{1.0f};
    std::atomic<std::uint32_t> m_ms{0};
    std::atomic<float> m_start{1.0f};
    std::atomic<bool> m_hasStart{false};
    std::atomic<std::uint32_t> m_seq{0};
    std::uint32_t m_lastSetSeq = 0; // control side
    float m_lastSet;                // control side
    // Real-time state.
    std::atomic<std::uint32_t> m_consumed{0};
    std::uint32_t m_seen = 0;
    float m_current;
    float m_end = 1.0f;
    float m_delta = 0.f;
    std::uint64_t m_left = 0;
    bool m_stopAtEnd = false;
    bool m_reachedStop = false;
    // Read by control threads.
    std::atomic<float> m_published;
    std::atomic<bool> m_sliding{false};
};

} // namespace engine

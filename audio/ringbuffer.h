#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

// Single-producer/single-consumer ring of interleaved float frames.
//
// The writer (a decoder worker) and the reader (the device callback, through the mixer) each own
// one index; the indexes live on separate cache lines so the two threads do not fight over them.
// Neither side ever blocks or allocates after construction. The capacity is fixed at construction.
class FrameRing
{
public:
    FrameRing(std::size_t frames, int channels)
        : m_channels(std::max(channels, 1)), m_capacity(frames + 1),
          m_data(m_capacity * static_cast<std::size_t>(m_channels))
    {
    }

    int channels() const noexcept { return m_channels; }
    std::size_t capacity() const noexcept { return m_capacity - 1; }

    // Writer side --------------------------------------------------------------------------------
    std::size_t writable() const noexcept
    {
        const std::size_t w = m_write.value.load(std::memory_order_relaxed);
        const std::size_t r = m_read.value.load(std::memory_order_acquire);
        return (r + m_capacity - w - 1) % m_capacity;
    }

    // Copies up to `frames` frames in; returns how many fitted.
    std::size_t write(const float* src, std::size_t frames) noexcept
    {
        const std::size_t n = std::min(frames, writable());
        const std::size_t w = m_write.value.load(std::memory_order_relaxed);
        copyIn(w, src, n);
        m_write.value.store((w + n) % m_capacity, std::memory_order_release);
        return n;
    }

    // Writer side reset: only valid while the reader is known not to run (channel stopped or
    // the reader told to skip), e.g. on seek.
    void clear() noexcept
    {
        m_read.value.store(m_write.value.load(std::memory_order_acquire), std::memory_order_release);
    }

    // Reader side --------------------------------------------------------------------------------
    std::size_t readable() const noexcept
    {
        const std::size_t r = m_read.value.load(std::memory_order_relaxed);
        const std::size_t w = m_write.value.load(std::memory_order_acquire);
        return (w + m_capacity - r) % m_capacity;
    }

    std::size_t read(float* dst, std::size_t frames) noexcept
    {
        const std::size_t n = std::min(frames, readable());
        const std::size_t r = m_read.value.load(std::memory_order_relaxed);
        copyOut(r, dst, n);
        m_read.value.store((r + n) % m_capacity, std::memory_order_release);
        return n;
    }

private:
    void copyIn(std::size_t at, const float* src, std::size_t n) noexcept
    {
        const std::size_t first = std::min(n, m_capacity - at);
        std::memcpy(&m_data[at * m_channels], src, first * m_channels * sizeof(float));
        if (n > first)
            std::memcpy(&m_data[0], src + first * m_channels, (n - first) * m_channels * sizeof(float));
    }
    void copyOut(std::size_t at, float* dst, std::size_t n) const noexcept
    {
        const std::size_t first = std::min(n, m_capacity - at);
        std::memcpy(dst, &m_data[at * m_channels], first * m_channels * sizeof(float));
        if (n > first)
            std::memcpy(dst + first * m_channels, &m_data[0], (n - first) * m_channels * sizeof(float));
    }

    struct alignas(64) Index
    {
        std::atomic<std::size_t> value{0};
    };

    const int m_channels;
    const std::size_t m_capacity; // one slot more than the usable frames
    std::vector<float> m_data;
    Index m_write;
    Index m_read;
};

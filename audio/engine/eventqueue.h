#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace engine {

// What the real-time side tells the notifier thread. Carries handles, never pointers, so an
// event about a channel that was freed meanwhile is simply dropped by the notifier.
struct Event
{
    enum Kind : std::uint8_t
    {
        ChannelEnded,  // a channel (stream or mixer) reached its end while playing or being read
        SourceEnded,   // a mixer source reached its end and was taken out of the mixer
        SourceStopped, // a mixer source was stopped (slide to -1) and taken out of the mixer
        SlideStopped,  // a channel played on a device was stopped by a slide to -1
        Stalled,       // a playing channel ran out of data (data 0) or resumed (data 1)
    };
    Kind kind = ChannelEnded;
    std::uint32_t handle = 0;
    std::uint32_t data = 0;
};

// Bounded multi-producer/multi-consumer queue (Dmitry Vyukov's design): a push is a few atomic
// operations on a preallocated cell and never waits, so device callbacks may push.
class EventQueue
{
public:
    explicit EventQueue(std::size_t capacityPow2 = 4096)
        : m_mask(capacityPow2 - 1), m_cells(new Cell[capacityPow2])
    {
        for (std::size_t i = 0; i < capacityPow2; ++i)
            m_cells[i].seq.store(i, std::memory_order_relaxed);
    }

    bool push(const Event& e) noexcept
    {
        std::size_t pos = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = m_cells[pos & m_mask];
            const std::size_t seq = c.seq.load(std::memory_order_acquire);
            const std::intptr_t dif =
                static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
            if (dif == 0) {
                if (m_tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    c.kind.store(e.kind, std::memory_order_relaxed);
                    c.handle.store(e.handle, std::memory_order_relaxed);
                    c.data.store(e.data, std::memory_order_relaxed);
                    c.seq.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (dif < 0) {
                return false; // full
            } else {
                pos = m_tail.load(std::memory_order_relaxed);
            }
        }
    }

    bool pop(Event& e) noexcept
    {
        std::size_t pos = m_head.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = m_cells[pos & m_mask];
            const std::size_t seq = c.seq.load(std::memory_order_acquire);
            const std::intptr_t dif =
                static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos + 1);
            if (dif == 0) {
                if (m_head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    e.kind = static_cast<Event::Kind>(c.kind.load(std::memory_order_relaxed));
                    e.handle = c.handle.load(std::memory_order_relaxed);
                    e.data = c.data.load(std::memory_order_relaxed);
                    c.seq.store(pos + m_mask + 1, std::memory_order_release);
                    return true;
                }
            } else if (dif < 0) {
                return false; // empty
            } else {
                pos = m_head.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct Cell
    {
        std::atomic<std::size_t> seq{0};
        std::atomic<std::uint8_t> kind{0};
        std::atomic<std::uint32_t> handle{0};
        std::atomic<std::uint32_t> data{0};
    };
    const std::size_t m_mask;
    std::unique_ptr<Cell[]> m_cells;
    alignas(64) std::atomic<std::size_t> m_tail{0};
    alignas(64) std::atomic<std::size_t> m_head{0};
};

} // namespace engine

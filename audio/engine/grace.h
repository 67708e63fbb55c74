#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace engine {

// Lets real-time readers walk channel lists without ever waiting, while a control thread that
// unlinks a channel waits until no reader can still hold a pointer to it before deleting it.
//
// A reader announces itself in one of two counters (the one the current epoch names) and leaves
// it when done: two atomic increments, no wait. A writer flips the epoch and waits until the old
// counter drains, twice, so a reader that read the epoch just before a flip is also waited for.
// Writers (control threads) serialise among themselves with a mutex that readers never touch.
class Grace
{
public:
    class ReadGuard
    {
    public:
        explicit ReadGuard(Grace& g) noexcept : m_g(g), m_idx(g.readLock()) {}
        ~ReadGuard() { m_g.readUnlock(m_idx); }
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        Grace& m_g;
        unsigned m_idx;
    };

    unsigned readLock() noexcept
    {
        const unsigned idx = m_epoch.load(std::memory_order_seq_cst) & 1u;
        m_readers[idx].fetch_add(1, std::memory_order_seq_cst);
        return idx;
    }
    void readUnlock(unsigned idx) noexcept
    {
        m_readers[idx].fetch_sub(1, std::memory_order_seq_cst);
    }

    // Control threads only. Returns once every reader that started before the call has left.
    void synchronize()
    {
        std::lock_guard<std::mutex> lock(m_writer);
        for (int pass = 0; pass < 2; ++pass) {
            const unsigned old = m_epoch.fetch_add(1, std::memory_order_seq_cst) & 1u;
            while (m_readers[old].load(std::memory_order_seq_cst) != 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

private:
    std::atomic<unsigned> m_epoch{0};
    std::atomic<int> m_readers[2]{};
    std::mutex m_writer;
};

} // namespace engine

// The notifier thread: turns what the real-time side reported (ends, stops) into sync callbacks,
// frees auto-free channels off the audio thread, and calls the syncs that control threads queued
// (FREE syncs of freed channels). Sync procedures are called without any lock of the layer held,
// so they may call the layer back.

#include "engine.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace engine {

namespace {

struct Pending
{
    std::vector<Sync> syncs;
    DWORD channel;
    DWORD data;
};

// Never destroyed: the detached notifier thread may still run while the process exits.
struct State
{
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Pending> queue;
    std::atomic<bool> rtPending{false};
    std::once_flag started;
};
State& st()
{
    static State* s = new State;
    return *s;
}
#define g_mutex st().mutex
#define g_cv st().cv
#define g_queue st().queue
#define g_rtPending st().rtPending
#define g_started st().started

void call(const Pending& p)
{
    for (const Sync& s : p.syncs)
        s.proc(s.id, p.channel, p.data, s.user);
}

// Takes the syncs of `type` off the channel (API lock held); one-time syncs are removed.
std::vector<Sync> takeSyncs(Channel* ch, DWORD type)
{
    std::vector<Sync> out;
    std::lock_guard<std::mutex> lock(ch->syncMutex);
    for (auto it = ch->syncs.begin(); it != ch->syncs.end();) {
        if ((it->type & 0x00FFFFFF) == type) {
            out.push_back(*it);
            if (it->type & BASS_SYNC_ONETIME) {
                it = ch->syncs.erase(it);
                continue;
            }
        }
        ++it;
    }
    return out;
}

void handle(const Event& e)
{
    Pending endSyncs{{}, e.handle, 0};
    std::unique_ptr<Channel> dead;
    {
        std::lock_guard<std::mutex> api(g().api);
        Channel* ch = lookup(e.handle);
        if (!ch)
            return;
        bool autofree = (ch->flags & BASS_STREAM_AUTOFREE) != 0;
        switch (e.kind) {
        case Event::ChannelEnded:
            endSyncs.syncs = takeSyncs(ch, BASS_SYNC_END);
            break;
        case Event::SourceEnded:
        case Event::SourceStopped:
            autofree = autofree || (ch->mixFlags.load() & BASS_STREAM_AUTOFREE);
            detachFromMixerLocked(ch);
            if (e.kind == Event::SourceEnded)
                endSyncs.syncs = takeSyncs(ch, BASS_SYNC_END);
            break;
        case Event::SlideStopped:
            break;
        case Event::Stalled:
            endSyncs.syncs = takeSyncs(ch, BASS_SYNC_STALL);
            endSyncs.data = e.data;
            autofree = false;
            break;
        }
        if (autofree)
            dead = unlinkChannelLocked(ch);
    }
    call(endSyncs);
    dead.reset();
}

void run()
{
    for (;;) {
        Event e;
        while (g().events.pop(e))
            handle(e);
        std::deque<Pending> batch;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_cv.wait_for(lock, std::chrono::milliseconds(2), [] {
                return !g_queue.empty() || g_rtPending.load(std::memory_order_relaxed);
            });
            g_rtPending.store(false, std::memory_order_relaxed);
            batch.swap(g_queue);
        }
        for (const Pending& p : batch)
            call(p);
    }
}

} // namespace

void notifierStart()
{
    std::call_once(g_started, [] { std::thread(run).detach(); });
}

void notifierWake() noexcept
{
    // Real-time side: only an atomic store; the notifier polls it every 2 ms at the latest.
    g_rtPending.store(true, std::memory_order_relaxed);
}

void notifierPost(std::vector<Sync> syncs, DWORD channel, DWORD data)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_queue.push_back(Pending{std::move(syncs), channel, data});
    }
    g_cv.notify_one();
}

} // namespace engine

// Control-side services of a device: waiting for the decoders before an accelerated period.

#include "engine.h"

#include <chrono>

namespace engine {

namespace {

// Waits until the channel's source, or every source of a mixer, has enough frames for `frames`
// frames at `consumerRate`. Returns false when it gave up on some source.
bool waitChannel(Channel& ch, std::size_t frames, int consumerRate, int timeoutMs,
                 std::size_t& buffered)
{
    if (ch.kind == Channel::Kind::Mixer) {
        bool ok = true;
        const std::size_t mixed =
            static_cast<std::size_t>(static_cast<double>(frames) * ch.rate / consumerRate) + 2;
        const int high = ch.sourceHigh.load(std::memory_order_acquire);
        for (int i = 0; i < high; ++i) {
            Channel* s = ch.sources[i].load(std::memory_order_acquire);
            if (s && s->state.load() == static_cast<int>(PlayState::Playing))
                ok = waitChannel(*s, mixed, ch.rate, timeoutMs, buffered) && ok;
        }
        return ok;
    }
    if (!ch.source || ch.isPush)
        return true;
    const int rate = ch.source->outputFormat().sampleRate;
    const std::size_t need =
        static_cast<std::size_t>(static_cast<double>(frames) * rate / consumerRate) + 4;
    const std::size_t got = ch.source->waitAvailable(need, timeoutMs);
    buffered += got;
    return got >= need || ch.source->finished();
}

} // namespace

void waitForDecoders(Channel& ch, std::size_t frames, int consumerRate, int timeoutMs)
{
    std::size_t buffered = 0;
    waitChannel(ch, frames, consumerRate, timeoutMs, buffered);
}

void Device::waitSources(std::size_t frames)
{
    // Waits in short steps so that a control thread freeing a channel meanwhile (it waits for
    // grace readers) is never held up for long.
    // A source that makes no progress over several steps has delivered its last frames (or its
    // network connection stalls): the period is rendered with what there is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t last = static_cast<std::size_t>(-1);
    int idle = 0;
    for (;;) {
        bool ok = true;
        std::size_t buffered = 0;
        {
            Grace::ReadGuard guard(g().grace);
            const int high = slotHigh.load(std::memory_order_acquire);
            for (int i = 0; i < high; ++i) {
                Channel* c = slots[i].load(std::memory_order_acquire);
                if (c && c->state.load() == static_cast<int>(PlayState::Playing))
                    ok = waitChannel(*c, frames, rate, 20, buffered) && ok;
            }
        }
        // Ten steps without progress (a finished source returns at once, a busy machine gets time).
        idle = buffered == last ? idle + 1 : 0;
        if (ok || idle >= 10 || std::chrono::steady_clock::now() > deadline)
            return;
        last = buffered;
    }
}

} // namespace engine

// Real-time: mixing. Device::render is the device callback; Channel::pullMixer mixes the sources
// of a mixer stream. Both walk fixed arrays of channel pointers inside a grace read section, apply
// volume and pan per frame (slides in sample time, jumps ramped), and tell the notifier thread
// about ends and stops through the lock-free event queue. No allocation, no lock, no waiting.

#include "engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace engine {

namespace {

// Applies the channel's volume and pan to src (n frames of `chans` channels) in place, frame by
// frame while a slide or ramp runs. A channel at full volume and centred is left alone.
void applyGain(float* src, std::size_t n, int chans, Channel& ch, bool rampIn) noexcept
{
    const std::size_t samples = n * static_cast<std::size_t>(chans);
    if (ch.vol.steady() && ch.pan.steady() && !rampIn) {
        const float v = ch.vol.current();
        const float p = ch.pan.current();
        const float l = v * (p > 0.f ? 1.f - p : 1.f);
        const float r = v * (p < 0.f ? 1.f + p : 1.f);
        if (chans == 1) {
            if (v != 1.f)
                for (std::size_t i = 0; i < samples; ++i)
                    src[i] *= v;
        } else if (chans == 2) {
            if (l != 1.f || r != 1.f)
                for (std::size_t i = 0; i < samples; i += 2) {
                    src[i] *= l;
                    src[i + 1] *= r;
                }
        } else if (l != 1.f || r != 1.f || v != 1.f) {
            for (std::size_t f = 0; f < n; ++f) {
                float* s = src + f * static_cast<std::size_t>(chans);
                s[0] *= l;
                s[1] *= r;
                for (int c = 2; c < chans; ++c)
                    s[c] *= v;
            }
        }
        return;
    }
    for (std::size_t f = 0; f < n; ++f) {
        float v = ch.vol.next();
        const float p = ch.pan.next();
        if (rampIn && f < SlidingAttribute::kRampFrames)
            v *= static_cast<float>(f) / SlidingAttribute::kRampFrames;
        float* s = src + f * static_cast<std::size_t>(chans);
        if (chans >= 2) {
            s[0] *= v * (p > 0.f ? 1.f - p : 1.f);
            s[1] *= v * (p < 0.f ? 1.f + p : 1.f);
            for (int c = 2; c < chans; ++c)
                s[c] *= v;
        } else {
            s[0] *= v;
        }
    }
}

// Adds src into acc with the channel's volume and pan, leaving the gained frames in src (for the
// channel's level history).
void addWithGain(float* acc, float* src, std::size_t n, int chans, Channel& ch,
                 bool rampIn) noexcept
{
    applyGain(src, n, chans, ch, rampIn);
    const std::size_t samples = n * static_cast<std::size_t>(chans);
    for (std::size_t i = 0; i < samples; ++i)
        acc[i] += src[i];
}

void post(Event::Kind kind, DWORD handle, DWORD data = 0) noexcept
{
    g().events.push(Event{kind, handle, data});
    notifierWake();
}

} // namespace

std::size_t Channel::pullMixer(float* out, std::size_t frames) noexcept
{
    if (ended.load(std::memory_order_relaxed))
        return 0;
    // With a thousand players (a mixer of one source each) on a device, the callback's cost is
    // mostly memory traffic per channel. The first source that plays is therefore rendered
    // straight into the output, which then needs neither clearing nor the scratch buffer; only
    // further sources go through the scratch buffer and are added.
    const std::size_t samples = frames * static_cast<std::size_t>(chans);
    bool outHolds = false; // out has been written by a source
    float* buf = scratch.data();
    int remaining = 0;
    const int high = sourceHigh.load(std::memory_order_acquire);
    for (int i = 0; i < high; ++i) {
        Channel* s = sources[i].load(std::memory_order_acquire);
        if (!s)
            continue;
        const DWORD mf = s->mixFlags.load(std::memory_order_relaxed);
        if (s->state.load(std::memory_order_relaxed) == static_cast<int>(PlayState::Stopped)) {
            // Stopped from a control thread: it leaves the mixer.
            Channel* expected = s;
            if (sources[i].compare_exchange_strong(expected, nullptr))
                post(Event::SourceStopped, s->handle);
            continue;
        }
        ++remaining;
        if (s->state.load(std::memory_order_relaxed) == static_cast<int>(PlayState::Paused))
            continue;
        const bool first = s->restarted.exchange(false, std::memory_order_relaxed);
        s->vol.poll(rate, first);
        s->pan.poll(rate, first);
        std::size_t done = 0;
        bool rampIn = first && !(mf & BASS_MIXER_CHAN_NORAMPIN);
        const bool direct = !outHolds;
        while (done < frames) {
            const std::size_t want = std::min(frames - done, kBlock);
            float* dst = direct ? out + done * chans : buf;
            const std::size_t n = s->render(dst, want, rate, chans);
            std::fill(dst + n * chans, dst + want * chans, 0.f);
            if (direct)
                applyGain(dst, want, chans, *s, rampIn);
            else
                addWithGain(out + done * chans, buf, want, chans, *s, rampIn);
            rampIn = false;
            if (mf & BASS_MIXER_CHAN_BUFFER)
                s->history.write(dst, want);
            done += want;
            if (n < want)
                break;
        }
        if (direct) {
            std::fill(out + done * chans, out + samples, 0.f);
            outHolds = true;
        }
        s->vol.publish();
        s->pan.publish();
        const bool stopped = s->vol.takeStop();
        const bool isEnded = s->ended.load(std::memory_order_acquire);
        if (stopped || isEnded) {
            if (stopped)
                s->state.store(static_cast<int>(PlayState::Stopped), std::memory_order_relaxed);
            Channel* expected = s;
            if (sources[i].compare_exchange_strong(expected, nullptr)) {
                --remaining;
                post(isEnded ? Event::SourceEnded : Event::SourceStopped, s->handle);
            }
        } else if (done < frames) {
            g().statUnderruns.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (!outHolds)
        std::fill(out, out + samples, 0.f);
    mixerFrames.fetch_add(static_cast<std::int64_t>(frames), std::memory_order_relaxed);
    if ((flags & BASS_MIXER_END) && remaining == 0)
        ended.store(true, std::memory_order_release);
    return frames;
}

void Device::render(float* out, std::size_t frames) noexcept
{
    const auto started = std::chrono::steady_clock::now(); // vDSO clock read: no system call
    Grace::ReadGuard guard(g().grace);
    const std::size_t ch = static_cast<std::size_t>(chans);
    const float gvolTarget =
        static_cast<float>(g().gvolStream.load(std::memory_order_relaxed)) / 10000.f;
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t n = std::min(frames - done, kBlock);
        float* m = mix.data();
        std::fill(m, m + n * ch, 0.f);
        if (running.load(std::memory_order_relaxed)) {
            const int high = slotHigh.load(std::memory_order_acquire);
            for (int i = 0; i < high; ++i) {
                Channel* c = slots[i].load(std::memory_order_acquire);
                if (!c || c->state.load(std::memory_order_acquire) !=
                              static_cast<int>(PlayState::Playing))
                    continue;
                const bool first = c->restarted.exchange(false, std::memory_order_relaxed);
                c->vol.poll(rate, first);
                c->pan.poll(rate, first);
                float* b = chbuf.data();
                const std::size_t got = c->render(b, n, rate, chans);
                std::fill(b + got * ch, b + n * ch, 0.f);
                addWithGain(m, b, n, chans, *c, false);
                c->history.write(b, n);
                c->vol.publish();
                c->pan.publish();
                if (c->vol.takeStop()) {
                    c->state.store(static_cast<int>(PlayState::Stopped), std::memory_order_release);
                    post(Event::SlideStopped, c->handle);
                } else if (c->ended.load(std::memory_order_acquire)) {
                    c->state.store(static_cast<int>(PlayState::Stopped), std::memory_order_release);
                    post(Event::ChannelEnded, c->handle);
                } else if (got < n) {
                    g().statUnderruns.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
        // Global stream volume, ramped over the block when it changes.
        if (gvolCurrent == gvolTarget) {
            for (std::size_t i = 0; i < n * ch; ++i)
                out[done * ch + i] = m[i] * gvolCurrent;
        } else {
            const float step = (gvolTarget - gvolCurrent) / static_cast<float>(n);
            for (std::size_t f = 0; f < n; ++f) {
                const float gv = gvolCurrent + step * static_cast<float>(f + 1);
                for (std::size_t c = 0; c < ch; ++c)
                    out[(done + f) * ch + c] = m[f * ch + c] * gv;
            }
            gvolCurrent = gvolTarget;
        }
        done += n;
    }
    g().statPeriods.fetch_add(1, std::memory_order_relaxed);
    g().statFrames.fetch_add(frames, std::memory_order_relaxed);
    g().statRenderNs.fetch_add(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now() - started)
                                       .count()),
        std::memory_order_relaxed);
    if (AudioLayer::RenderProbe probe = g().probe.load(std::memory_order_acquire))
        probe(number, out, frames, chans, g().probeUser.load(std::memory_order_acquire));
}

bool Device::anyPlaying() const noexcept
{
    Grace::ReadGuard guard(g().grace);
    const int high = slotHigh.load(std::memory_order_acquire);
    for (int i = 0; i < high; ++i) {
        Channel* c = slots[i].load(std::memory_order_acquire);
        if (c && c->state.load(std::memory_order_acquire) == static_cast<int>(PlayState::Playing))
            return true;
    }
    return false;
}

} // namespace engine

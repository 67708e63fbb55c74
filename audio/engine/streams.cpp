// Channels: creating streams and mixers, transport, attributes, positions, syncs and freeing.
// Control side: every function here takes the layer's API lock, except the few that real-time
// callers may use (BASS_StreamPutData, BASS_ChannelIsActive), which only read atomics inside a
// grace read section.

#include "engine.h"
#include "procsource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

// unlinkChannelLocked uses this to give up the handle before it takes the channel off the device
// and mixer lists.
void releaseHandle(DWORD handle); // audiolib.cpp

// Every channel gets a second scratch buffer sized for the widest layout (kBlock frames times
// kMaxChans). Mixers also get a scratch block at their own channel count and a fixed table of
// kMixerSlots source pointers. Each pointer starts null, so the real-time side sees the table as
// empty. Plain streams leave the table unallocated.
Channel::Channel(Kind k, int dev, int r, int c, DWORD f)
    : kind(k), device(dev), rate(r), chans(c), flags(f)
{
    scratch2.assign(kBlock * kMaxChans, 0.f);
    if (kind == Kind::Mixer) {
        ctype = 0x10800;
        scratch.assign(kBlock * static_cast<std::size_t>(chans), 0.f);
        sources.reset(new std::atomic<Channel*>[kMixerSlots]);
        for (std::size_t i = 0; i < kMixerSlots; ++i)
            sources[i].store(nullptr, std::memory_order_relaxed);
    }
}

// Runs only when the owning unique_ptr is dropped. unlinkChannelLocked's callers do that after
// they release the API lock, because closing a procedure source joins its worker.
Channel::~Channel()
{
    if (source)
        source->close();
}

// Frames at one rate expressed at another (the channel's rate and the rate its source delivers).
static std::int64_t rescaleFrames(std::int64_t frames, int fromRate, int toRate)
{
    // Equal or non-positive rates leave the count unchanged. Otherwise the count is scaled in
    // double and rounded to the nearest frame, e.g. 1000 frames from 44100 to 48000 gives
    // 1088.435, which rounds to 1088.
    if (fromRate == toRate || fromRate <= 0 || toRate <= 0)
        return frames;
    return static_cast<std::int64_t>(std::llround(static_cast<double>(frames) * toRate / fromRate));
}

// Mixers report the frame counter that mixing advances. A stream adds seekBase (the frame its last
// seek landed on, at the source's output rate) to the frames read since then, and converts the sum
// to the channel's rate. For example, 48000 + 4800 frames read at 48000 on a 44100 channel gives
// 48510. A channel with no source is at 0.
std::int64_t Channel::positionFrames() const
{
    if (kind == Kind::Mixer)
        return mixerFrames.load(std::memory_order_relaxed);
    if (!source)
        return 0;
    const std::int64_t out = seekBase.load(std::memory_order_relaxed) + source->framesRead();
    return rescaleFrames(out, source->outputFormat().sampleRate, rate);
}

// The exchange clears the back-pointer first, so a second call finds null and does nothing. The
// compare-exchange empties the mixer slot only if it still holds this channel, so a slot already
// reused by another source is left alone. The mixer may still be reading until a grace
// synchronize, which callers do.
void detachFromMixerLocked(Channel* src)
{
    Channel* m = src->mixer.exchange(nullptr);
    if (m && src->mixerSlot >= 0) {
        Channel* expected = src;
        m->sources[src->mixerSlot].compare_exchange_strong(expected, nullptr);
    }
    src->mixerSlot = -1;
}

// Unlinks the channel from every list the real-time side walks, waits until no reader can hold
// it, queues its FREE syncs, and hands it back to be destroyed once the API lock is released
// (destroying a procedure stream joins its worker, which may be waiting for the lock).
std::unique_ptr<Channel> unlinkChannelLocked(Channel* ch)
{
    // Set first. unlinkDeviceChannelsLocked skips channels marked this way, so a channel that is
    // unlinked but not yet destroyed is not unlinked twice.
    ch->freed.store(true, std::memory_order_release);
    releaseHandle(ch->handle);
    // Emptying the device slot stops the device callback from picking the channel up. Resetting
    // deviceSlot to -1 keeps BASS_ChannelPlay's "no slot yet" test correct.
    if (ch->deviceSlot >= 0) {
        if (Device* d = g().devices[ch->device].get())
            d->slots[ch->deviceSlot].store(nullptr, std::memory_order_release);
        ch->deviceSlot = -1;
    }
    detachFromMixerLocked(ch);
    // A freed mixer drops its sources without freeing them. Each slot is emptied and each source's
    // back-pointer cleared, so BASS_Mixer_StreamAddChannel accepts the source for another mixer.
    if (ch->kind == Channel::Kind::Mixer) {
        for (std::size_t i = 0; i < kMixerSlots; ++i) {
            if (Channel* s = ch->sources[i].exchange(nullptr)) {
                s->mixer.store(nullptr);
                s->mixerSlot = -1;
            }
        }
    }
    // Returns only once every reader inside a grace read section has left. From here on, no
    // callback, BASS_StreamPutData or BASS_ChannelIsActive call still holds ch.
    g().grace.synchronize();
    // FREE syncs are picked out by masking off the top byte of the type, as BASS_ChannelSetSync
    // does. Clearing the list under syncMutex means no END or STALL sync set on this channel can
    // fire later.
    std::vector<Sync> freeSyncs;
    {
        std::lock_guard<std::mutex> lock(ch->syncMutex);
        for (const Sync& s : ch->syncs)
            if ((s.type & 0x00FFFFFF) == BASS_SYNC_FREE)
                freeSyncs.push_back(s);
        ch->syncs.clear();
    }
    // The FREE syncs go to the notifier with data 0, so they do not run under the API lock.
    if (!freeSyncs.empty())
        notifierPost(std::move(freeSyncs), ch->handle, 0);
    // From here the caller owns the channel and must drop the pointer only after it releases the
    // API lock.
    return std::unique_ptr<Channel>(ch);
}

std::vector<std::unique_ptr<Channel>> unlinkDeviceChannelsLocked(int device)
{
    std::vector<std::unique_ptr<Channel>> dead;
    // Handle index 0 is never scanned. Each live channel of the device is unlinked, and all of
    // them are returned for destruction after the lock is released.
    for (std::size_t i = 1; i < g().handles.size(); ++i) {
        Channel* ch = g().handles[i].load();
        if (ch && ch->device == device && !ch->freed.load())
            dead.push_back(unlinkChannelLocked(ch));
    }
    return dead;
}

namespace {

struct Api
{
    // Constructing an Api takes the global API lock for the rest of the enclosing scope.
    std::unique_lock<std::mutex> lock{g().api};
};

template <class T> T fail(int code, T value)
{
    // Records the error code and hands back the caller's failure value, so each error path is a
    // single return.
    setError(code);
    return value;
}

// Converts a NUL-terminated UTF-16 string to UTF-8.
std::string utf16ToUtf8(const char16_t* s)
{
    std::string out;
    for (; *s; ++s) {
        std::uint32_t cp = *s;
        // A high surrogate followed by a low surrogate becomes one code point, e.g. D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. If the next unit is the terminator, the range
        // test fails and the loop stops normally. A lone surrogate is encoded on its own as three
        // bytes.
        if (cp >= 0xD800 && cp < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        }
        // The code point's range sets the byte count: one byte below 0x80, two below 0x800, three
        // below 0x10000, four above. For example, 0xE9 becomes C3 A9.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Creates the channel around an opened source on the current device (API lock held).
HSTREAM adoptSource(std::unique_ptr<DecodedSource> source, DWORD flags, const std::string& name,
                    Device* dev)
{
    // A bad native format (rate or channel count zero, or more channels than kMaxChans) closes the
    // source and fails with BASS_ERROR_FORMAT. The channel's rate and channels are always the
    // source's native ones.
    const DecodedSource::Format f = source->nativeFormat();
    if (f.sampleRate <= 0 || f.channels <= 0 || f.channels > kMaxChans) {
        source->close();
        return fail(BASS_ERROR_FORMAT, 0u);
    }
    auto ch = std::make_unique<Channel>(Channel::Kind::Stream, dev->number, f.sampleRate,
                                        f.channels, flags);
    ch->filename = name;
    // Rate conversion is the decoder's (libswresample); channel mapping is the engine's, so that
    // a mono source plays at full level on both speakers.
    if (!(flags & BASS_STREAM_DECODE))
        source->setOutputFormat({dev->rate, f.channels});
    ch->source = std::move(source);
    // With no free handle the call fails with BASS_ERROR_NOCHAN.
    if (!registerChannel(ch.get())) {
        ch->source->close();
        return fail(BASS_ERROR_NOCHAN, 0u);
    }
    setError(BASS_OK);
    // On success the handle table holds the channel. unlinkChannelLocked later wraps it in a
    // unique_ptr again.
    return ch.release()->handle;
}

HSTREAM createFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags)
{
    // Only a named file from its start is supported. Memory files, offsets and lengths fail with
    // BASS_ERROR_NOTAVAIL.
    if (mem || offset != 0 || length != 0)
        return fail(BASS_ERROR_NOTAVAIL, 0u);
    if (!file)
        return fail(BASS_ERROR_FILEOPEN, 0u);
    const std::string path = (flags & BASS_UNICODE)
                                 ? utf16ToUtf8(static_cast<const char16_t*>(file))
                                 : std::string(static_cast<const char*>(file));
    {
        Api api;
        // The device is checked under the lock before the slow open, so a missing device fails
        // early. It is checked again afterwards, because the lock is dropped meanwhile. On either
        // check, a missing device returns 0 with no error code set here.
        if (!currentDevice())
            return 0;
    }
    // Opening (probing the file, pre-scanning) happens outside the API lock.
    SourceOptions options;
    options.prescan = (flags & BASS_STREAM_PRESCAN) != 0;
    int error = BASS_OK;
    std::unique_ptr<DecodedSource> source = openFileSource(path, options, error);
    // A nonzero error from the opener is passed on. Otherwise the failure is reported as
    // BASS_ERROR_FILEFORM.
    if (!source)
        return fail(error ? error : BASS_ERROR_FILEFORM, 0u);
    Api api;
    Device* dev = currentDevice();
    if (!dev) {
        source->close();
        return 0;
    }
    // BASS_UNICODE is dropped from the stored flags because the stored name is now UTF-8;
    // BASS_ChannelGetInfo reports these flags.
    return adoptSource(std::move(source), flags & ~BASS_UNICODE, path, dev);
}

HSTREAM createUrl(const char* url, DWORD flags)
{
    if (!url || !*url)
        return fail(BASS_ERROR_FILEOPEN, 0u);
    {
        Api api;
        if (!currentDevice())
            return 0;
    }
    SourceOptions options;
    // The network timeout is read once, before opening, with the same two-step lock pattern as
    // createFile. A failure without its own error code is reported as BASS_ERROR_FILEOPEN.
    options.netTimeoutMs = static_cast<int>(g().netTimeout.load());
    int error = BASS_OK;
    std::unique_ptr<DecodedSource> source = openUrlSource(url, options, error);
    if (!source)
        return fail(error ? error : BASS_ERROR_FILEOPEN, 0u);
    Api api;
    Device* dev = currentDevice();
    if (!dev) {
        source->close();
        return 0;
    }
    return adoptSource(std::move(source), flags, url, dev);
}

// Linear scan for the first empty slot. `high` is kept one past the highest slot ever handed out
// and is never lowered here. For example, with slots 0 and 1 taken and high 2, the call returns 2
// and sets high to 3; if slot 0 is later emptied, it returns 0 and high stays 3. Returns -1 when
// the table is full. Only the caller's later store fills the slot, so callers hold the API lock.
int findFreeSlot(std::atomic<Channel*>* slots, std::size_t count, std::atomic<int>& high)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (!slots[i].load(std::memory_order_relaxed)) {
            if (static_cast<int>(i) >= high.load())
                high.store(static_cast<int>(i) + 1, std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1;
}

DWORD baseAttrib(DWORD attrib)
{
    // Removes BASS_SLIDE_LOG, so log-slide requests select the same attribute. The flag itself is
    // not passed on to slide.
    return attrib & ~static_cast<DWORD>(BASS_SLIDE_LOG);
}

} // namespace
} // namespace engine

using namespace engine;

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags)
{
    return createFile(mem, file, offset, length, flags);
}

// Each add-on entry point made by ZARPO_OPENER goes through createFile with the same arguments, so
// it behaves exactly like BASS_StreamCreateFile.
#define ZARPO_OPENER(name)                                                                         \
    HSTREAM name(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags)              \
    {                                                                                              \
        return createFile(mem, file, offset, length, flags);                                       \
    }
ZARPO_OPENER(BASS_MP4_StreamCreateFile)
ZARPO_OPENER(BASS_AAC_StreamCreateFile)
ZARPO_OPENER(BASS_FLAC_StreamCreateFile)
ZARPO_OPENER(BASS_APE_StreamCreateFile)
ZARPO_OPENER(BASS_AC3_StreamCreateFile)
ZARPO_OPENER(BASS_WV_StreamCreateFile)
ZARPO_OPENER(BASS_OFR_StreamCreateFile)
ZARPO_OPENER(BASS_SPX_StreamCreateFile)
ZARPO_OPENER(BASS_TTA_StreamCreateFile)
ZARPO_OPENER(BASS_OPUS_StreamCreateFile)
#undef ZARPO_OPENER

HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                             void* user)
{
    (void)offset; // FFmpeg reads network streams from their start
    (void)proc;   // the download is not handed to the program (nothing in it asks for that)
    (void)user;
    // Flags pass through unchanged, since the URL is always a narrow string here.
    return createUrl(url, flags);
}

HSTREAM BASS_HLS_StreamCreateURL(const char* url, DWORD flags, DOWNLOADPROC* proc, void* user)
{
    (void)proc;
    (void)user;
    // HLS addresses open through the same URL path as any other stream.
    return createUrl(url, flags);
}

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user)
{
    // Checks run in this order: device, rate from 1 to 384000, channels from 1 to kMaxChans, then
    // a non-null proc.
    Api api;
    Device* dev = currentDevice();
    if (!dev)
        return 0;
    if (freq < 1 || freq > 384000)
        return fail(BASS_ERROR_FREQ, 0u);
    if (chans < 1 || chans > static_cast<DWORD>(kMaxChans))
        return fail(BASS_ERROR_FORMAT, 0u);
    if (!proc)
        return fail(BASS_ERROR_ILLPARAM, 0u);
    auto ch = std::make_unique<Channel>(Channel::Kind::Stream, dev->number, static_cast<int>(freq),
                                        static_cast<int>(chans), flags);
    // The channel is registered before its source is made, so the procedure source can be given
    // the channel's handle.
    if (!registerChannel(ch.get()))
        return fail(BASS_ERROR_NOCHAN, 0u);
    // Float wins when set; otherwise the 8-bit flag selects unsigned 8-bit, and with neither flag
    // the data is signed 16-bit.
    const DWORD sampleFlags = flags & (BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS);
    if (proc == STREAMPROC_PUSH) {
        PushInput* input = nullptr;
        ch->source =
            makePushSource(static_cast<int>(freq), static_cast<int>(chans), sampleFlags, input);
        // isPush is what BASS_StreamPutData checks before accepting data, and what
        // BASS_StreamGetFilePosition checks to refuse the channel.
        ch->isPush = true;
    } else {
        ch->source = makeProcSource(ch->handle, static_cast<int>(freq), static_cast<int>(chans),
                                    sampleFlags, proc, user);
    }
    // Played streams are converted to the device rate with their channel count kept; decode
    // streams stay at the requested rate.
    if (!(flags & BASS_STREAM_DECODE))
        ch->source->setOutputFormat({dev->rate, static_cast<int>(chans)});
    ch->ctype = 0x10000;
    setError(BASS_OK);
    return ch.release()->handle;
}

DWORD BASS_StreamPutData(HSTREAM handle, const void* buffer, DWORD length)
{
    // There is no API lock here. The read guard keeps the channel alive from lookup through put,
    // because unlinkChannelLocked synchronizes before it returns the channel for destruction.
    Grace::ReadGuard guard(g().grace);
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0xFFFFFFFFu);
    if (!ch->isPush)
        return fail(BASS_ERROR_NOTAVAIL, 0xFFFFFFFFu);
    // Push sources implement PushInput as well as DecodedSource. A failed cast is reported as
    // BASS_ERROR_NOTAVAIL.
    auto* input = dynamic_cast<PushInput*>(ch->source.get());
    if (!input)
        return fail(BASS_ERROR_NOTAVAIL, 0xFFFFFFFFu);
    const DWORD r = input->put(buffer, length);
    // A refused put is reported as BASS_ERROR_MEM with 0xFFFFFFFF, the same value every other
    // failure here returns.
    if (r == 0xFFFFFFFFu)
        return fail(BASS_ERROR_MEM, r);
    setError(BASS_OK);
    return r;
}

QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, ~0ull);
    // Only streams opened from a file or URL have a name. Procedure streams, push streams and
    // mixers fail with BASS_ERROR_NOTFILE.
    if (!ch->source || ch->isPush || ch->filename.empty())
        return fail(BASS_ERROR_NOTFILE, ~0ull);
    std::int64_t v = -1;
    switch (mode) {
    case BASS_FILEPOS_CURRENT:
        v = ch->source->fileCurrent();
        break;
    case BASS_FILEPOS_DOWNLOAD:
        v = ch->source->fileDownloaded();
        break;
    case BASS_FILEPOS_END:
        v = ch->source->fileSize();
        break;
    case BASS_FILEPOS_START:
        v = 0;
        break;
    case BASS_FILEPOS_CONNECTED:
        v = 1;
        break;
    case BASS_FILEPOS_BUFFER: {
        const std::int64_t d = ch->source->fileDownloaded();
        const std::int64_t c = ch->source->fileCurrent();
        // Buffered bytes are those downloaded minus those consumed, never below 0. For example,
        // 500000 downloaded and 420000 read gives 80000. If either count is unknown, the result is
        // -1.
        v = (d >= 0 && c >= 0) ? std::max<std::int64_t>(0, d - c) : -1;
        break;
    }
    default:
        return fail(BASS_ERROR_ILLTYPE, ~0ull);
    }
    // Any negative answer from the source, meaning unknown, is reported as BASS_ERROR_NOTAVAIL.
    if (v < 0)
        return fail(BASS_ERROR_NOTAVAIL, ~0ull);
    setError(BASS_OK);
    return static_cast<QWORD>(v);
}

BOOL BASS_StreamFree(HSTREAM handle)
{
    std::unique_ptr<Channel> dead;
    {
        Api api;
        Channel* ch = lookup(handle);
        if (!ch)
            return fail(BASS_ERROR_HANDLE, FALSE);
        // Any kind of channel is accepted, mixers included. Unlinking happens under the lock and
        // destruction after it, so a procedure worker waiting for the lock can finish before it is
        // joined.
        dead = unlinkChannelLocked(ch);
    }
    dead.reset();
    setError(BASS_OK);
    return TRUE;
}

// ---- Mixer
// -----------------------------------------------------------------------------------------

HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags)
{
    Api api;
    Device* dev = currentDevice();
    if (!dev)
        return 0;
    if (freq < 1 || freq > 384000)
        return fail(BASS_ERROR_FREQ, 0u);
    if (chans < 1 || chans > static_cast<DWORD>(kMaxChans))
        return fail(BASS_ERROR_FORMAT, 0u);
    // Mixers have no source. The Mixer kind makes the constructor allocate the source slot table,
    // and the flags are stored as given.
    auto ch = std::make_unique<Channel>(Channel::Kind::Mixer, dev->number, static_cast<int>(freq),
                                        static_cast<int>(chans), flags);
    if (!registerChannel(ch.get()))
        return fail(BASS_ERROR_NOCHAN, 0u);
    setError(BASS_OK);
    return ch.release()->handle;
}

BOOL BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD channel, DWORD flags)
{
    Api api;
    Channel* m = lookup(handle);
    Channel* s = lookup(channel);
    // The target must be a mixer and differ from the channel being added. The added channel must
    // be a decode channel and not already in a mixer.
    if (!m || !s || m->kind != Channel::Kind::Mixer || m == s)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (!s->isDecode())
        return fail(BASS_ERROR_DECODE, FALSE);
    if (s->mixer.load())
        return fail(BASS_ERROR_ALREADY, FALSE);
    const int slot = findFreeSlot(m->sources.get(), kMixerSlots, m->sourceHigh);
    if (slot < 0)
        return fail(BASS_ERROR_NOCHAN, FALSE);
    // A mixer added as a source has no decoder. A stream's source is made to deliver at the
    // mixer's rate while keeping its own channel count.
    if (s->source)
        s->source->setOutputFormat({m->rate, s->chans});
    s->resampler.reset();
    // A history buffer is made only for BASS_MIXER_CHAN_BUFFER, and only when none exists or its
    // width differs from the mixer's.
    if ((flags & BASS_MIXER_CHAN_BUFFER) && (!s->history.valid() || s->history.chans() != m->chans))
        s->history.init(m->chans);
    s->historyRate = m->rate;
    s->mixFlags.store(flags);
    s->restarted.store(true);
    s->ended.store(false);
    // The source starts paused when BASS_MIXER_CHAN_PAUSE is given, and playing otherwise.
    s->state.store(
        static_cast<int>((flags & BASS_MIXER_CHAN_PAUSE) ? PlayState::Paused : PlayState::Playing));
    s->mixerSlot = slot;
    s->mixer.store(m);
    // Clearing ended lets a mixer that had run dry produce output again.
    m->ended.store(false);
    // Every field is set before this release store, so a mixer that finds the source in its slot
    // sees them all.
    m->sources[slot].store(s, std::memory_order_release);
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_Mixer_ChannelRemove(DWORD handle)
{
    Api api;
    Channel* s = lookup(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, FALSE);
    // A channel that is in no mixer is reported as a handle error.
    if (!s->mixer.load())
        return fail(BASS_ERROR_HANDLE, FALSE);
    detachFromMixerLocked(s);
    g().grace.synchronize(); // the mixer no longer reads it when this returns
    setError(BASS_OK);
    return TRUE;
}

HSTREAM BASS_Mixer_ChannelGetMixer(DWORD handle)
{
    Api api;
    Channel* s = lookup(handle);
    if (!s)
        return fail(BASS_ERROR_HANDLE, 0u);
    Channel* m = s->mixer.load();
    setError(BASS_OK);
    // A channel in no mixer returns 0 with BASS_OK.
    return m ? m->handle : 0;
}

// ---- Transport
// -------------------------------------------------------------------------------------

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, FALSE);
    // Decode channels are never played directly and fail with BASS_ERROR_DECODE.
    if (ch->isDecode())
        return fail(BASS_ERROR_DECODE, FALSE);
    Device* dev = g().devices[ch->device].get();
    if (!dev)
        return fail(BASS_ERROR_INIT, FALSE);
    const auto st = static_cast<PlayState>(ch->state.load());
    // A channel that is already playing is left as it is unless restart is asked for.
    if (st == PlayState::Playing && !restart) {
        setError(BASS_OK);
        return TRUE;
    }
    if (restart || ch->ended.load()) {
        // Take it off the device while the position moves, so the callback never reads a source
        // in the middle of a seek.
        ch->state.store(static_cast<int>(PlayState::Stopped));
        g().grace.synchronize();
        // A mixer rewinds by resetting its counter and a stream by seeking to frame 0. A failed
        // seek fails the call only when restart was asked for. An ended channel whose source will
        // not rewind is still cleared and resumed.
        if (ch->kind == Channel::Kind::Mixer)
            ch->mixerFrames.store(0);
        else if (ch->source && ch->source->seek(0))
            ch->seekBase.store(0);
        else if (restart)
            return fail(BASS_ERROR_NOTAVAIL, FALSE);
        ch->ended.store(false);
        ch->resampler.reset();
    }
    // Pre-buffer: start only once the decoders have the first periods ready, so a new channel
    // does not begin with an underrun.
    if (st == PlayState::Stopped)
        waitForDecoders(*ch, 512, dev->rate, 1000);
    // A slot is taken only once and kept through pause and stop. A full device fails with
    // BASS_ERROR_NOCHAN. History is made at the device's channel count if the channel has none.
    if (ch->deviceSlot < 0) {
        const int slot = findFreeSlot(dev->slots.get(), kDeviceSlots, dev->slotHigh);
        if (slot < 0)
            return fail(BASS_ERROR_NOCHAN, FALSE);
        if (!ch->history.valid())
            ch->history.init(dev->chans);
        ch->historyRate = dev->rate;
        ch->deviceSlot = slot;
        dev->slots[slot].store(ch, std::memory_order_release);
    }
    // restarted is set for a start from stop or end. Resuming from pause leaves it untouched.
    if (st != PlayState::Paused)
        ch->restarted.store(true);
    // Playing is stored last, with release, after the slot and history are in place.
    ch->state.store(static_cast<int>(PlayState::Playing), std::memory_order_release);
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_ChannelPause(DWORD handle)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (ch->isDecode())
        return fail(BASS_ERROR_DECODE, FALSE);
    // Only a playing channel can pause; any other state fails with BASS_ERROR_NOPLAY. The device
    // slot is kept.
    if (ch->state.load() != static_cast<int>(PlayState::Playing))
        return fail(BASS_ERROR_NOPLAY, FALSE);
    ch->state.store(static_cast<int>(PlayState::Paused));
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_ChannelStop(DWORD handle)
{
    std::unique_ptr<Channel> dead;
    {
        Api api;
        Channel* ch = lookup(handle);
        if (!ch)
            return fail(BASS_ERROR_HANDLE, FALSE);
        // The device slot is kept, so a later play resumes from the current position unless the
        // channel has ended or restart is asked for.
        ch->state.store(static_cast<int>(PlayState::Stopped));
        // A mixer source leaves its mixer on the mixer's next block (and is freed then when it
        // was added with auto-free); a played auto-free channel is freed now.
        if (!ch->isDecode() && (ch->flags & BASS_STREAM_AUTOFREE))
            dead = unlinkChannelLocked(ch);
    }
    dead.reset();
    setError(BASS_OK);
    return TRUE;
}

DWORD BASS_ChannelIsActive(DWORD handle)
{
    // There is no API lock here, only the grace guard, so this query may be called from real-time
    // callers. An unknown handle reports stopped with BASS_ERROR_HANDLE.
    Grace::ReadGuard guard(g().grace);
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    setError(BASS_OK);
    const auto st = static_cast<PlayState>(ch->state.load());
    // A decode channel outside a mixer is judged by its source, whatever its state: stopped once
    // ended or finished, otherwise playing or stalled.
    if (ch->isDecode() && !ch->mixer.load()) {
        if (ch->ended.load() || (ch->source && ch->source->finished()))
            return BASS_ACTIVE_STOPPED;
        return ch->stalled.load() ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    }
    switch (st) {
    case PlayState::Playing:
        return ch->stalled.load() ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    case PlayState::Paused:
        return BASS_ACTIVE_PAUSED;
    default:
        return BASS_ACTIVE_STOPPED;
    }
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    // The struct is zeroed first, so fields not set here read as 0.
    std::memset(info, 0, sizeof(*info));
    info->freq = static_cast<DWORD>(ch->rate);
    info->chans = static_cast<DWORD>(ch->chans);
    info->flags = ch->flags;
    info->ctype = ch->ctype;
    // Only float is told apart: 8-bit and 16-bit channels both report 16.
    info->origres = (ch->flags & BASS_SAMPLE_FLOAT) ? 32 : 16;
    // The pointer refers to the channel's own string and is null for nameless channels.
    info->filename = ch->filename.empty() ? nullptr : ch->filename.c_str();
    setError(BASS_OK);
    return TRUE;
}

// ---- Attributes
// ------------------------------------------------------------------------------------

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, FALSE);
    switch (attrib) {
    case BASS_ATTRIB_VOL:
        // Volume is kept at 0 or above with no upper limit, and pan within -1..1. Any other
        // attribute, frequency included, cannot be set and fails with BASS_ERROR_ILLTYPE.
        ch->vol.set(std::max(value, 0.f));
        break;
    case BASS_ATTRIB_PAN:
        ch->pan.set(std::clamp(value, -1.f, 1.f));
        break;
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, FALSE);
    if (!value)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    switch (attrib) {
    case BASS_ATTRIB_VOL:
        *value = ch->vol.value();
        break;
    case BASS_ATTRIB_PAN:
        *value = ch->pan.value();
        break;
    case BASS_ATTRIB_FREQ:
        *value = static_cast<float>(ch->rate);
        break;
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, FALSE);
    switch (baseAttrib(attrib)) {
    case BASS_ATTRIB_VOL:
        // -1: fade to silence, then stop the channel.
        ch->vol.slide(value < 0.f ? -1.f : value, time);
        break;
    case BASS_ATTRIB_PAN:
        // The pan target is clamped like BASS_ChannelSetAttribute, and time is passed on as given.
        ch->pan.slide(std::clamp(value, -1.f, 1.f), time);
        break;
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_ChannelIsSliding(DWORD handle, DWORD attrib)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, FALSE);
    setError(BASS_OK);
    switch (baseAttrib(attrib)) {
    case BASS_ATTRIB_VOL:
        return ch->vol.sliding() ? TRUE : FALSE;
    case BASS_ATTRIB_PAN:
        return ch->pan.sliding() ? TRUE : FALSE;
    // Attribute 0 asks whether either volume or pan is sliding. An unknown attribute answers FALSE
    // with BASS_OK rather than an error.
    case 0:
        return (ch->vol.sliding() || ch->pan.sliding()) ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

// ---- Positions
// -------------------------------------------------------------------------------------

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, ~0ull);
    // Only byte positions are supported; BASS_POS_DECODE is accepted and ignored.
    if ((mode & ~static_cast<DWORD>(BASS_POS_DECODE)) != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, ~0ull);
    setError(BASS_OK);
    // Frames times frame size, e.g. 48510 frames with frameBytes 4 gives 194040.
    return static_cast<QWORD>(ch->positionFrames()) * static_cast<QWORD>(ch->frameBytes());
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, FALSE);
    // Unlike BASS_ChannelGetPosition, any extra mode flag is refused here.
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    const std::int64_t frame =
        static_cast<std::int64_t>(pos / static_cast<QWORD>(ch->frameBytes()));
    if (ch->kind == Channel::Kind::Mixer) {
        // For a mixer, setting the position only moves its counter.
        ch->mixerFrames.store(frame);
        setError(BASS_OK);
        return TRUE;
    }
    if (!ch->source)
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    // The frame is converted to the source's rate before the range check and the seek, e.g. frame
    // 44100 on a 44100 channel whose source delivers at 48000 becomes 48000. With an unknown
    // length (negative), only negative targets are refused.
    const std::int64_t outFrame =
        rescaleFrames(frame, ch->rate, ch->source->outputFormat().sampleRate);
    const std::int64_t len = ch->source->lengthFrames();
    if (outFrame < 0 || (len >= 0 && outFrame > len))
        return fail(BASS_ERROR_POSITION, FALSE);
    if (!ch->source->seek(outFrame))
        return fail(BASS_ERROR_POSITION, FALSE);
    // seekBase makes positionFrames count on from the new frame, and clearing ended lets play
    // continue without a restart.
    ch->seekBase.store(outFrame);
    ch->ended.store(false);
    setError(BASS_OK);
    return TRUE;
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, ~0ull);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, ~0ull);
    // Mixers have no source, so they have no length.
    if (!ch->source)
        return fail(BASS_ERROR_NOTAVAIL, ~0ull);
    const std::int64_t out = ch->source->lengthFrames();
    if (out < 0)
        return fail(BASS_ERROR_NOTAVAIL, ~0ull);
    // The length is reported in the source's output frames and converted back to the channel's
    // rate, so it matches BASS_ChannelGetPosition.
    const std::int64_t frames = rescaleFrames(out, ch->source->outputFormat().sampleRate, ch->rate);
    setError(BASS_OK);
    return static_cast<QWORD>(frames) * static_cast<QWORD>(ch->frameBytes());
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, -1.0);
    setError(BASS_OK);
    // Partial frames are dropped first, e.g. 176402 bytes with frameBytes 4 at 44100 is 44100
    // frames, which is 1.0 second.
    return static_cast<double>(pos / static_cast<QWORD>(ch->frameBytes())) / ch->rate;
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, ~0ull);
    if (pos < 0)
        return fail(BASS_ERROR_ILLPARAM, ~0ull);
    setError(BASS_OK);
    // The small epsilon keeps a product that lands just under a whole frame through float rounding
    // from dropping a frame. For example, 1.5 seconds at 44100 gives 66150 frames, which is 264600
    // bytes with frameBytes 4.
    return static_cast<QWORD>(std::floor(pos * ch->rate + 1e-9)) *
           static_cast<QWORD>(ch->frameBytes());
}

DWORD BASS_ChannelGetDevice(DWORD handle)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0xFFFFFFFFu);
    setError(BASS_OK);
    // Reports the device the channel was created on.
    return static_cast<DWORD>(ch->device);
}

// ---- Syncs
// -----------------------------------------------------------------------------------------

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, 0u);
    const DWORD base = type & 0x00FFFFFF;
    // Only END, FREE and STALL syncs are accepted. Flag bits in the top byte are kept in the
    // stored type.
    if (base != BASS_SYNC_END && base != BASS_SYNC_FREE && base != BASS_SYNC_STALL)
        return fail(BASS_ERROR_ILLTYPE, 0u);
    if (!proc)
        return fail(BASS_ERROR_ILLPARAM, 0u);
    // Sync ids come from one counter shared by all channels, advanced under the API lock.
    const HSYNC id = g().nextSync++;
    {
        // syncMutex guards the list in addition to the API lock, as in unlinkChannelLocked.
        std::lock_guard<std::mutex> lock(ch->syncMutex);
        ch->syncs.push_back(Sync{id, type, param, proc, user});
    }
    setError(BASS_OK);
    return id;
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync)
{
    Api api;
    Channel* ch = lookup(handle);
    if (!ch)
        return fail(BASS_ERROR_HANDLE, FALSE);
    std::lock_guard<std::mutex> lock(ch->syncMutex);
    const auto it = std::find_if(ch->syncs.begin(), ch->syncs.end(),
                                 [&](const Sync& s) { return s.id == sync; });
    // The id is looked up on this channel only, so an id that belongs to another channel fails as
    // a handle error.
    if (it == ch->syncs.end())
        return fail(BASS_ERROR_HANDLE, FALSE);
    ch->syncs.erase(it);
    setError(BASS_OK);
    return TRUE;
}

#pragma once

// Internal structures of the audio layer shared by the control side (audiolib.cpp, streams.cpp,
// ...) and the real-time side (*_rt.cpp). Not part of the public interface.

#include "audiolib.h"
#include "decodedsource.h"
#include "dsp_rt.h"
#include "eventqueue.h"
#include "grace.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

class AudioOutput;
struct Device;

// ---- Errors ----
void setError(int code) noexcept;
int lastError() noexcept;

// ---- Channels ----
enum class PlayState : int
{
    Stopped = 0,
    Playing = 1,
    Paused = 3
};

struct Sync
{
    HSYNC id;
    DWORD type; // with its MIXTIME/ONETIME flags
    QWORD param;
    SYNCPROC* proc;
    void* user;
};

constexpr std::size_t kHistoryFrames = 4096; // what a channel last mixed, for levels and FFT
constexpr std::size_t kMixerSlots = 256;     // sources per mixer
constexpr std::size_t kDeviceSlots = 4096;   // channels playing on one device

// Frames a channel last produced, kept for GetLevel/GetData of playing channels. Written by the
// one real-time thread that renders the channel; read by anyone (relaxed atomics: a reader may
// see a mix of two blocks, which is fine for levels and spectra).
class History
{
public:
    void init(int chans)
    {
        m_chans = chans;
        m_data.reset(new std::atomic<float>[kHistoryFrames * static_cast<std::size_t>(chans)]);
        for (std::size_t i = 0; i < kHistoryFrames * static_cast<std::size_t>(chans); ++i)
            m_data[i].store(0.f, std::memory_order_relaxed);
    }
    bool valid() const { return m_data != nullptr; }
    int chans() const { return m_chans; }
    void write(const float* src, std::size_t frames) noexcept;
    // Copies the last `frames` frames (oldest first) into dst; returns the frames copied.
    std::size_t readLast(float* dst, std::size_t frames) const noexcept;

private:
    int m_chans = 0;
    std::unique_ptr<std::atomic<float>[]> m_data;
    std::atomic<std::uint64_t> m_written{0};
};

class Channel
{
public:
    enum class Kind
    {
        Stream,
        Mixer
    };

    Channel(Kind kind, int device, int rate, int chans, DWORD flags);
    ~Channel();

    // ---- fixed at creation ----
    Kind kind;
    int device;
    int rate; // the channel's own format (a stream's native format, a mixer's format)
    int chans;
    DWORD flags;
    DWORD handle = 0;
    DWORD ctype = 0x10000;
    std::string filename;
    bool isDecode() const { return (flags & BASS_STREAM_DECODE) != 0; }
    int bytesPerSample() const { return (flags & BASS_SAMPLE_FLOAT) ? 4 : 2; }
    int frameBytes() const { return bytesPerSample() * chans; }

    // ---- stream: the decoded source (null for a mixer) ----
    std::unique_ptr<DecodedSource> source;
    bool isPush = false;

    // ---- state shared with the real-time side ----
    std::atomic<int> state{static_cast<int>(PlayState::Stopped)};
    std::atomic<bool> ended{false}; // reached its end; set by whoever reads it
    std::atomic<bool> stalled{false};
    std::atomic<bool> freed{false};
    std::atomic<bool> restarted{true}; // the next block is the first of a new start
    SlidingAttribute vol{1.0f, true};
    SlidingAttribute pan{0.0f, false};
    std::atomic<std::int64_t> mixerFrames{0}; // a mixer's position in its own frames
    std::atomic<std::int64_t> seekBase{0};    // a stream's last seek, in its source's output frames

    // As a mixer source: the mixer it belongs to and the flags it was added with.
    std::atomic<Channel*> mixer{nullptr};
    std::atomic<DWORD> mixFlags{0};
    // As a mixer: its sources.
    std::unique_ptr<std::atomic<Channel*>[]> sources;
    std::atomic<int> sourceHigh{0};

    // The device slot while it is in its device's list (control side, under the API lock).
    int deviceSlot = -1;
    int mixerSlot = -1;

    History history;
    int historyRate = 0; // the rate the history is written at (set before the channel is linked)

    // ---- syncs and effects (control side, under syncMutex) ----
    std::mutex syncMutex;
    std::vector<Sync> syncs;

    // ---- real-time scratch, owned by the one thread rendering this channel ----
    LinearResampler resampler;
    std::vector<float> scratch;  // kBlock * kMaxChans
    std::vector<float> scratch2; // kBlock * kMaxChans

    // Renders `frames` frames at rate/chans of the consumer into out (overwrites). Applies no
    // gain of its own. Returns the frames produced; fewer means the channel ran dry or ended.
    std::size_t render(float* out, std::size_t frames, int outRate, int outChans) noexcept;
    // Frames produced at the channel's own output format (stream: its source's output format).
    std::size_t pull(float* out, std::size_t frames) noexcept;
    std::size_t pullMixer(float* out, std::size_t frames) noexcept; // mixer_rt.cpp
    int pullRate() const;
    int pullChans() const;

    // Position in the channel's own frames.
    std::int64_t positionFrames() const;
};

// ---- Devices ----
struct Device
{
    int number = 0;
    int rate = 44100;
    int chans = 2;
    DWORD initFlags = 0;
    std::unique_ptr<AudioOutput> output;
    std::unique_ptr<std::atomic<Channel*>[]> slots; // channels that may play here
    std::atomic<int> slotHigh{0};                   // slots at or above are all empty
    std::atomic<bool> running{true};

    // Real-time state of the device render.
    float gvolCurrent = 1.0f;
    std::vector<float> mix;   // kBlock * chans
    std::vector<float> chbuf; // kBlock * chans

    Device();
    ~Device();

    // The device callback: fills `frames` interleaved float frames. Real-time.
    void render(float* out, std::size_t frames) noexcept;
    // Accelerated clocks: waits (control side) until the sources of every playing channel have
    // `frames` frames of the device's rate buffered or have finished.
    void waitSources(std::size_t frames);
    bool anyPlaying() const noexcept;
};

// ---- Process-wide state ----
struct Globals
{
    std::mutex api; // control-side lock of the whole layer (never taken on a real-time path)
    Grace grace;
    EventQueue events{8192};
    std::array<std::atomic<Channel*>, 65536> handles{};
    std::array<std::uint16_t, 65536> generation{};
    std::vector<std::uint16_t> freeHandles;
    std::array<std::unique_ptr<Device>, 256> devices{}; // index device number + 0
    std::atomic<int> lastInitDevice{-1};
    std::atomic<DWORD> config[8]{};
    std::atomic<DWORD> configUnnamed{0};
    std::atomic<DWORD> netTimeout{5000};
    std::atomic<DWORD> gvolStream{10000};
    std::atomic<DWORD> gvolMusic{10000};
    std::atomic<DWORD> gvolSample{10000};
    std::atomic<DWORD> floatDsp{0};
    std::atomic<DWORD> netPlaylist{0};
    std::atomic<DWORD> bufferMs{500};
    std::atomic<DWORD> updatePeriodMs{10};
    std::atomic<std::uint64_t> statPeriods{0};
    std::atomic<std::uint64_t> statUnderruns{0};
    std::atomic<std::uint64_t> statFrames{0};
    std::atomic<std::uint64_t> statLate{0};
    std::atomic<std::uint64_t> statRenderNs{0};
    HSYNC nextSync = 1;
    std::atomic<AudioLayer::RenderProbe> probe{nullptr};
    std::atomic<void*> probeUser{nullptr};
};
Globals& g();

// Looks up a live channel by handle; call inside a grace read section or under the API lock.
Channel* lookup(DWORD handle) noexcept;
// Registers a channel in the handle table (API lock held); returns its handle or 0.
DWORD registerChannel(Channel* ch);
// Unlinks a channel from every list the real-time side walks and waits for the readers (API lock
// held); its FREE syncs are queued. The caller destroys it after releasing the API lock.
std::unique_ptr<Channel> unlinkChannelLocked(Channel* ch);
// Removes a source from its mixer (API lock held).
void detachFromMixerLocked(Channel* src);

// Waits (control side) until the decoders behind a channel (a stream, or a mixer's sources) have
// buffered what `frames` frames at `consumerRate` need, or have ended. Push streams never wait.
void waitForDecoders(Channel& ch, std::size_t frames, int consumerRate, int timeoutMs);

Device* currentDevice(); // the calling thread's device, or null (sets BASS_ERROR_INIT)
int currentDeviceNumber();
void setCurrentDeviceNumber(int n);

// ---- Notifier ----
void notifierStart();
void notifierWake() noexcept;
// Queues syncs to be called on the notifier thread (control side).
void notifierPost(std::vector<Sync> syncs, DWORD channel, DWORD data);

} // namespace engine

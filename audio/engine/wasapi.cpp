// The WASAPI-style operations over PortAudio. WASAPI device numbers list, in PortAudio's order,
// each PortAudio device's output side (when it has outputs) and then its capture side (when it
// has inputs), the way WASAPI lists render and capture endpoints separately. Each initialised
// device is a PortAudio stream whose callback (wasapiCallback, real-time) calls the program's
// procedure, applies volume and mute with a ramp, and keeps a history for GetData/GetLevel.

#include "engine.h"
#include "fft.h"
#include "padevices.h"
#include "wasapitype.h"

#include <portaudio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace engine {

int wasapiTypeFor(const std::string& rawName, bool input)
{
    // The comparison runs on a lower-cased copy, taking each char through unsigned char so that
    // bytes above 127 reach tolower as non-negative values. The tests are plain substring checks
    // in a fixed order, so "USB Headset Mic" gives Headset because "headset" is tested before
    // "mic".
    std::string n = rawName;
    std::transform(n.begin(), n.end(), n.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto has = [&](const char* s) { return n.find(s) != std::string::npos; };
    if (has("hdmi") || has("displayport"))
        return BASS_WASAPI_TYPE_HDMI;
    if (has("spdif") || has("s/pdif") || has("iec958") || has("optical"))
        return BASS_WASAPI_TYPE_SPDIF;
    if (has("digital"))
        return BASS_WASAPI_TYPE_DIGITAL;
    if (has("headset"))
        return BASS_WASAPI_TYPE_HEADSET;
    if (has("handset"))
        return BASS_WASAPI_TYPE_HANDSET;
    if (has("headphone"))
        return BASS_WASAPI_TYPE_HEADPHONES;
    if (has("mic"))
        return BASS_WASAPI_TYPE_MICROPHONE;
    if (has("line"))
        return BASS_WASAPI_TYPE_LINELEVEL;
    if (has("network") || has("rtp") || has("raop") || has("airplay"))
        return BASS_WASAPI_TYPE_NETWORKDEVICE;
    return input ? BASS_WASAPI_TYPE_LINELEVEL : BASS_WASAPI_TYPE_SPEAKERS;
}

namespace {

// One direction of one PortAudio device. Its position in endpoints() is the WASAPI device number
// used by every call below.
struct Endpoint
{
    PaDevice pa;
    bool input = false;
};

const std::vector<Endpoint>& endpoints()
{
    // Built once, on the first call, and never refreshed afterwards. A device with both outputs
    // and inputs takes two consecutive numbers, output first; for example, duplex devices A and B
    // give 0=A out, 1=A in, 2=B out, 3=B in.
    static const std::vector<Endpoint> list = [] {
        std::vector<Endpoint> l;
        for (const PaDevice& d : paDevices()) {
            if (d.maxOutputs > 0)
                l.push_back(Endpoint{d, false});
            if (d.maxInputs > 0)
                l.push_back(Endpoint{d, true});
        }
        return l;
    }();
    return list;
}

// Returns a C string that stays valid for the rest of the program. Each distinct string is stored
// once in a heap set that is never deleted, and set nodes do not move. Interning the same text
// twice returns the same pointer.
const char* intern(const std::string& s)
{
    static std::mutex m;
    static auto* names = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(m);
    return names->insert(s).first->c_str();
}

// The largest block the callback handles at once; each device's scratch buffer holds this many
// frames, so longer callbacks are processed in chunks.
constexpr std::size_t kMaxFrames = 8192;

struct WasapiDevice
{
    // number is the endpoint index. freq and chans are the values the stream was actually opened
    // with.
    int number = 0;
    bool input = false;
    DWORD flags = 0;
    int freq = 0;
    int chans = 0;
    float bufferSec = 0;
    WASAPIPROC* proc = nullptr;
    void* user = nullptr;
    PaStream* stream = nullptr;
    bool started = false;
    std::atomic<float> volume{1.0f};
    std::atomic<bool> mute{false};
    // gainCurrent is the gain reached at the end of the last block, which is where the next ramp
    // starts.
    float gainCurrent = 1.0f; // callback only
    std::vector<float> buf;   // callback only
    // Filled by the callback with post-gain samples; GetData and GetLevel read the most recent
    // frames from it.
    History history;
};

// Explicit hand-over with PortAudio's host threads (see output_portaudio_rt.cpp).
std::atomic<std::uint64_t> g_published{0};
// Incremented with release at the end of every callback and loaded with acquire in Free after the
// stream stops, so the callback's last writes are visible before the device is destroyed.
std::atomic<std::uint64_t> g_calls{0};

std::mutex g_wmutex;
// Initialised devices, guarded by g_wmutex. The vector is heap-allocated and never deleted, so it
// is still usable during static destruction.
std::vector<std::unique_ptr<WasapiDevice>>& wdevices()
{
    static auto* v = new std::vector<std::unique_ptr<WasapiDevice>>;
    return *v;
}
// Each thread's current device number. INT_MIN matches no endpoint number, so current() returns
// null on a thread until Init or SetDevice succeeds there.
thread_local int t_wdevice = INT_MIN;

// Runs on PortAudio's thread. For output, each chunk is filled by proc, padded with silence,
// gain-ramped, recorded in the history and copied out. For capture, the input is copied, ramped
// and recorded, and then handed to proc.
int wasapiCallback(const void* input, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* userData)
{
    auto* d = static_cast<WasapiDevice*>(userData);
    // Pairs with the release increment in Init, so fields set before that increment are visible on
    // this thread.
    g_published.load(std::memory_order_acquire);
    const std::size_t ch = static_cast<std::size_t>(d->chans);
    const float target =
        d->mute.load(std::memory_order_relaxed) ? 0.f : d->volume.load(std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t n = std::min<std::size_t>(frames - done, kMaxFrames);
        float* b = d->buf.data();
        const DWORD bytes = static_cast<DWORD>(n * ch * sizeof(float));
        if (d->input) {
            std::memcpy(b, static_cast<const float*>(input) + done * ch, bytes);
        } else {
            // proc receives a byte count and returns the number of bytes it filled. 0xFFFFFFFF is
            // treated as nothing filled.
            DWORD got = d->proc ? d->proc(b, bytes, d->user) : 0;
            if (got == 0xFFFFFFFFu)
                got = 0;
            // The filled amount is rounded down to whole frames and the rest is zeroed. For
            // example, with stereo float (8 bytes per frame), a return of 1001 keeps 1000 bytes,
            // and the remaining samples become 0.
            got = std::min(got, bytes) / static_cast<DWORD>(ch * sizeof(float)) *
                  static_cast<DWORD>(ch * sizeof(float));
            std::fill(b + got / sizeof(float), b + n * ch, 0.f);
        }
        // Volume and mute, ramped over the block.
        const float step = (target - d->gainCurrent) / static_cast<float>(n);
        // Frame f gets gainCurrent + step*(f+1), so the last frame lands exactly on target. For
        // example, going from 1 to 0 over 4 frames gives 0.75, 0.5, 0.25 and 0. After the first
        // chunk gainCurrent equals target, so later chunks of the same callback are flat.
        for (std::size_t f = 0; f < n; ++f) {
            const float gv = d->gainCurrent + step * static_cast<float>(f + 1);
            for (std::size_t c = 0; c < ch; ++c)
                b[f * ch + c] *= gv;
        }
        d->gainCurrent = target;
        d->history.write(b, n);
        // For capture, proc sees the samples after volume and mute, and its return value is
        // ignored.
        if (d->input) {
            if (d->proc)
                d->proc(b, bytes, d->user);
        } else {
            std::memcpy(static_cast<float*>(output) + done * ch, b, bytes);
        }
        done += n;
    }
    g_calls.fetch_add(1, std::memory_order_release);
    return paContinue;
}

// Records the error code and returns the given value, so each error path is a single return
// statement.
template <class T> T fail(int code, T value)
{
    setError(code);
    return value;
}

// The calling thread's WASAPI device, initialised (lock held).
WasapiDevice* current()
{
    // The same search as byNumber, keyed on this thread's selection.
    const int n = t_wdevice;
    for (auto& d : wdevices())
        if (d && d->number == n)
            return d.get();
    return nullptr;
}

WasapiDevice* byNumber(int n)
{
    for (auto& d : wdevices())
        if (d && d->number == n)
            return d.get();
    return nullptr;
}

// -1 picks the default output and -2 the default input. The first endpoint of that direction
// flagged as default wins, otherwise the first endpoint of that direction. -1 means none exists.
int resolve(int device)
{
    const auto& eps = endpoints();
    if (device == -1 || device == -2) {
        const bool wantInput = device == -2;
        for (std::size_t i = 0; i < eps.size(); ++i)
            if (eps[i].input == wantInput &&
                (wantInput ? eps[i].pa.defaultInput : eps[i].pa.defaultOutput))
                return static_cast<int>(i);
        for (std::size_t i = 0; i < eps.size(); ++i)
            if (eps[i].input == wantInput)
                return static_cast<int>(i);
        return -1;
    }
    // Any other value must be an existing endpoint index, otherwise -1.
    return device >= 0 && device < static_cast<int>(eps.size()) ? device : -1;
}

} // namespace
} // namespace engine

using namespace engine;

BOOL BASS_WASAPI_GetDeviceInfo(DWORD device, BASS_WASAPI_DEVICEINFO* info)
{
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    const auto& eps = endpoints();
    // device is unsigned, so -1 and -2 arrive as huge values and are rejected here; only
    // GetDeviceInfo's explicit numbers are accepted.
    if (device >= eps.size())
        return fail(BASS_ERROR_DEVICE, FALSE);
    const Endpoint& e = eps[device];
    // The lock covers intern's callers and byNumber's read of the device list for the INIT flag.
    std::lock_guard<std::mutex> lock(g_wmutex);
    info->name = intern(e.pa.name);
    // For example, the capture side of PortAudio device 3 gets the id "pa:3:in".
    info->id = intern("pa:" + std::to_string(e.pa.index) + (e.input ? ":in" : ":out"));
    info->type = static_cast<DWORD>(wasapiTypeFor(e.pa.name, e.input));
    info->flags =
        BASS_WASAPI_DEVICE_ENABLED | (e.input ? BASS_WASAPI_DEVICE_INPUT : 0) |
        ((e.input ? e.pa.defaultInput : e.pa.defaultOutput) ? BASS_WASAPI_DEVICE_DEFAULT : 0) |
        (byNumber(static_cast<int>(device)) ? BASS_WASAPI_DEVICE_INIT : 0);
    // PortAudio's low latency for that direction is reported as both the minimum and the default
    // period.
    const double lat = e.input ? e.pa.lowInputLatency : e.pa.lowOutputLatency;
    info->minperiod = static_cast<float>(lat);
    info->defperiod = static_cast<float>(lat);
    info->mixfreq = static_cast<DWORD>(e.pa.defaultRate);
    info->mixchans = static_cast<DWORD>(e.input ? e.pa.maxInputs : e.pa.maxOutputs);
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_WASAPI_Init(int device, DWORD freq, DWORD chans, DWORD flags, float buffer, float period,
                      WASAPIPROC* proc, void* user)
{
    std::lock_guard<std::mutex> lock(g_wmutex);
    const int n = resolve(device);
    if (n < 0)
        return fail(BASS_ERROR_DEVICE, FALSE);
    // A second Init on an initialised number still makes it this thread's current device, but it
    // reports ALREADY.
    if (byNumber(n)) {
        t_wdevice = n;
        return fail(BASS_ERROR_ALREADY, FALSE);
    }
    const Endpoint& e = endpoints()[static_cast<std::size_t>(n)];
    auto d = std::make_unique<WasapiDevice>();
    d->number = n;
    d->input = e.input;
    d->flags = flags;
    // freq 0 takes the device's default rate. chans 0 means 2, and the count is clamped to
    // 1..min(device channels, kMaxChans); for example, 8 requested on a 2-channel device gives 2.
    d->freq = freq ? static_cast<int>(freq) : static_cast<int>(e.pa.defaultRate);
    const int maxCh = e.input ? e.pa.maxInputs : e.pa.maxOutputs;
    d->chans = std::clamp(static_cast<int>(chans ? chans : 2), 1, std::min(maxCh, kMaxChans));
    d->bufferSec = buffer;
    d->proc = proc;
    d->user = user;
    // Allocated here so that the callback never allocates.
    d->buf.assign(kMaxFrames * static_cast<std::size_t>(d->chans), 0.f);
    d->history.init(d->chans);
    // Publishes the fields above to the callback thread; see the acquire load in wasapiCallback.
    g_published.fetch_add(1, std::memory_order_release);
    PaStreamParameters p{};
    p.device = e.pa.index;
    p.channelCount = d->chans;
    p.sampleFormat = paFloat32;
    const double lat = e.input ? e.pa.lowInputLatency : e.pa.lowOutputLatency;
    // The latency is the larger of the device's low latency and twice the period, or 10 ms when no
    // period is given. For example, a period of 0.005 with a 4 ms device latency gives 0.01.
    p.suggestedLatency = std::max(lat, static_cast<double>(period > 0 ? period * 2 : 0.01f));
    const PaError err =
        Pa_OpenStream(&d->stream, e.input ? &p : nullptr, e.input ? nullptr : &p, d->freq,
                      paFramesPerBufferUnspecified, paNoFlag, wasapiCallback, d.get());
    // On failure the device is never added to the list and is freed on return, and this thread's
    // selection is left unchanged.
    if (err != paNoError) {
        d->stream = nullptr;
        return fail(err == paInvalidSampleRate   ? BASS_ERROR_FORMAT
                    : err == paDeviceUnavailable ? BASS_ERROR_BUSY
                                                 : BASS_ERROR_DRIVER,
                    FALSE);
    }
    // The stream is open but not started; BASS_WASAPI_Start starts it.
    wdevices().push_back(std::move(d));
    t_wdevice = n;
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_WASAPI_Free()
{
    // The device leaves the list under the lock, but the stream is stopped and closed after the
    // lock is released. The object itself is freed only when dead goes out of scope, after the
    // stream is closed.
    std::unique_ptr<WasapiDevice> dead;
    {
        std::lock_guard<std::mutex> lock(g_wmutex);
        auto& v = wdevices();
        const auto it = std::find_if(v.begin(), v.end(),
                                     [](const auto& d) { return d && d->number == t_wdevice; });
        if (it == v.end())
            return fail(BASS_ERROR_INIT, FALSE);
        dead = std::move(*it);
        v.erase(it);
    }
    if (dead->stream) {
        Pa_StopStream(dead->stream); // the callback has returned for good after this
        g_calls.load(std::memory_order_acquire);
        Pa_CloseStream(dead->stream);
    }
    setError(BASS_OK);
    return TRUE;
}

// Starting twice is not an error; a running stream is left as it is.
BOOL BASS_WASAPI_Start()
{
    std::lock_guard<std::mutex> lock(g_wmutex);
    WasapiDevice* d = current();
    if (!d)
        return fail(BASS_ERROR_INIT, FALSE);
    if (!d->started) {
        if (Pa_StartStream(d->stream) != paNoError)
            return fail(BASS_ERROR_START, FALSE);
        d->started = true;
    }
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_WASAPI_Stop(BOOL reset)
{
    (void)reset;
    std::lock_guard<std::mutex> lock(g_wmutex);
    WasapiDevice* d = current();
    if (!d)
        return fail(BASS_ERROR_INIT, FALSE);
    // reset is ignored, and Pa_StopStream's result is not checked.
    if (d->started) {
        Pa_StopStream(d->stream);
        d->started = false;
    }
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_WASAPI_SetDevice(DWORD device)
{
    std::lock_guard<std::mutex> lock(g_wmutex);
    if (device >= endpoints().size())
        return fail(BASS_ERROR_DEVICE, FALSE);
    // Only an initialised device can be selected, and the choice applies to the calling thread
    // only.
    if (!byNumber(static_cast<int>(device)))
        return fail(BASS_ERROR_INIT, FALSE);
    t_wdevice = static_cast<int>(device);
    setError(BASS_OK);
    return TRUE;
}

DWORD BASS_WASAPI_GetDevice()
{
    std::lock_guard<std::mutex> lock(g_wmutex);
    // Returns 0xFFFFFFFF when this thread has no initialised device.
    if (!current())
        return fail(BASS_ERROR_INIT, 0xFFFFFFFFu);
    setError(BASS_OK);
    return static_cast<DWORD>(t_wdevice);
}

BOOL BASS_WASAPI_GetInfo(BASS_WASAPI_INFO* info)
{
    std::lock_guard<std::mutex> lock(g_wmutex);
    WasapiDevice* d = current();
    if (!d)
        return fail(BASS_ERROR_INIT, FALSE);
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    info->initflags = d->flags;
    info->freq = static_cast<DWORD>(d->freq);
    info->chans = static_cast<DWORD>(d->chans);
    info->format = BASS_WASAPI_FORMAT_FLOAT;
    // The buffer length is whole frames times 4-byte float samples. For example, 0.1 s at 48000 Hz
    // in stereo gives 4800 * 2 * 4 = 38400.
    info->buflen = static_cast<DWORD>(d->bufferSec * d->freq) * static_cast<DWORD>(d->chans) * 4;
    info->volmax = 0.f;
    info->volmin = -96.f;
    info->volstep = 0.5f;
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_WASAPI_SetVolume(DWORD mode, float volume)
{
    std::lock_guard<std::mutex> lock(g_wmutex);
    WasapiDevice* d = current();
    if (!d)
        return fail(BASS_ERROR_INIT, FALSE);
    float linear = volume;
    // In the dB curve, -96 or below means silence; otherwise the value is 10^(dB/20), so -6 dB
    // gives about 0.501. The resulting linear value must lie in 0..1.
    if ((mode & 3) == BASS_WASAPI_CURVE_DB)
        linear = volume <= -96.f ? 0.f : std::pow(10.f, volume / 20.f);
    if (linear < 0.f || linear > 1.f)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    d->volume.store(linear);
    setError(BASS_OK);
    return TRUE;
}

float BASS_WASAPI_GetVolume(DWORD mode)
{
    (void)mode;
    std::lock_guard<std::mutex> lock(g_wmutex);
    WasapiDevice* d = current();
    if (!d)
        return fail(BASS_ERROR_INIT, -1.f);
    setError(BASS_OK);
    // The stored value is linear whatever mode asks for.
    return d->volume.load();
}

BOOL BASS_WASAPI_SetMute(DWORD mode, BOOL mute)
{
    (void)mode;
    std::lock_guard<std::mutex> lock(g_wmutex);
    WasapiDevice* d = current();
    if (!d)
        return fail(BASS_ERROR_INIT, FALSE);
    d->mute.store(mute != FALSE);
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_WASAPI_GetMute(DWORD mode)
{
    (void)mode;
    std::lock_guard<std::mutex> lock(g_wmutex);
    WasapiDevice* d = current();
    if (!d)
        return fail(BASS_ERROR_INIT, FALSE);
    setError(BASS_OK);
    return d->mute.load() ? TRUE : FALSE;
}

DWORD BASS_WASAPI_GetData(void* buffer, DWORD length)
{
    std::lock_guard<std::mutex> lock(g_wmutex);
    WasapiDevice* d = current();
    if (!d)
        return fail(BASS_ERROR_INIT, 0xFFFFFFFFu);
    if (!buffer)
        return fail(BASS_ERROR_ILLPARAM, 0xFFFFFFFFu);
    // Per-thread scratch space, so the shared lock is not the only thing keeping concurrent
    // callers apart, and repeated calls do not allocate.
    thread_local std::vector<float> frames(kHistoryFrames * kMaxChans);
    // With the high bit set, the low four bits select an FFT size of 256 << bits; only 1 (512) and
    // 2 (1024) are accepted.
    if (length & 0x80000000u) {
        const int n = 256 << (length & 0xF);
        if (n != 512 && n != 1024)
            return fail(BASS_ERROR_ILLPARAM, 0xFFFFFFFFu);
        thread_local FftAnalyser fft512(512);
        thread_local FftAnalyser fft1024(1024);
        const std::size_t got = d->history.readLast(frames.data(), static_cast<std::size_t>(n));
        (n == 512 ? fft512 : fft1024)
            .compute(frames.data(), got, d->chans, static_cast<float*>(buffer));
        setError(BASS_OK);
        // The return is the byte size of the frames analysed, which can be fewer than the FFT size
        // when the history is short.
        return static_cast<DWORD>(got * static_cast<std::size_t>(d->chans) * 4);
    }
    // The low 28 bits are a byte count converted to whole frames; for example, 4096 bytes in
    // stereo float asks for 512 frames.
    const std::size_t want = (length & 0x0FFFFFFFu) / (static_cast<std::size_t>(d->chans) * 4);
    const std::size_t got = d->history.readLast(static_cast<float*>(buffer), want);
    setError(BASS_OK);
    return static_cast<DWORD>(got * static_cast<std::size_t>(d->chans) * 4);
}

DWORD BASS_WASAPI_GetLevel()
{
    std::lock_guard<std::mutex> lock(g_wmutex);
    WasapiDevice* d = current();
    if (!d)
        return fail(BASS_ERROR_INIT, 0xFFFFFFFFu);
    // A device that is initialised but stopped reports NOPLAY.
    if (!d->started)
        return fail(BASS_ERROR_NOPLAY, 0xFFFFFFFFu);
    thread_local std::vector<float> frames(kHistoryFrames * kMaxChans);
    // Scans the last 20 ms of history, for example 960 frames at 48000 Hz, and at least one frame.
    const std::size_t got =
        d->history.readLast(frames.data(), static_cast<std::size_t>(std::max(d->freq / 50, 1)));
    float l = 0.f, r = 0.f;
    for (std::size_t f = 0; f < got; ++f) {
        l = std::max(l, std::fabs(frames[f * d->chans]));
        // A mono device reports channel 0 as both left and right.
        r = std::max(r, std::fabs(frames[f * d->chans + (d->chans > 1 ? 1 : 0)]));
    }
    setError(BASS_OK);
    // Each peak is clamped to 1 and scaled so that full scale gives 32768. Left goes in the low 16
    // bits and right in the high 16 bits.
    return static_cast<DWORD>(std::lrint(std::min(l, 1.f) * 32768.f)) |
           (static_cast<DWORD>(std::lrint(std::min(r, 1.f) * 32768.f)) << 16);
}

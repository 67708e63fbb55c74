// The library-wide operations: version, errors, devices, configuration, start-up and shut-down,
// and the test-output configuration. Control side only.
//
// Latency note: BASS_CONFIG_BUFFER is accepted and reported but adds no latency. Decoded audio is
// already buffered ahead in each source's ring (about half a second), so the device itself only
// needs its PortAudio latency (about two update periods).

#include "engine.h"
#include "output.h"
#include "padevices.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

namespace engine {

namespace {

// This is the last error for each thread, as BASS_ErrorGetCode reports it; each API call
// overwrites only its own thread's value.
thread_local int t_error = BASS_OK;
constexpr int kUnset = INT_MIN;
// kUnset marks a thread that has not chosen a device yet; currentDeviceNumber() then falls back to
// the device most recently initialised by any thread.
thread_local int t_device = kUnset;

// These settings are filled by AudioLayer::setTestOutput; while g_testSet is false,
// activeTestOutput reads the environment instead.
std::mutex g_testMutex;
bool g_testSet = false;
AudioLayer::TestOutput g_test;

// Names handed out in BASS_DEVICEINFO stay valid for the life of the process.
const char* intern(const std::string& s)
{
    static std::mutex m;
    static std::set<std::string> names;
    std::lock_guard<std::mutex> lock(m);
    // The set never erases, so each returned pointer stays stable; inserting a name already
    // present returns the existing entry, so repeated device queries do not grow the set.
    return names.insert(s).first->c_str();
}

const std::vector<PaDevice>& outputs()
{
    // The list is built once, on first use. Entry i is device number i + 1, because device 0 is
    // the no-sound clock output.
    static const std::vector<PaDevice> list = paOutputDevices();
    return list;
}

AudioLayer::TestOutput testOutputFromEnvironment(bool& any)
{
    AudioLayer::TestOutput t;
    any = false;
    if (const char* s = std::getenv("ZARPO_AUDIO_SPEED"); s && *s) {
        any = true;
        // "max" maps to 0 and a negative value falls back to 1.0; text that is not a number also
        // reads as 0 through atof.
        t.speed = std::strcmp(s, "max") == 0 ? 0.0 : std::atof(s);
        if (t.speed < 0)
            t.speed = 1.0;
    }
    if (const char* s = std::getenv("ZARPO_AUDIO_CAPTURE"); s && *s) {
        any = true;
        t.captureWav = s;
    }
    // The format and period variables do not set any. Without speed, capture or all-devices, they
    // are ignored because activeTestOutput returns false.
    if (const char* s = std::getenv("ZARPO_AUDIO_CAPTURE_FORMAT"); s && std::strcmp(s, "s16") == 0)
        t.captureFloat = false;
    if (const char* s = std::getenv("ZARPO_AUDIO_PERIOD"); s && *s)
        t.periodFrames = std::atoi(s);
    if (const char* s = std::getenv("ZARPO_AUDIO_ALL_DEVICES"); s && std::strcmp(s, "1") == 0) {
        any = true;
        t.allDevices = true;
    }
    return t;
}

bool activeTestOutput(AudioLayer::TestOutput& t)
{
    // Settings given through setTestOutput win over the environment, which is read again on each
    // call.
    std::lock_guard<std::mutex> lock(g_testMutex);
    if (g_testSet) {
        t = g_test;
        return true;
    }
    bool any = false;
    t = testOutputFromEnvironment(any);
    return any;
}

int defaultPeriodFrames(int rate)
{
    const DWORD ms = g().updatePeriodMs.load();
    // This is the update period in frames, using 10 ms when the period is 0 and never going below
    // 64. For example, 44100 Hz at 10 ms gives 441 frames, while 4000 Hz at 10 ms gives 40, raised
    // to 64.
    return std::max(64, static_cast<int>(rate * (ms ? ms : 10) / 1000));
}

std::string capturePathFor(const std::string& path, int device)
{
    // Device 0 keeps the path unchanged; others get "-N" before the last dot. So "out.wav" for
    // device 2 becomes "out-2.wav", and "out" becomes "out-2".
    if (device == 0)
        return path;
    const auto dot = path.rfind('.');
    const std::string suffix = "-" + std::to_string(device);
    return dot == std::string::npos ? path + suffix
                                    : path.substr(0, dot) + suffix + path.substr(dot);
}

} // namespace

void setError(int code) noexcept
{
    t_error = code;
}

int lastError() noexcept
{
    return t_error;
}

Globals& g()
{
    // Never destroyed: the notifier thread and late callers may still use it during exit.
    static Globals* globals = new Globals;
    return *globals;
}

Channel* lookup(DWORD handle) noexcept
{
    // A handle packs a generation in the high 16 bits and a slot index in the low 16. Comparing
    // the whole handle rejects a stale handle whose slot was reused under a newer generation.
    const DWORD idx = handle & 0xFFFF;
    if (idx == 0)
        return nullptr;
    Channel* ch = g().handles[idx].load(std::memory_order_acquire);
    if (!ch || ch->handle != handle || ch->freed.load(std::memory_order_acquire))
        return nullptr;
    return ch;
}

DWORD registerChannel(Channel* ch)
{
    Globals& G = g();
    // Slots returned by releaseHandle are reused before fresh ones. Fresh indices run from 1 to
    // 65535; once nextFresh wraps to 0 and no slot is free, registration returns 0, so index 0 is
    // never handed out.
    static std::uint16_t nextFresh = 1;
    std::uint16_t idx = 0;
    if (!G.freeHandles.empty()) {
        idx = G.freeHandles.back();
        G.freeHandles.pop_back();
    } else if (nextFresh != 0) {
        idx = nextFresh++;
    } else {
        return 0;
    }
    // The generation is kept to 15 bits and skips 0, so a handle is never 0. For example, a slot
    // at generation 0x7FFF wraps to 1.
    std::uint16_t gen = static_cast<std::uint16_t>((G.generation[idx] + 1) & 0x7FFF);
    if (gen == 0)
        gen = 1;
    G.generation[idx] = gen;
    ch->handle = (static_cast<DWORD>(gen) << 16) | idx;
    // This is a release store made after ch->handle is set, so lookup()'s acquire load sees the
    // handle it compares against.
    G.handles[idx].store(ch, std::memory_order_release);
    return ch->handle;
}

void releaseHandle(DWORD handle)
{
    const DWORD idx = handle & 0xFFFF;
    // The slot's generation is left as it is; the next registerChannel on this index increments
    // it, so the old handle stops matching.
    g().handles[idx].store(nullptr, std::memory_order_release);
    g().freeHandles.push_back(static_cast<std::uint16_t>(idx));
}

int currentDeviceNumber()
{
    if (t_device != kUnset)
        return t_device;
    return g().lastInitDevice.load();
}

void setCurrentDeviceNumber(int n)
{
    t_device = n;
}

Device* currentDevice()
{
    const int n = currentDeviceNumber();
    // An unknown or uninitialised device sets BASS_ERROR_INIT. Callers return failure without
    // setting another error.
    if (n < 0 || n >= static_cast<int>(g().devices.size()) || !g().devices[n]) {
        setError(BASS_ERROR_INIT);
        return nullptr;
    }
    return g().devices[n].get();
}

Device::Device() : slots(new std::atomic<Channel*>[kDeviceSlots])
{
    // Relaxed stores are enough here, because the Device is not yet shared with any other thread.
    for (std::size_t i = 0; i < kDeviceSlots; ++i)
        slots[i].store(nullptr, std::memory_order_relaxed);
}

Device::~Device() = default;

std::vector<std::unique_ptr<Channel>> unlinkDeviceChannelsLocked(int device); // streams.cpp

} // namespace engine

using namespace engine;

DWORD BASS_GetVersion()
{
    setError(BASS_OK);
    return 0x02040001;
}

int BASS_ErrorGetCode()
{
    return lastError();
}

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid)
{
    (void)win;
    (void)clsid;
    std::lock_guard<std::mutex> lock(g().api);
    notifierStart();
    AudioLayer::TestOutput test;
    const bool haveTest = activeTestOutput(test);
    if (device == -1) {
        device = 0;
        // The first listed output is taken, then replaced by each one flagged as default, so the
        // last default wins. With no outputs at all, device stays 0 and the call fails.
        for (std::size_t i = 0; i < outputs().size(); ++i)
            if (outputs()[i].defaultOutput || device == 0)
                device = static_cast<int>(i) + 1;
        if (device == 0) {
            setError(BASS_ERROR_DEVICE);
            return FALSE;
        }
    }
    // Device 0 passes this check and gets the clock output; the devices.size() bound keeps the
    // index inside g().devices.
    if (device < 0 || device > static_cast<int>(outputs().size()) ||
        device >= static_cast<int>(g().devices.size())) {
        setError(BASS_ERROR_DEVICE);
        return FALSE;
    }
    if (freq == 0)
        freq = 44100;
    if (freq < 1000 || freq > 384000) {
        setError(BASS_ERROR_FREQ);
        return FALSE;
    }
    // A device number can be initialised only once until BASS_Free releases it.
    if (g().devices[device]) {
        setError(BASS_ERROR_ALREADY);
        return FALSE;
    }
    auto dev = std::make_unique<Device>();
    dev->number = device;
    dev->rate = static_cast<int>(freq);
    dev->chans = (flags & BASS_DEVICE_MONO) ? 1 : 2;
    dev->initFlags = flags;
    dev->mix.assign(kBlock * dev->chans, 0.f);
    dev->chbuf.assign(kBlock * dev->chans, 0.f);
    // The device's stream volume starts from BASS_CONFIG_GVOL_STREAM, scaled from 0..10000 down to
    // 0..1.
    dev->gvolCurrent = static_cast<float>(g().gvolStream.load()) / 10000.f;
    // Device 0 always uses the clock output. With the allDevices test setting, every device does,
    // and each gets its own capture file through capturePathFor.
    const bool useClock = device == 0 || (haveTest && test.allDevices);
    int error = BASS_OK;
    if (useClock) {
        ClockSettings cs;
        cs.periodFrames = defaultPeriodFrames(dev->rate);
        if (haveTest) {
            cs.speed = test.speed;
            if (test.periodFrames > 0)
                cs.periodFrames = test.periodFrames;
            if (!test.captureWav.empty())
                cs.captureWav = capturePathFor(test.captureWav, device);
            cs.captureFloat = test.captureFloat;
        }
        dev->output = makeClockOutput(*dev, cs);
    } else {
        dev->output = makePortAudioOutput(*dev, outputs()[device - 1].index, error);
    }
    // On failure, dev is destroyed on return and the slot stays empty. An output that failed
    // without an error code reports BASS_ERROR_DRIVER.
    if (!dev->output || !dev->output->start(error)) {
        setError(error == BASS_OK ? BASS_ERROR_DRIVER : error);
        return FALSE;
    }
    // The device is published only after a successful start; it then becomes this thread's device
    // and the fallback for other threads.
    g().devices[device] = std::move(dev);
    g().lastInitDevice.store(device);
    setCurrentDeviceNumber(device);
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_Free()
{
    std::unique_ptr<Device> dev;
    std::vector<std::unique_ptr<Channel>> dead; // destroyed once the API lock is released
    {
        std::lock_guard<std::mutex> lock(g().api);
        Device* d = currentDevice();
        if (!d)
            return FALSE;
        const int n = d->number;
        // The order is to stop the output first, then unlink its channels and take the Device out
        // of the table, all under the API lock.
        d->output->stop();
        dead = unlinkDeviceChannelsLocked(n);
        dev = std::move(g().devices[n]);
        if (g().lastInitDevice.load() == n) {
            // When the freed device was the fallback, the highest-numbered device still
            // initialised takes its place, or -1 when none is left.
            int other = -1;
            for (std::size_t i = 0; i < g().devices.size(); ++i)
                if (g().devices[i])
                    other = static_cast<int>(i);
            g().lastInitDevice.store(other);
        }
    }
    // The channels are destroyed before the device they were linked to.
    dead.clear();
    dev.reset();
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_Start()
{
    std::lock_guard<std::mutex> lock(g().api);
    Device* d = currentDevice();
    if (!d)
        return FALSE;
    // Only the running flag changes; the output started by BASS_Init is left as it is.
    d->running.store(true);
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_Stop()
{
    std::lock_guard<std::mutex> lock(g().api);
    Device* d = currentDevice();
    if (!d)
        return FALSE;
    d->running.store(false);
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_SetConfig(DWORD option, DWORD value)
{
    Globals& G = g();
    // No API lock is taken here, because each setting is its own atomic. Values are clamped on the
    // way in, so an update period of 2 is stored as 5 while 0 stays 0.
    switch (option) {
    case BASS_CONFIG_BUFFER:
        G.bufferMs.store(std::clamp<DWORD>(value, 10, 5000));
        break;
    case BASS_CONFIG_UPDATEPERIOD:
        G.updatePeriodMs.store(value == 0 ? 0 : std::clamp<DWORD>(value, 5, 100));
        break;
    case BASS_CONFIG_GVOL_SAMPLE:
        G.gvolSample.store(std::min<DWORD>(value, 10000));
        break;
    case BASS_CONFIG_GVOL_STREAM:
        G.gvolStream.store(std::min<DWORD>(value, 10000));
        break;
    case BASS_CONFIG_GVOL_MUSIC:
        G.gvolMusic.store(std::min<DWORD>(value, 10000));
        break;
    case BASS_CONFIG_FLOATDSP:
        G.floatDsp.store(value ? 1 : 0);
        break;
    case BASS_CONFIG_NET_TIMEOUT:
        G.netTimeout.store(value);
        break;
    case BASS_CONFIG_NET_PLAYLIST:
        G.netPlaylist.store(value);
        break;
    case BASS_CONFIG_UNNAMED_20000:
        G.configUnnamed.store(value);
        break;
    default:
        setError(BASS_ERROR_ILLTYPE);
        return FALSE;
    }
    setError(BASS_OK);
    return TRUE;
}

// Values come back as they were clamped when set; an unknown option returns 0xFFFFFFFF with
// BASS_ERROR_ILLTYPE.
DWORD BASS_GetConfig(DWORD option)
{
    Globals& G = g();
    DWORD v = 0;
    switch (option) {
    case BASS_CONFIG_BUFFER:
        v = G.bufferMs.load();
        break;
    case BASS_CONFIG_UPDATEPERIOD:
        v = G.updatePeriodMs.load();
        break;
    case BASS_CONFIG_GVOL_SAMPLE:
        v = G.gvolSample.load();
        break;
    case BASS_CONFIG_GVOL_STREAM:
        v = G.gvolStream.load();
        break;
    case BASS_CONFIG_GVOL_MUSIC:
        v = G.gvolMusic.load();
        break;
    case BASS_CONFIG_FLOATDSP:
        v = G.floatDsp.load();
        break;
    case BASS_CONFIG_NET_TIMEOUT:
        v = G.netTimeout.load();
        break;
    case BASS_CONFIG_NET_PLAYLIST:
        v = G.netPlaylist.load();
        break;
    case BASS_CONFIG_UNNAMED_20000:
        v = G.configUnnamed.load();
        break;
    default:
        setError(BASS_ERROR_ILLTYPE);
        return 0xFFFFFFFFu;
    }
    setError(BASS_OK);
    return v;
}

HPLUGIN BASS_PluginLoad(const void* file, DWORD flags)
{
    if (!file) {
        setError(BASS_ERROR_FILEOPEN);
        return 0;
    }
    std::string name;
    if (flags & BASS_UNICODE) {
        // UTF-16 names are narrowed one unit at a time, and anything non-ASCII becomes "?", so
        // such a name cannot match the table.
        for (const char16_t* p = static_cast<const char16_t*>(file); *p; ++p)
            name.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    } else {
        name = static_cast<const char*>(file);
    }
    static const char* const known[] = {"bass_aac.dll", "basswma.dll",  "bassopus.dll",
                                        "bassflac.dll", "basswv.dll",   "bass_ac3.dll",
                                        "bass_ape.dll", "bass_ofr.dll", "bass_spx.dll",
                                        "bass_tta.dll", "bassmix.dll",  "basshls.dll"};
    // The match is exact and case-sensitive, and nothing is loaded. The handle is 0x7F000000 plus
    // the table position counted from 1, so "bassmix.dll" (index 10) gets 0x7F00000B.
    for (std::size_t i = 0; i < std::size(known); ++i) {
        if (name == known[i]) {
            setError(BASS_OK);
            return static_cast<HPLUGIN>(0x7F000000u + i + 1);
        }
    }
    setError(BASS_ERROR_FILEOPEN);
    return 0;
}

BOOL BASS_PluginFree(HPLUGIN handle)
{
    // Only 0 and the twelve handles BASS_PluginLoad can return, 0x7F000001 to 0x7F00000C, are
    // accepted; freeing has no other effect.
    if (handle != 0 && (handle <= 0x7F000000u || handle > 0x7F00000Cu)) {
        setError(BASS_ERROR_HANDLE);
        return FALSE;
    }
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info)
{
    if (!info) {
        setError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g().api);
    // A number past the device table counts as not initialised rather than as an error.
    const bool inited = device < g().devices.size() && g().devices[device] != nullptr;
    if (device == 0) {
        info->name = "No sound";
        info->driver = "";
        info->flags = BASS_DEVICE_ENABLED | (inited ? BASS_DEVICE_INIT : 0);
        setError(BASS_OK);
        return TRUE;
    }
    // Device numbers 1 to outputs().size() map to PortAudio entries shifted down by one.
    if (device > outputs().size()) {
        setError(BASS_ERROR_DEVICE);
        return FALSE;
    }
    const PaDevice& d = outputs()[device - 1];
    info->name = intern(d.name);
    info->driver = intern(d.hostApi);
    info->flags = BASS_DEVICE_ENABLED | (d.defaultOutput ? BASS_DEVICE_DEFAULT : 0) |
                  (inited ? BASS_DEVICE_INIT : 0);
    setError(BASS_OK);
    return TRUE;
}

BOOL BASS_SetDevice(DWORD device)
{
    std::lock_guard<std::mutex> lock(g().api);
    // A device must be both listed and initialised to be selected, and the choice applies to the
    // calling thread only.
    if (device >= g().devices.size() || device > outputs().size()) {
        setError(BASS_ERROR_DEVICE);
        return FALSE;
    }
    if (!g().devices[device]) {
        setError(BASS_ERROR_INIT);
        return FALSE;
    }
    setCurrentDeviceNumber(static_cast<int>(device));
    setError(BASS_OK);
    return TRUE;
}

DWORD BASS_GetDevice()
{
    std::lock_guard<std::mutex> lock(g().api);
    Device* d = currentDevice();
    if (!d)
        return 0xFFFFFFFFu;
    setError(BASS_OK);
    return static_cast<DWORD>(d->number);
}

BOOL BASS_GetInfo(BASS_INFO* info)
{
    if (!info) {
        setError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g().api);
    Device* d = currentDevice();
    if (!d)
        return FALSE;
    // Fields not set below stay zero.
    std::memset(info, 0, sizeof(*info));
    info->minrate = 1000;
    info->maxrate = 384000;
    info->minbuf = static_cast<DWORD>(d->output->minBufferMs());
    info->latency = static_cast<DWORD>(d->output->latencyMs());
    info->dsver = 9;
    info->initflags = d->initFlags;
    info->speakers = static_cast<DWORD>(d->chans);
    info->freq = static_cast<DWORD>(d->rate);
    setError(BASS_OK);
    return TRUE;
}

namespace AudioLayer {

// The settings take effect for later BASS_Init calls, which read them when creating a device;
// devices already initialised keep their outputs.
void setTestOutput(const TestOutput& output)
{
    std::lock_guard<std::mutex> lock(g_testMutex);
    g_test = output;
    g_testSet = true;
}

void setTestOutput(double speed, const std::string& captureWavPath)
{
    TestOutput t;
    t.speed = speed;
    t.captureWav = captureWavPath;
    setTestOutput(t);
}

void clearTestOutput()
{
    // Later BASS_Init calls go back to the environment variables.
    std::lock_guard<std::mutex> lock(g_testMutex);
    g_testSet = false;
}

Stats stats()
{
    Stats s;
    // Each counter is loaded separately, so the fields may come from slightly different moments
    // while rendering continues.
    s.periods = g().statPeriods.load();
    s.underruns = g().statUnderruns.load();
    s.framesOut = g().statFrames.load();
    s.late = g().statLate.load();
    s.renderNs = g().statRenderNs.load();
    return s;
}

void resetStats()
{
    g().statPeriods.store(0);
    g().statUnderruns.store(0);
    g().statFrames.store(0);
    g().statLate.store(0);
    g().statRenderNs.store(0);
}

void setRenderProbe(RenderProbe probe, void* user)
{
    // The user pointer is stored before the probe, so a reader that loads the probe with acquire
    // and then the user pointer sees this call's user pointer.
    g().probeUser.store(user, std::memory_order_release);
    g().probe.store(probe, std::memory_order_release);
}

} // namespace AudioLayer

#pragma once

// The audio library interface of the program: the operations, types and constants that the player
// component and the soundboard window call, under the names they use, implemented over FFmpeg
// (decoding, network streams) and PortAudio (devices).
//
// Conventions of this layer
// - Every function that can fail sets the calling thread's error code (BASS_ErrorGetCode) and
//   returns 0 / FALSE / -1 as documented; a successful call sets BASS_OK.
// - Devices: 0 is the no-sound device (a clock thread that consumes the output without sound),
//   1.. are the PortAudio output devices in PortAudio's order, -1 is the default output device.
//   The current device is per calling thread (BASS_SetDevice); a thread that never selected one
//   uses the device most recently initialised by any thread.
// - Text: a path or name passed with BASS_UNICODE is a NUL-terminated UTF-16 string (char16_t);
//   without it, UTF-8. Names returned in BASS_DEVICEINFO / BASS_WASAPI_DEVICEINFO are UTF-8.
// - Callbacks (SYNCPROC) run on the layer's notifier thread, never on a device callback.
//   STREAMPROC procedures run on a worker thread of their stream. WASAPIPROC procedures run on
//   the PortAudio callback thread of their device and may call BASS_ChannelGetData and
//   BASS_StreamPutData, which are real-time safe.
// - Values the program does not fix are this layer's own choice; they are marked "(our value)".
//
// Test and benchmark outputs (AudioLayer namespace at the end of this file) replace the device
// output by an accelerated clock and/or a WAV capture; they are chosen with a C++ call or with
// environment variables.

#include <cstdint>
#include <string>

// ---- Types -------------------------------------------------------------------------------------
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using BOOL = int;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

using HSTREAM = DWORD; // a stream (file, URL, procedure, push) or a mixer stream
using HSYNC = DWORD;
using HFX = DWORD;
using HPLUGIN = DWORD;
using HCHANNEL = DWORD;

#define BASSVERSION 0x204
#define BASSVERSIONTEXT "2.4"

// ---- Error codes (BASS_ErrorGetCode)
// --------------------------------------------------------------
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_BUFLOST 4
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_FORMAT 6
#define BASS_ERROR_POSITION 7
#define BASS_ERROR_INIT 8
#define BASS_ERROR_START 9
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_NOCHAN 18
#define BASS_ERROR_ILLTYPE 19
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_NO3D 21
#define BASS_ERROR_NOEAX 22
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NOPLAY 24
#define BASS_ERROR_FREQ 25
#define BASS_ERROR_NOTFILE 27
#define BASS_ERROR_NOHW 29
#define BASS_ERROR_EMPTY 31
#define BASS_ERROR_NONET 32
#define BASS_ERROR_CREATE 33
#define BASS_ERROR_NOFX 34
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_DECODE 38
#define BASS_ERROR_DX 39
#define BASS_ERROR_TIMEOUT 40
#define BASS_ERROR_FILEFORM 41
#define BASS_ERROR_SPEAKER 42
#define BASS_ERROR_VERSION 43
#define BASS_ERROR_CODEC 44
#define BASS_ERROR_ENDED 45
#define BASS_ERROR_BUSY 46
#define BASS_ERROR_UNKNOWN (-1)

// ---- BASS_Init flags (our values; the program passes 0)
// --------------------------------------------
#define BASS_DEVICE_8BITS 1
#define BASS_DEVICE_MONO 2
#define BASS_DEVICE_STEREO 0x8000 // limit the output to 2 channels (the default here anyway)

// ---- BASS_DEVICEINFO flags ----------------------------------------------------------------------
#define BASS_DEVICE_ENABLED 1
#define BASS_DEVICE_DEFAULT 2 // (our value)
#define BASS_DEVICE_INIT 4    // (our value)

// ---- Config options (BASS_SetConfig / BASS_GetConfig)
// ----------------------------------------------
#define BASS_CONFIG_BUFFER 0 // ms, 10..5000; reported, see the note on latency in audiolib.cpp
#define BASS_CONFIG_UPDATEPERIOD                                                                   \
    1                             // ms, 0 or 5..100: the no-sound clock's period, PortAudio latency
#define BASS_CONFIG_GVOL_SAMPLE 4 // 0..10000 (our value; no samples exist here)
#define BASS_CONFIG_GVOL_STREAM 5 // 0..10000, applied to every stream played on a device
#define BASS_CONFIG_GVOL_MUSIC 6  // 0..10000, stored (no MOD music here) and applied like streams
#define BASS_CONFIG_FLOATDSP 9    // stored; the engine always works in float
#define BASS_CONFIG_NET_TIMEOUT 11        // ms, network connect/read limit (our value)
#define BASS_CONFIG_NET_PLAYLIST 21       // stored; playlists are FFmpeg's business
#define BASS_CONFIG_UNNAMED_20000 0x20000 // accepted and stored; no effect

// ---- Sample / stream flags
// -----------------------------------------------------------------------
#define BASS_SAMPLE_8BITS 1
#define BASS_SAMPLE_MONO 2
#define BASS_SAMPLE_LOOP 4
#define BASS_SAMPLE_FX 0x80
#define BASS_SAMPLE_FLOAT 0x100
#define BASS_STREAM_PRESCAN 0x20000
#define BASS_STREAM_AUTOFREE 0x40000
#define BASS_STREAM_RESTRATE 0x80000
#define BASS_STREAM_BLOCK 0x100000
#define BASS_STREAM_DECODE 0x200000
#define BASS_STREAM_STATUS 0x800000
#define BASS_UNICODE 0x80000000u

// ---- Mixer add-on
// ---------------------------------------------------------------------------------
#define BASS_MIXER_POSEX 0x2000           // BASS_Mixer_StreamCreate: keep a position history
#define BASS_MIXER_END 0x10000            // BASS_Mixer_StreamCreate: end when no source is left
#define BASS_MIXER_NONSTOP 0x20000        // (our value) never stall
#define BASS_MIXER_CHAN_BUFFER 0x2000     // AddChannel: keep what was mixed for GetData/GetLevel
#define BASS_MIXER_CHAN_NORAMPIN 0x800000 // AddChannel: no ramp-in at the start
#define BASS_MIXER_CHAN_PAUSE 0x20000     // AddChannel: start paused (our value)

// ---- Channel state (BASS_ChannelIsActive)
// -----------------------------------------------------------
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

// ---- Attributes ---------------------------------------------------------------------------------
#define BASS_ATTRIB_FREQ 1 // read only here
#define BASS_ATTRIB_VOL 2  // 0..1 (and above, amplification); -1 as a slide target: fade and stop
#define BASS_ATTRIB_PAN 3  // -1 (left) .. +1 (right)
#define BASS_SLIDE_LOG                                                                             \
    0x1000000 // ChannelSlideAttribute: logarithmic slide (accepted, slides linear)

// ---- Positions ----------------------------------------------------------------------------------
#define BASS_POS_BYTE 0
#define BASS_POS_DECODE 0x10000000 // (our value) position of the decoder, not of what is heard

// ---- BASS_StreamGetFilePosition modes
// ---------------------------------------------------------------
#define BASS_FILEPOS_CURRENT 0
#define BASS_FILEPOS_DOWNLOAD 1 // (our value)
#define BASS_FILEPOS_END 2
#define BASS_FILEPOS_START 3     // (our value)
#define BASS_FILEPOS_CONNECTED 4 // (our value)
#define BASS_FILEPOS_BUFFER 5    // (our value)

// ---- Syncs --------------------------------------------------------------------------------------
// Every sync is called on the notifier thread (never on a device callback), within about 2 ms of
// the moment the engine mixed the event. END fires when a stream's last frame is mixed, or when a
// mixer with BASS_MIXER_END has lost its last source; MIXTIME is accepted and makes no
// difference (the layer does not delay syncs by the output latency). FREE fires once, when the
// channel is freed (BASS_StreamFree, auto-free, BASS_Free). ONETIME removes the sync after its
// first call. POS syncs are not offered (BASS_ERROR_ILLTYPE).
#define BASS_SYNC_POS 0
#define BASS_SYNC_END 2
#define BASS_SYNC_FREE 8
#define BASS_SYNC_STALL 6 // (our value) data: 0 stalled, 1 resumed
#define BASS_SYNC_MIXTIME 0x40000000
#define BASS_SYNC_ONETIME 0x80000000u

// ---- BASS_ChannelGetData / BASS_WASAPI_GetData
// ----------------------------------------------------
#define BASS_DATA_AVAILABLE 0        // how much data is buffered (our value)
#define BASS_DATA_FLOAT 0x40000000   // with a byte count: float samples
#define BASS_DATA_FFT256 0x80000000  // 128 magnitudes (our value)
#define BASS_DATA_FFT512 0x80000001  // 256 magnitudes
#define BASS_DATA_FFT1024 0x80000002 // 512 magnitudes
#define BASS_DATA_FFT2048 0x80000003 // 1024 magnitudes (our value)

// ---- Effects (DirectX 8 family; parameters stored, no DSP yet)
// ----------------------------------------
#define BASS_FX_DX8_CHORUS 0
#define BASS_FX_DX8_COMPRESSOR 1
#define BASS_FX_DX8_DISTORTION 2
#define BASS_FX_DX8_ECHO 3
#define BASS_FX_DX8_FLANGER 4
#define BASS_FX_DX8_GARGLE 5
#define BASS_FX_DX8_I3DL2REVERB 6
#define BASS_FX_DX8_PARAMEQ 7
#define BASS_FX_DX8_REVERB 8

// ---- Stream procedures
// ----------------------------------------------------------------------------
#define BASS_STREAMPROC_END 0x80000000u // returned with the byte count: the stream ends

// ---- WASAPI add-on
// -------------------------------------------------------------------------------
#define BASS_WASAPI_EXCLUSIVE 1
#define BASS_WASAPI_AUTOFORMAT 2
#define BASS_WASAPI_BUFFER 4 // keep a buffer of the device's data for GetData/GetLevel

#define BASS_WASAPI_DEVICE_ENABLED 1
#define BASS_WASAPI_DEVICE_DEFAULT 2  // (our value)
#define BASS_WASAPI_DEVICE_INIT 4     // (our value)
#define BASS_WASAPI_DEVICE_LOOPBACK 8 // (our value)
#define BASS_WASAPI_DEVICE_INPUT 0x10

// WASAPI-style device types (BASS_WASAPI_DEVICEINFO::type); see wasapi.cpp for how they are
// derived from what PortAudio and ALSA report.
#define BASS_WASAPI_TYPE_NETWORKDEVICE 0
#define BASS_WASAPI_TYPE_SPEAKERS 1
#define BASS_WASAPI_TYPE_LINELEVEL 2
#define BASS_WASAPI_TYPE_HEADPHONES 3
#define BASS_WASAPI_TYPE_MICROPHONE 4
#define BASS_WASAPI_TYPE_HEADSET 5
#define BASS_WASAPI_TYPE_HANDSET 6
#define BASS_WASAPI_TYPE_DIGITAL 7
#define BASS_WASAPI_TYPE_SPDIF 8
#define BASS_WASAPI_TYPE_HDMI 9
#define BASS_WASAPI_TYPE_UNKNOWN 10

#define BASS_WASAPI_FORMAT_FLOAT 0
#define BASS_WASAPI_FORMAT_16BIT 2

#define BASS_WASAPI_CURVE_DB 0
#define BASS_WASAPI_CURVE_LINEAR 1
#define BASS_WASAPI_CURVE_WINDOWS 2
#define BASS_WASAPI_VOL_SESSION 8

// WASAPI device numbers -1 and -2 stand for the default output and the default input.

// ---- Records
// ----------------------------------------------------------------------------------------
struct BASS_DEVICEINFO
{
    const char* name;   // UTF-8; valid until BASS_Free of the last device or the next enumeration
    const char* driver; // the PortAudio host API name ("ALSA", "JACK Audio Connection Kit", ...)
    DWORD flags;        // BASS_DEVICE_ENABLED, _DEFAULT, _INIT
};

struct BASS_INFO
{
    DWORD flags;
    DWORD hwsize;
    DWORD hwfree;
    DWORD freesam;
    DWORD free3d;
    DWORD minrate;
    DWORD maxrate;
    BOOL eax;
    DWORD minbuf;  // ms
    DWORD dsver;   // 9: the effects of the DirectX 8 family are offered
    DWORD latency; // ms
    DWORD initflags;
    DWORD speakers;
    DWORD freq; // the device's output rate
};

struct BASS_CHANNELINFO
{
    DWORD freq;
    DWORD chans;
    DWORD flags;
    DWORD ctype; // 0x10000 stream (our value), 0x10800 mixer, 0x10005 WAV ... (not relied on)
    DWORD origres;
    HPLUGIN plugin;
    DWORD sample;
    const char* filename;
};

struct BASS_WASAPI_INFO
{
    DWORD initflags;
    DWORD freq;
    DWORD chans;
    DWORD format; // BASS_WASAPI_FORMAT_FLOAT
    DWORD buflen; // bytes
    float volmax;
    float volmin;
    float volstep;
};

struct BASS_WASAPI_DEVICEINFO
{
    const char* name; // UTF-8
    const char* id;   // "pa:<PortAudio index>:out" or ":in"
    DWORD type;       // BASS_WASAPI_TYPE_*
    DWORD flags;      // BASS_WASAPI_DEVICE_*
    float minperiod;  // seconds
    float defperiod;  // seconds
    DWORD mixfreq;
    DWORD mixchans;
};

struct BASS_DX8_PARAMEQ
{
    float fCenter;
    float fBandwidth;
    float fGain;
};

struct BASS_DX8_ECHO
{
    float fWetDryMix;
    float fFeedback;
    float fLeftDelay;
    float fRightDelay;
    BOOL lPanDelay;
};

struct BASS_DX8_FLANGER
{
    float fWetDryMix;
    float fDepth;
    float fFeedback;
    float fFrequency;
    DWORD lWaveform;
    float fDelay;
    DWORD lPhase;
};

// ---- Callback types
// ----------------------------------------------------------------------------------
#ifndef CALLBACK
#define CALLBACK
#endif
using SYNCPROC = void(HSYNC handle, DWORD channel, DWORD data, void* user);
using STREAMPROC = DWORD(HSTREAM handle, void* buffer, DWORD length, void* user);
using WASAPIPROC = DWORD(void* buffer, DWORD length, void* user);
using DOWNLOADPROC = void(const void* buffer, DWORD length, void* user);

// A stream fed by BASS_StreamPutData instead of a procedure.
#define STREAMPROC_PUSH (reinterpret_cast<STREAMPROC*>(static_cast<std::intptr_t>(-1)))

// ---- Library
// --------------------------------------------------------------------------------------
DWORD BASS_GetVersion(); // 0x02040000 | our build number: 2.4 in the high 16 bits
int BASS_ErrorGetCode(); // the calling thread's last error code
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
BOOL BASS_Free();  // frees the current device and every channel created on it
BOOL BASS_Start(); // resumes the current device's output after BASS_Stop
BOOL BASS_Stop();  // halts the current device's output (channels keep their state)
BOOL BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option); // -1 (0xFFFFFFFF) and BASS_ERROR_ILLTYPE for an unknown option
// Every format is built in (FFmpeg); loading one of the program's plug-in names succeeds with a
// handle and changes nothing. An unknown name fails with BASS_ERROR_FILEOPEN.
HPLUGIN BASS_PluginLoad(const void* file, DWORD flags);
BOOL BASS_PluginFree(HPLUGIN handle); // 0: all

// ---- Devices
// --------------------------------------------------------------------------------------
BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info); // FALSE past the last device
BOOL BASS_SetDevice(DWORD device);
DWORD BASS_GetDevice(); // -1 (0xFFFFFFFF) and BASS_ERROR_INIT when no device is initialised
BOOL BASS_GetInfo(BASS_INFO* info);

// ---- Sources
// ---------------------------------------------------------------------------------------- mem must
// be FALSE (streams from memory are not offered: BASS_ERROR_NOTAVAIL). offset and length must be 0
// (whole file) or BASS_ERROR_NOTAVAIL.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                             void* user);
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
DWORD BASS_StreamPutData(HSTREAM handle, const void* buffer, DWORD length); // bytes queued, -1
QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);               // -1 when not available
BOOL BASS_StreamFree(HSTREAM handle);

// The add-ons' file openers: all of them go through the same FFmpeg decoder and take the same
// arguments as BASS_StreamCreateFile.
HSTREAM BASS_MP4_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                  DWORD flags);
HSTREAM BASS_AAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                  DWORD flags);
HSTREAM BASS_FLAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                   DWORD flags);
HSTREAM BASS_APE_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                  DWORD flags);
HSTREAM BASS_AC3_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                  DWORD flags);
HSTREAM BASS_WV_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                 DWORD flags);
HSTREAM BASS_OFR_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                  DWORD flags);
HSTREAM BASS_SPX_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                  DWORD flags);
HSTREAM BASS_TTA_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                  DWORD flags);
HSTREAM BASS_OPUS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                   DWORD flags);
HSTREAM BASS_HLS_StreamCreateURL(const char* url, DWORD flags, DOWNLOADPROC* proc, void* user);

// ---- Mixer add-on
// -----------------------------------------------------------------------------------
HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags);
// The channel must be a decoding channel (BASS_ERROR_DECODE otherwise) not already in a mixer
// (BASS_ERROR_ALREADY). It is converted to the mixer's rate and channel count.
BOOL BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD channel, DWORD flags);
BOOL BASS_Mixer_ChannelRemove(DWORD handle);
HSTREAM BASS_Mixer_ChannelGetMixer(DWORD handle);

// ---- Channels
// ---------------------------------------------------------------------------------------
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart); // BASS_ERROR_DECODE on a decoding channel
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle); // an auto-free channel is freed
DWORD BASS_ChannelIsActive(DWORD handle);
BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
// Linear slide computed in sample time from the value the channel has when the slide starts.
BOOL BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time);
BOOL BASS_ChannelIsSliding(DWORD handle, DWORD attrib);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode); // bytes; -1 on failure
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);     // bytes; -1 when unknown or on failure
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos); // negative on failure
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos); // -1 on failure
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
DWORD BASS_ChannelGetDevice(DWORD handle);

// ---- Effects (parameters stored; no DSP yet)
// -----------------------------------------------------------
HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority);
BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx);
BOOL BASS_FXSetParameters(HFX handle, const void* params);
BOOL BASS_FXGetParameters(HFX handle, void* params);

// ---- Data
// ------------------------------------------------------------------------------------------- A
// playing channel answers from what it last mixed; a decoding channel is read (and advances).
// FFT512/FFT1024: 256/512 magnitudes of a Hann-windowed mono mix; returns the bytes of samples it
// used, or -1 (0xFFFFFFFF) on failure.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
// Peak levels of the last 20 ms: left in the low word, right in the high word, 0..32768; -1 on
// failure (for a stopped channel: BASS_ERROR_NOPLAY).
DWORD BASS_ChannelGetLevel(DWORD handle);

// ---- WASAPI add-on (over PortAudio capture and output devices)
// ------------------------------------------
BOOL BASS_WASAPI_Init(int device, DWORD freq, DWORD chans, DWORD flags, float buffer, float period,
                      WASAPIPROC* proc, void* user);
BOOL BASS_WASAPI_Free();
BOOL BASS_WASAPI_Start();
BOOL BASS_WASAPI_Stop(BOOL reset);
BOOL BASS_WASAPI_SetDevice(DWORD device);
DWORD BASS_WASAPI_GetDevice();
BOOL BASS_WASAPI_GetInfo(BASS_WASAPI_INFO* info);
BOOL BASS_WASAPI_GetDeviceInfo(DWORD device, BASS_WASAPI_DEVICEINFO* info);
BOOL BASS_WASAPI_SetVolume(DWORD mode, float volume);
float BASS_WASAPI_GetVolume(DWORD mode);
BOOL BASS_WASAPI_SetMute(DWORD mode, BOOL mute);
BOOL BASS_WASAPI_GetMute(DWORD mode);
DWORD BASS_WASAPI_GetData(void* buffer, DWORD length);
DWORD BASS_WASAPI_GetLevel();

// ---- Test and benchmark outputs
// -------------------------------------------------------------------------
//
// The outputs behind a device are chosen when the device is initialised:
//   - device 0, the no-sound device: a clock thread consuming the output in real time;
//   - devices 1..: PortAudio;
//   - a test output, when configured: a clock at a rate multiplier (or as fast as possible) and,
//     optionally, a capture of everything the device played into a WAV file.
//
// Configuration, read at each BASS_Init (the C++ call wins over the environment):
//   ZARPO_AUDIO_SPEED=<x>       clock speed: 1 real time, 20 twenty times, "max" as fast as
//   possible ZARPO_AUDIO_CAPTURE=<path>  write what device 0 plays to this WAV file (written at
//   BASS_Free) ZARPO_AUDIO_CAPTURE_FORMAT=float|s16   WAV sample format (float by default)
//   ZARPO_AUDIO_PERIOD=<frames> clock period in frames (default: BASS_CONFIG_UPDATEPERIOD)
//   ZARPO_AUDIO_ALL_DEVICES=1   the test clock also replaces the PortAudio devices 1..
//
// A clock that runs faster than real time waits for the decoders before each period instead of
// underrunning, and stands still while nothing plays on its device, so what it produces is
// sample-exact and does not depend on the machine's speed.
namespace AudioLayer {

struct TestOutput
{
    double speed = 1.0;       // 1 real time, >1 faster, 0 as fast as possible
    std::string captureWav;   // empty: no capture
    bool captureFloat = true; // false: 16-bit PCM
    int periodFrames = 0;     // 0: from BASS_CONFIG_UPDATEPERIOD
    bool allDevices = false;  // also replace devices 1.. (their enumeration is unchanged)
};

void setTestOutput(const TestOutput& output);
void setTestOutput(double speed, const std::string& captureWavPath = {});
void clearTestOutput(); // back to the environment variables / real devices

// Counters for benchmarks and tests (process-wide).
struct Stats
{
    std::uint64_t periods = 0;   // device periods rendered
    std::uint64_t underruns = 0; // periods in which a playing source had too few frames
    std::uint64_t framesOut = 0; // frames delivered to outputs
    std::uint64_t late = 0;      // real-time clock periods rendered more than a period late
    std::uint64_t renderNs = 0;  // time spent in device callbacks rendering
};
Stats stats();
void resetStats();

// Benchmarks: called on the device callback after every rendered period with what the device
// plays. The probe must be real-time safe (no lock, no allocation). Null removes it.
using RenderProbe = void (*)(int device, const float* frames, std::size_t count, int channels,
                             void* user);
void setRenderProbe(RenderProbe probe, void* user);

} // namespace AudioLayer

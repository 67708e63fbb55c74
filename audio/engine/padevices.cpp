/*
 * Initialises PortAudio once per process and copies its device table into PaDevice records;
 * paOutputDevices narrows that list to devices that have output channels. Every enumeration goes
 * through paInit, so the first caller pays for initialisation and later calls only read the stored
 * result.
 */
#include "padevices.h"

#include <portaudio.h>

#include <cstdlib>
#include <mutex>

namespace engine {

bool paInit()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        // Never let a JACK client start a server of its own as a side effect of enumerating.
        setenv("JACK_NO_START_SERVER", "1", 0);
        // call_once never retries, so if Pa_Initialize fails, ok stays false and PortAudio stays
        // unusable for the rest of the process. The 0 passed to setenv keeps any value the
        // environment already set.
        ok = Pa_Initialize() == paNoError;
    });
    return ok;
}

std::vector<PaDevice> paDevices()
{
    std::vector<PaDevice> list;
    if (!paInit())
        return list;
    const int count = Pa_GetDeviceCount();
    const PaDeviceIndex defOut = Pa_GetDefaultOutputDevice();
    const PaDeviceIndex defIn = Pa_GetDefaultInputDevice();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info)
            continue;
        PaDevice d;
        d.index = i;
        // A null name or host API name becomes an empty string.
        d.name = info->name ? info->name : "";
        if (const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi))
            d.hostApi = api->name ? api->name : "";
        d.maxOutputs = info->maxOutputChannels;
        d.maxInputs = info->maxInputChannels;
        d.defaultRate = info->defaultSampleRate;
        d.lowOutputLatency = info->defaultLowOutputLatency;
        d.lowInputLatency = info->defaultLowInputLatency;
        // When PortAudio reports no default device (paNoDevice, a negative index), no entry
        // matches and none is marked default.
        d.defaultOutput = i == defOut;
        d.defaultInput = i == defIn;
        list.push_back(d);
    }
    return list;
}

std::vector<PaDevice> paOutputDevices()
{
    std::vector<PaDevice> out;
    for (const PaDevice& d : paDevices())
        if (d.maxOutputs > 0)
            out.push_back(d);
    return out;
}

} // namespace engine

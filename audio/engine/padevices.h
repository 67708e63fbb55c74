#pragma once

#include <string>
#include <vector>

namespace engine {

// What PortAudio reports, taken once per enumeration. PortAudio is initialised on first use and
// stays initialised until the process ends (terminating it while another thread enumerates or
// plays would be unsafe, and re-initialising costs hundreds of milliseconds on some hosts).
struct PaDevice
{
    int index = -1;      // PortAudio device index
    std::string name;    // UTF-8
    std::string hostApi; // "ALSA", "JACK Audio Connection Kit", ...
    int maxOutputs = 0;
    int maxInputs = 0;
    double defaultRate = 0;
    double lowOutputLatency = 0;
    double lowInputLatency = 0;
    bool defaultOutput = false;
    bool defaultInput = false;
};

bool paInit();                           // true when PortAudio is usable
std::vector<PaDevice> paDevices();       // every PortAudio device, in PortAudio's order
std::vector<PaDevice> paOutputDevices(); // the ones with outputs: BASS devices 1..

} // namespace engine

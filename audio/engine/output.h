#pragma once

// The device behind a BASS device number: a small driver interface with three implementations
// (PortAudio, the no-sound clock, the clock with a WAV capture). The engine gives it a render
// function; the output calls it from its own thread whenever it needs frames.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace engine {

struct Device;

class AudioOutput
{
public:
    virtual ~AudioOutput() = default;
    // Starts calling the device's render function. False with a layer error code on failure.
    virtual bool start(int& error) = 0;
    // Stops and joins; after it returns the render function is no longer running.
    virtual void stop() = 0;
    virtual int latencyMs() const = 0;
    virtual int minBufferMs() const { return latencyMs(); }
};

struct ClockSettings
{
    double speed = 1.0;     // 1 real time; >1 faster; 0 as fast as possible
    int periodFrames = 441; // frames per period
    std::string captureWav; // empty: no capture
    bool captureFloat = true;
};

// The no-sound device (and the test outputs): a thread that renders a period, and then waits
// until the period's real time (divided by the speed) has passed. An accelerated clock waits for
// the decoders before each period and stands still while nothing plays on its device.
std::unique_ptr<AudioOutput> makeClockOutput(Device& device, const ClockSettings& settings);

// A PortAudio output device (PortAudio device index).
std::unique_ptr<AudioOutput> makePortAudioOutput(Device& device, int paIndex, int& error);

} // namespace engine

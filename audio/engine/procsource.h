#pragma once

// Sources of the audio layer's own: a stream procedure called on a worker thread (BASS_StreamCreate
// with a STREAMPROC) and a push stream fed by BASS_StreamPutData. Both deliver through a frame
// ring like the decoder's sources, so the mixer reads them the same way.

#include "audiolib.h"
#include "decodedsource.h"

#include <memory>

namespace engine {

// `sampleFlags`: BASS_SAMPLE_FLOAT for 32-bit float samples, BASS_SAMPLE_8BITS for unsigned 8-bit,
// otherwise signed 16-bit.
std::unique_ptr<DecodedSource> makeProcSource(HSTREAM handle, int rate, int chans,
                                              DWORD sampleFlags, STREAMPROC* proc, void* user);

class PushInput
{
public:
    virtual ~PushInput() = default;
    // Queues `bytes` bytes of the stream's sample format (the BASS_STREAMPROC_END flag in
    // `bytes` ends the stream). Returns the bytes queued and not yet read, or -1 when the data
    // does not fit. One producer thread at a time; real-time safe.
    virtual DWORD put(const void* data, DWORD bytes) noexcept = 0;
};

std::unique_ptr<DecodedSource> makePushSource(int rate, int chans, DWORD sampleFlags,
                                              PushInput*& input);

} // namespace engine

#pragma once

#include <string>

// The floor for "time to first sound": plain FFmpeg, no layer of ours. Opens the file, picks the
// audio stream by type, opens its decoder and decodes until the first frame of samples comes out.
// Benchmarks of the audio layer report their figures as ratios against this, measured in the same
// run on the same file, because the machines they run on are shared and noisy.
namespace FfmpegBaseline {

struct Result
{
    bool ok = false;
    int sampleRate = 0;
    int channels = 0;
    int samples = 0; // samples per channel in the first decoded frame
};

Result openAndDecodeFirst(const std::string& path);

} // namespace FfmpegBaseline

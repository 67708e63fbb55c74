#pragma once

#include "testsupport.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

// Audio fixtures for every audio, player and window test: WAV files written here, other formats
// made from them with the `ffmpeg` command (cached for the whole test program), and a small
// analyser for checking what was decoded or played.
namespace AudioFixtures {

struct Tone
{
    double frequency = 1000.0; // Hz; 0 gives silence
    double level = 0.5;        // peak amplitude, 1.0 = full scale
    double seconds = 1.0;
    int sampleRate = 44100;
    int channels = 2;
    bool floatSamples = false;  // 32-bit float instead of 16-bit PCM
    double silenceBefore = 0.0; // seconds of silence before the tone
    double silenceAfter = 0.0;
};

// Interleaved float samples of a tone (with its silences).
std::vector<float> toneSamples(const Tone& tone);

// Writes interleaved samples as a WAV file (16-bit PCM or 32-bit float).
bool writeWav(const QString& path, const std::vector<float>& samples, int sampleRate, int channels,
              bool floatSamples);
bool writeWav(const QString& path, const Tone& tone);

// Reads a 16-bit or float WAV into interleaved floats (capture files, fixtures).
bool readWav(const QString& path, std::vector<float>& samples, int& sampleRate, int& channels);

// A folder that lives as long as the test program; converted files are kept there.
QString cacheDir();

// The tone as a file of the given extension ("wav", "mp3", "flac", "ogg", "opus", "m4a", "m4b",
// "aac", "wv", "tta", "ac3", "spx"), made once per test program. Empty when ffmpeg is missing or
// cannot make that format.
QString toneFile(const Tone& tone, const QString& extension);

// Converts any audio file with the ffmpeg command; the arguments for the extension's usual codec
// are chosen here, `extraArgs` go before the output name. False when ffmpeg failed.
bool convert(const QString& input, const QString& output, const QStringList& extraArgs = {});

// Command-line tools (ffmpeg, openssl) run through TestSupport (fork and exec, not QProcess).
inline int runTool(const QString& program, const QStringList& args, QString* output = nullptr,
                   int timeoutMs = 120000)
{
    return TestSupport::run(program, args, output, timeoutMs);
}
using TestSupport::ToolProcess;

// Analysis of interleaved float samples. `channel` -1 means all channels together.
struct Level
{
    double rms = 0.0;
    double peak = 0.0;
};
Level level(const float* samples, std::size_t frames, int channels, int channel = -1);
std::vector<Level> levelsPerWindow(const float* samples, std::size_t frames, int channels,
                                   std::size_t windowFrames);
// Frequency from the rising zero crossings of one channel (interpolated between samples).
double frequency(const float* samples, std::size_t frames, int channels, int sampleRate,
                 int channel = 0);
// First frame whose absolute value on any channel exceeds `threshold`; -1 when none does.
std::int64_t firstNonSilentFrame(const float* samples, std::size_t frames, int channels,
                                 float threshold = 0.01f);

} // namespace AudioFixtures

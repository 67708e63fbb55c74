/*
 * Produces and examines test audio. toneSamples builds an interleaved sine with silence before and
 * after it, writeWav stores it as 16-bit PCM or 32-bit float WAV, and readWav reads such files
 * back into interleaved floats. toneFile writes each distinct tone once into a temporary cache
 * folder, under a name hashed from all of its parameters, and makes other formats from that WAV by
 * running ffmpeg; a mutex keeps concurrent callers from writing the same files at once. The
 * analysis functions measure level, frequency from zero crossings and the first frame above a
 * threshold, all on interleaved float samples.
 */
#include "fixtures.h"

#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>


namespace AudioFixtures {

namespace {

// Appends the value's bytes exactly as they lie in memory; each header field is given a
// fixed-width type so its size matches the WAV layout.
template <typename T> void put(QByteArray& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value); // little-endian host
}

// A function-local static, so the mutex is built on first use and shared by every caller of
// toneFile.
std::mutex& cacheMutex()
{
    static std::mutex m;
    return m;
}

// Encoder arguments for a lower-cased extension; an unknown extension gives none, leaving ffmpeg
// to choose from the output file name. The "-f" entries name the container outright for extensions
// whose container is not otherwise fixed.
QStringList codecArgs(const QString& extension)
{
    const QString ext = extension.toLower();
    if (ext == "mp3")
        return {"-c:a", "libmp3lame", "-q:a", "4"}; // VBR, with the LAME gapless tag
    if (ext == "flac")
        return {"-c:a", "flac"};
    if (ext == "ogg")
        return {"-c:a", "libvorbis", "-q:a", "4"};
    if (ext == "opus")
        return {"-c:a", "libopus", "-b:a", "96k"};
    if (ext == "m4a" || ext == "m4b")
        return {"-c:a", "aac", "-b:a", "160k", "-f", "mp4"};
    if (ext == "aac")
        return {"-c:a", "aac", "-b:a", "160k", "-f", "adts"};
    if (ext == "wv")
        return {"-c:a", "wavpack"};
    if (ext == "tta")
        return {"-c:a", "tta"};
    if (ext == "ac3")
        return {"-c:a", "ac3", "-b:a", "192k"};
    if (ext == "spx")
        return {"-c:a", "libspeex", "-ar", "16000", "-f", "ogg"};
    if (ext == "wav")
        return {"-c:a", "pcm_s16le"};
    return {};
}

} // namespace

// Seconds are rounded to whole frames, e.g. 0.5 s at 44100 Hz gives 22050 frames, or 44100 floats
// in stereo; the silences stay zero.
std::vector<float> toneSamples(const Tone& t)
{
    const auto frames = [&](double s) { return std::size_t(std::llround(s * t.sampleRate)); };
    const std::size_t before = frames(t.silenceBefore), body = frames(t.seconds),
                      after = frames(t.silenceAfter);
    std::vector<float> out((before + body + after) * std::size_t(t.channels), 0.0f);
    for (std::size_t i = 0; i < body; ++i) {
        // The phase restarts at zero on the first tone frame, and every channel gets the same
        // value; a frequency of 0 gives sin(0), so the body is silent.
        const double v = t.level * std::sin(2.0 * M_PI * t.frequency * double(i) / t.sampleRate);
        for (int c = 0; c < t.channels; ++c)
            out[(before + i) * std::size_t(t.channels) + std::size_t(c)] = float(v);
    }
    return out;
}

bool writeWav(const QString& path, const std::vector<float>& samples, int sampleRate, int channels,
              bool floatSamples)
{
    const std::uint16_t bits = floatSamples ? 32 : 16;
    // One second of stereo 16-bit audio at 44100 Hz gives 44100 * 2 * 2 = 176400 bytes.
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * (bits / 8));
    QByteArray out;
    out.append("RIFF");
    // The RIFF size counts everything after this field: "WAVE" (4 bytes), the fmt chunk (24) and
    // the data chunk header (8), plus the data.
    put<std::uint32_t>(out, 36 + dataBytes);
    out.append("WAVEfmt ");
    put<std::uint32_t>(out, 16);
    // Format tag 3 means IEEE float and 1 means integer PCM.
    put<std::uint16_t>(out, floatSamples ? 3 : 1);
    put<std::uint16_t>(out, std::uint16_t(channels));
    put<std::uint32_t>(out, std::uint32_t(sampleRate));
    put<std::uint32_t>(out, std::uint32_t(sampleRate * channels * bits / 8));
    put<std::uint16_t>(out, std::uint16_t(channels * bits / 8));
    put<std::uint16_t>(out, bits);
    out.append("data");
    put<std::uint32_t>(out, dataBytes);
    for (float s : samples) {
        if (floatSamples) {
            put<float>(out, s);
        } else {
            // Clamping keeps out-of-range samples from overflowing int16; 1.0 becomes 32767 and
            // -1.0 becomes -32767.
            const long v = std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
            put<std::int16_t>(out, std::int16_t(v));
        }
    }
    QFile f(path);
    // Succeeds only if the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

bool writeWav(const QString& path, const Tone& tone)
{
    return writeWav(path, toneSamples(tone), tone.sampleRate, tone.channels, tone.floatSamples);
}

bool readWav(const QString& path, std::vector<float>& samples, int& sampleRate, int& channels)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray d = f.readAll();
    if (d.size() < 12 || !d.startsWith("RIFF") || d.mid(8, 4) != "WAVE")
        return false;
    int format = 0, bits = 0;
    qsizetype pos = 12;
    // Walks the chunks in order; a data chunk met before any fmt chunk leaves format at 0, so it
    // fails.
    while (pos + 8 <= d.size()) {
        const QByteArray id = d.mid(pos, 4);
        std::uint32_t size = 0;
        std::memcpy(&size, d.constData() + pos + 4, 4);
        const char* body = d.constData() + pos + 8;
        if (id == "fmt " && size >= 16) {
            std::uint16_t v16 = 0;
            std::uint32_t v32 = 0;
            std::memcpy(&v16, body, 2);
            format = v16;
            std::memcpy(&v16, body + 2, 2);
            channels = v16;
            std::memcpy(&v32, body + 4, 4);
            sampleRate = int(v32);
            std::memcpy(&v16, body + 14, 2);
            bits = v16;
            if (format == 0xFFFE && size >= 26) // extensible: the sub-format's first word
                std::memcpy(&v16, body + 24, 2), format = v16;
        } else if (id == "data") {
            // A truncated file is read only as far as its bytes go, not as far as the chunk size
            // claims.
            const qsizetype avail = std::min<qsizetype>(size, d.size() - pos - 8);
            samples.clear();
            if (format == 3 && bits == 32) {
                samples.resize(std::size_t(avail / 4));
                std::memcpy(samples.data(), body, samples.size() * 4);
            } else if (format == 1 && bits == 16) {
                samples.resize(std::size_t(avail / 2));
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    std::int16_t v;
                    std::memcpy(&v, body + i * 2, 2);
                    // Dividing by 32768 maps -32768 exactly to -1.0.
                    samples[i] = float(v) / 32768.0f;
                }
            } else {
                return false;
            }
            return channels > 0;
        }
        // Chunks are padded to an even size: a 9-byte chunk moves on by 8 + 9 + 1 = 18 bytes.
        pos += 8 + size + (size & 1);
    }
    return false;
}

QString cacheDir()
{
    // Created once and removed when the program exits; the XXXXXX part is replaced with a unique
    // suffix.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zarpo-audio-fixtures-XXXXXX"));
    return dir.path();
}

bool convert(const QString& input, const QString& output, const QStringList& extraArgs)
{
    // "-y" overwrites an existing output and "-nostdin" stops ffmpeg from waiting for input.
    QStringList args{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", input};
    args << codecArgs(QFileInfo(output).suffix()) << extraArgs << output;
    // A zero exit code alone is not enough; the output must also be non-empty.
    return runTool(QStringLiteral("ffmpeg"), args) == 0 && QFileInfo(output).size() > 0;
}




QString toneFile(const Tone& t, const QString& extension)
{
    // Every Tone field goes into the key, so tones that differ in any field get different files,
    // and equal tones share one.
    const QString key = QStringLiteral("%1_%2_%3_%4_%5_%6_%7_%8")
                            .arg(t.frequency)
                            .arg(t.level)
                            .arg(t.seconds)
                            .arg(t.sampleRate)
                            .arg(t.channels)
                            .arg(int(t.floatSamples))
                            .arg(t.silenceBefore)
                            .arg(t.silenceAfter);
    const QString base = QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    // The lock is held through the conversion too, so two callers never write the same cache file
    // at the same time.
    std::lock_guard<std::mutex> lock(cacheMutex());
    const QString wav = cacheDir() + "/" + base + ".wav";
    // The WAV is always made first, because the other formats are converted from it.
    if (!QFile::exists(wav) && !writeWav(wav, t))
        return {};
    if (extension.toLower() == "wav")
        return wav;
    const QString out = cacheDir() + "/" + base + "." + extension.toLower();
    if (QFile::exists(out))
        return out;
    if (!TestSupport::haveCommand(QStringLiteral("ffmpeg")) || !convert(wav, out))
        return {};
    return out;
}

// RMS and peak over the chosen channel, or over all channels when `channel` is -1; with no samples
// the RMS is 0.
Level level(const float* s, std::size_t frames, int channels, int channel)
{
    Level l;
    std::size_t n = 0;
    double sum = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            if (channel >= 0 && c != channel)
                continue;
            const double v = s[i * std::size_t(channels) + std::size_t(c)];
            sum += v * v;
            l.peak = std::max(l.peak, std::abs(v));
            ++n;
        }
    }
    l.rms = n ? std::sqrt(sum / double(n)) : 0.0;
    return l;
}

std::vector<Level> levelsPerWindow(const float* s, std::size_t frames, int channels,
                                   std::size_t windowFrames)
{
    std::vector<Level> out;
    // A window size of 0 gives an empty result; the last window may be shorter, e.g. 100 frames in
    // windows of 30 give 30, 30, 30 and 10.
    for (std::size_t at = 0; windowFrames > 0 && at < frames; at += windowFrames)
        out.push_back(
            level(s + at * std::size_t(channels), std::min(windowFrames, frames - at), channels));
    return out;
}

// Counts the full periods between the first and last rising crossings, e.g. a 1000 Hz tone at
// 44100 Hz crosses every 44.1 frames, so 11 crossings span 441 frames and give 10 * 44100 / 441 =
// 1000.
double frequency(const float* s, std::size_t frames, int channels, int sampleRate, int channel)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < frames; ++i) {
        const float a = s[(i - 1) * std::size_t(channels) + std::size_t(channel)];
        const float b = s[i * std::size_t(channels) + std::size_t(channel)];
        if (a < 0.0f && b >= 0.0f) {
            // Linear interpolation: with a = -0.2 and b = 0.6 the crossing falls a quarter of the
            // way past frame i - 1.
            const double at = double(i - 1) + double(-a) / double(b - a);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    // At least two crossings are needed to measure one period.
    if (crossings < 2)
        return 0.0;
    return double(crossings - 1) * sampleRate / (last - first);
}

// Returns a frame index, not a sample index: a loud sample on any channel counts for its whole
// frame.
std::int64_t firstNonSilentFrame(const float* s, std::size_t frames, int channels, float threshold)
{
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            if (std::abs(s[i * std::size_t(channels) + std::size_t(c)]) > threshold)
                return std::int64_t(i);
    return -1;
}

} // namespace AudioFixtures

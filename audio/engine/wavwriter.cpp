/*
 * Writes a WAV file in three steps: open() writes a zero-filled placeholder header, write()
 * appends interleaved samples as 32-bit float or 16-bit PCM and counts the data bytes, and close()
 * seeks back, writes the real header from that count and closes the file. The destructor calls
 * close(), so a writer left open still gets a finished header.
 */
#include "wavwriter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {

namespace {

// Writes v low byte first, as RIFF requires, whatever the host's byte order.
void put16(std::FILE* f, std::uint16_t v)
{
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void put32(std::FILE* f, std::uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

} // namespace

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::open(const std::string& path, int rate, int channels, bool asFloat)
{
    close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    m_rate = rate;
    m_channels = channels;
    m_float = asFloat;
    m_dataBytes = 0;
    // The placeholder is 44 bytes for PCM, or 58 for float because the float header adds a
    // two-byte cbSize and a 12-byte fact chunk.
    std::vector<char> header(asFloat ? 58 : 44, 0); // rewritten with the sizes by close()
    std::fwrite(header.data(), 1, header.size(), m_file);
    return true;
}

void WavWriter::write(const float* frames, std::size_t count)
{
    // Frames written before open(), or after close(), are dropped.
    if (!m_file)
        return;
    const std::size_t samples = count * static_cast<std::size_t>(m_channels);
    if (m_float) {
        std::fwrite(frames, sizeof(float), samples, m_file);
        m_dataBytes += samples * 4;
    } else {
        std::vector<std::int16_t> pcm(samples);
        // Clamping to [-1, 32767/32768] keeps the scaled value within -32768..32767; for example
        // 0.5 becomes 16384 and 1.2 becomes 32767.
        for (std::size_t i = 0; i < samples; ++i)
            pcm[i] = static_cast<std::int16_t>(
                std::lrint(std::clamp(frames[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f));
        std::fwrite(pcm.data(), 2, samples, m_file);
        m_dataBytes += samples * 2;
    }
}

void WavWriter::close()
{
    if (!m_file)
        return;
    const std::uint16_t bits = m_float ? 32 : 16;
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(m_channels * bits / 8);
    const std::uint32_t data =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(m_dataBytes, 0xFFFFFFF0u));
    std::fseek(m_file, 0, SEEK_SET);
    std::fwrite("RIFF", 1, 4, m_file);
    // The RIFF size counts everything after its own eight bytes; one second of 48 kHz stereo PCM
    // gives 192000 data bytes and 192036 here.
    put32(m_file, (m_float ? 50 : 36) + data);
    std::fwrite("WAVE", 1, 4, m_file);
    std::fwrite("fmt ", 1, 4, m_file);
    put32(m_file, m_float ? 18 : 16);
    put16(m_file, m_float ? 3 : 1); // IEEE float or PCM
    put16(m_file, static_cast<std::uint16_t>(m_channels));
    put32(m_file, static_cast<std::uint32_t>(m_rate));
    put32(m_file, static_cast<std::uint32_t>(m_rate) * blockAlign);
    put16(m_file, blockAlign);
    put16(m_file, bits);
    if (m_float) {
        put16(m_file, 0); // cbSize
        std::fwrite("fact", 1, 4, m_file);
        put32(m_file, 4);
        // Sample frames per channel, for example 384000 float bytes at blockAlign 8 gives 48000.
        put32(m_file, data / blockAlign);
    }
    std::fwrite("data", 1, 4, m_file);
    put32(m_file, data);
    std::fclose(m_file);
    m_file = nullptr;
}

} // namespace engine

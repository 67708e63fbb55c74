#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace engine {

// Writes interleaved float frames to a WAV file as 32-bit float or 16-bit PCM; the header's
// sizes are fixed when the file is closed.
class WavWriter
{
public:
    ~WavWriter();
    bool open(const std::string& path, int rate, int channels, bool asFloat);
    void write(const float* frames, std::size_t count);
    void close();

private:
    std::FILE* m_file = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    bool m_float = true;
    std::uint64_t m_dataBytes = 0;
};

} // namespace engine

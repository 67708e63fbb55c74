#pragma once

#include <cstddef>
#include <vector>

struct AVTXContext;

// FFT magnitudes as the spectrum display reads them (FFT512: 256 values, FFT1024: 512 values).
//
// Input: `size` frames of interleaved float samples. The channels are mixed to mono (averaged),
// multiplied by a Hann window and transformed with libavutil's real FFT. Value k is the magnitude
// of bin k (k x rate / size Hz), normalised so that a full-scale sine on a bin centre gives 1.0
// there: |X[k]| x 2 / sum(window) = |X[k]| x 4 / size. A sine between two bins spreads over them
// (down to about 0.85 halfway between). Bin 0 (DC) is scaled the same way.
//
// Real-time safe: the plan and the buffers are made by the constructor; compute() neither
// allocates nor locks. One object per thread.
class FftAnalyser
{
public:
    explicit FftAnalyser(int size); // 512 or 1024 (any power of two from 16 works)
    ~FftAnalyser();
    FftAnalyser(const FftAnalyser&) = delete;
    FftAnalyser& operator=(const FftAnalyser&) = delete;

    int size() const { return m_size; }
    int bins() const { return m_size / 2; }
    bool valid() const { return m_tx != nullptr; }

    // `frames` holds size() frames of `channels` interleaved samples (fewer frames are padded
    // with silence). Writes bins() magnitudes into out.
    void compute(const float* frames, std::size_t frameCount, int channels, float* out) noexcept;

private:
    int m_size;
    AVTXContext* m_tx = nullptr;
    void (*m_fn)(AVTXContext*, void*, void*, std::ptrdiff_t) = nullptr;
    std::vector<float> m_window;
    float* m_in = nullptr;  // aligned for av_tx
    float* m_out = nullptr; // size + 2 floats: size/2 + 1 complex values
};

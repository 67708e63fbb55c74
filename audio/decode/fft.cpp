/*
 * Implements FftAnalyser on libavutil's av_tx real transform. The constructor builds the
 * transform, the two aligned buffers and the window once. compute() only fills the input buffer,
 * runs the transform and turns its complex output into magnitudes. When av_tx_init fails, m_tx
 * stays null, valid() is false and compute() writes zeros.
 */
#include "fft.h"

#include <cmath>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

FftAnalyser::FftAnalyser(int size) : m_size(size), m_window(std::size_t(size))
{
    const float scale = 1.0f;
    // A scale of 1 leaves the transform unnormalised; all scaling happens through norm in
    // compute().
    if (av_tx_init(&m_tx, &m_fn, AV_TX_FLOAT_RDFT, 0, size, &scale, 0) < 0) {
        m_tx = nullptr;
        return;
    }
    m_in = static_cast<float*>(av_malloc(sizeof(float) * std::size_t(size + 2)));
    m_out = static_cast<float*>(av_malloc(sizeof(float) * std::size_t(size + 2)));
    // Periodic Hann window; its coherent gain is 1/2, hence the 4/size below.
    for (int i = 0; i < size; ++i)
        m_window[std::size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / size));
}

FftAnalyser::~FftAnalyser()
{
    av_tx_uninit(&m_tx);
    av_free(m_in);
    av_free(m_out);
}

void FftAnalyser::compute(const float* frames, std::size_t frameCount, int channels,
                          float* out) noexcept
{
    if (!m_tx || channels <= 0) {
        for (int k = 0; k < bins(); ++k)
            out[k] = 0.0f;
        return;
    }
    // Frames beyond size are ignored; with fewer, the loop after this one zeroes the rest of m_in.
    const std::size_t n = std::min<std::size_t>(frameCount, std::size_t(m_size));
    const float perChannel = 1.0f / float(channels);
    for (std::size_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += frames[i * std::size_t(channels) + std::size_t(c)];
        m_in[i] = sum * perChannel * m_window[i];
    }
    for (std::size_t i = n; i < std::size_t(m_size); ++i)
        m_in[i] = 0.0f;
    m_fn(m_tx, m_out, m_in, sizeof(float));
    const float norm = 4.0f / float(m_size);
    for (int k = 0; k < bins(); ++k) {
        const float re = m_out[2 * k];
        const float im = m_out[2 * k + 1];
        // Only bins() values are written, so the last complex value (index size/2, the Nyquist
        // bin) is computed but dropped.
        out[k] = std::sqrt(re * re + im * im) * norm;
    }
}

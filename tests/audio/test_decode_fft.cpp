#include "fft.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// A full-scale sine on a bin centre reads 1.0 in that bin; half scale reads 0.5; stereo is mixed
// to mono; silence reads 0. Both sizes the spectrum display uses.
TEST(Fft, MagnitudesAreNormalisedToFullScale)
{
    for (int size : {512, 1024}) {
        FftAnalyser fft(size);
        ASSERT_TRUE(fft.valid());
        ASSERT_EQ(fft.bins(), size / 2);
        const int rate = 44100;
        for (const auto& [bin, amplitude] : {std::pair{20, 1.0}, {100, 0.5}, {size / 4, 1.0}}) {
            AudioFixtures::Tone t;
            t.frequency = double(bin) * rate / size;
            t.level = amplitude;
            t.seconds = double(size) / rate;
            t.channels = 2;
            const auto samples = AudioFixtures::toneSamples(t);
            std::vector<float> out(std::size_t(fft.bins()), -1.0f);
            fft.compute(samples.data(), std::size_t(size), 2, out.data());
            const auto peak = std::max_element(out.begin(), out.end());
            EXPECT_EQ(peak - out.begin(), bin) << size;
            EXPECT_NEAR(*peak, amplitude, 0.01) << size << " bin " << bin;
            // The Hann window keeps the energy within a bin of the peak.
            EXPECT_LT(out[std::size_t(bin + 3)], 0.001f);
        }
        // Left and right in opposite phase cancel in the mono mix.
        std::vector<float> opposite(std::size_t(size) * 2);
        for (int i = 0; i < size; ++i) {
            const float v = float(std::sin(2 * M_PI * 50 * i / size));
            opposite[std::size_t(i) * 2] = v;
            opposite[std::size_t(i) * 2 + 1] = -v;
        }
        std::vector<float> out(std::size_t(fft.bins()));
        fft.compute(opposite.data(), std::size_t(size), 2, out.data());
        EXPECT_LT(*std::max_element(out.begin(), out.end()), 1e-5f);
        // Fewer frames than the size are padded with silence, never read past.
        fft.compute(opposite.data(), 10, 1, out.data());
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.0f);
    }
}

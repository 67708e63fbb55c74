/*
 * Two decoded sources that feed the mixer through a frame ring. ProcSource runs its own thread
 * that calls a stream procedure in fixed chunks, while PushSource receives data through put on the
 * caller's thread. Both convert 8-bit, 16-bit or float samples to float, pass them through a
 * linear resampler when the output format differs from the native one, and write the result into
 * the ring that read drains. m_producer makes each producer step wait for setOutputFormat, which
 * replaces the ring. finished becomes true only once the end is marked and the ring is empty.
 */
#include "procsource.h"

#include "dsp_rt.h"
#include "ringbuffer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

namespace {

// The float flag is checked before the 8-bit flag; with neither set, samples are 16-bit.
int bytesPerSample(DWORD flags)
{
    if (flags & BASS_SAMPLE_FLOAT)
        return 4;
    if (flags & BASS_SAMPLE_8BITS)
        return 1;
    return 2;
}

// 8-bit samples are unsigned around 128, so 0 becomes -1.0 and 255 becomes about 0.992; a 16-bit
// sample of -32768 becomes -1.0.
void toFloat(const void* src, std::size_t samples, DWORD flags, float* dst) noexcept
{
    if (flags & BASS_SAMPLE_FLOAT) {
        std::memcpy(dst, src, samples * sizeof(float));
    } else if (flags & BASS_SAMPLE_8BITS) {
        const auto* s = static_cast<const std::uint8_t*>(src);
        for (std::size_t i = 0; i < samples; ++i)
            dst[i] = (static_cast<float>(s[i]) - 128.f) / 128.f;
    } else {
        const auto* s = static_cast<const std::int16_t*>(src);
        for (std::size_t i = 0; i < samples; ++i)
            dst[i] = static_cast<float>(s[i]) / 32768.f;
    }
}

// What both sources share: the ring, the output format and the conversion into it.
class RingSource : public DecodedSource
{
public:
    RingSource(int rate, int chans, DWORD flags, std::size_t ringSeconds)
        : m_native{rate, chans}, m_out{rate, chans}, m_flags(flags), m_ringSeconds(ringSeconds)
    {
        makeRing();
    }

    Format nativeFormat() const override { return m_native; }
    Format outputFormat() const override { return m_out; }
    // If the rate and channel count are unchanged, the ring and its buffered frames are kept;
    // otherwise the resampler is reset and a new ring replaces the old one, dropping whatever it
    // held.
    void setOutputFormat(Format f) override
    {
        std::lock_guard<std::mutex> lock(m_producer);
        if (f.sampleRate == m_out.sampleRate && f.channels == m_out.channels)
            return;
        m_out = f;
        m_conv.reset();
        makeRing();
    }

    // The frames actually delivered are added to m_read, which framesRead reports.
    std::size_t read(float* dst, std::size_t frames) noexcept override
    {
        const std::size_t n = m_ring->read(dst, frames);
        m_read.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
        return n;
    }
    std::size_t available() const noexcept override { return m_ring->readable(); }
    bool finished() const noexcept override
    {
        return m_done.load(std::memory_order_acquire) && m_ring->readable() == 0;
    }
    std::int64_t framesRead() const noexcept override
    {
        return m_read.load(std::memory_order_relaxed);
    }
    // Polls every 100 µs until enough frames are buffered, the end is marked, or the timeout
    // passes. It returns whatever is available at that point, which may be fewer frames than
    // asked.
    std::size_t waitAvailable(std::size_t frames, int timeoutMs) override
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (available() < frames && !m_done.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        return available();
    }
    // These sources have no known length and no file behind them, so the sizes are -1 and seek
    // always fails.
    std::int64_t lengthFrames() const override { return -1; }
    bool seek(std::int64_t) override { return false; }
    std::int64_t fileSize() const override { return -1; }
    std::int64_t fileDownloaded() const override { return -1; }
    std::int64_t fileCurrent() const override { return -1; }

protected:
    // The capacity is rate × ringSeconds / 2 + kBlock frames. For example, at 44100 Hz with 1
    // second this gives 22050 + kBlock frames.
    void makeRing()
    {
        m_ring = std::make_unique<FrameRing>(
            static_cast<std::size_t>(m_out.sampleRate) * m_ringSeconds / 2 + kBlock,
            m_out.channels);
    }

    // Converts `frames` native frames (already float) into the output format and writes them.
    // Producer side. Returns false when the ring had no room for all of them.
    bool convertAndWrite(const float* in, std::size_t frames) noexcept
    {
        // With matching formats the frames go straight into the ring, and any short write is
        // reported as false.
        if (m_native.sampleRate == m_out.sampleRate && m_native.channels == m_out.channels)
            return m_ring->write(in, frames) == frames;
        std::size_t pos = 0;
        // pull hands the resampler native frames from in and advances pos; once all frames are
        // used, it returns 0.
        auto pull = [&](float* dst, std::size_t n) {
            n = std::min(n, frames - pos);
            std::memcpy(dst, in + pos * m_native.channels, n * m_native.channels * sizeof(float));
            pos += n;
            return n;
        };
        bool fitted = true;
        // A block shorter than kBlock means the input is used up. Blocks that do not fit in the
        // ring are lost, but the loop keeps consuming input.
        for (;;) {
            const std::size_t n =
                m_conv.process(pull, m_tmp, kBlock, m_native.sampleRate, m_out.sampleRate,
                               m_native.channels, m_out.channels);
            if (m_ring->write(m_tmp, n) != n)
                fitted = false;
            if (n < kBlock)
                break;
        }
        return fitted;
    }

    Format m_native;
    Format m_out;
    DWORD m_flags;
    std::size_t m_ringSeconds;
    std::unique_ptr<FrameRing> m_ring;
    std::mutex m_producer; // the producer against setOutputFormat (never the reader)
    LinearResampler m_conv;
    // One block of output frames, sized for the largest channel count.
    float m_tmp[kBlock * kMaxChans];
    std::atomic<bool> m_done{false};
    std::atomic<std::int64_t> m_read{0};
};

class ProcSource final : public RingSource
{
public:
    ProcSource(HSTREAM handle, int rate, int chans, DWORD flags, STREAMPROC* proc, void* user)
        : RingSource(rate, chans, flags, 1), m_handle(handle), m_proc(proc), m_user(user)
    {
        // Four bytes per sample covers the widest sample format that bytesPerSample reports.
        m_raw.resize(kChunk * static_cast<std::size_t>(chans) * 4);
        m_float.resize(kChunk * static_cast<std::size_t>(chans));
        // The thread starts last, after the buffers have been sized.
        m_thread = std::thread([this] { run(); });
    }
    ~ProcSource() override { close(); }

    // m_done is set after the thread has stopped, so finished turns true once the ring has
    // drained.
    void close() override
    {
        m_stop.store(true);
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id())
                m_thread.detach(); // freed from inside its own procedure
            else
                m_thread.join();
        }
        m_done.store(true, std::memory_order_release);
    }

private:
    static constexpr std::size_t kChunk = 256; // frames per procedure call

    void run()
    {
        // For 16-bit stereo this is 4 bytes, so each call asks the procedure for 1024 bytes.
        const int frameBytes = bytesPerSample(m_flags) * m_native.channels;
        while (!m_stop.load(std::memory_order_relaxed) && !m_done.load()) {
            bool produced = false;
            {
                std::lock_guard<std::mutex> lock(m_producer);
                const double ratio = static_cast<double>(m_out.sampleRate) / m_native.sampleRate;
                // The procedure is called only when the ring can take a whole resampled chunk plus
                // a margin of 4. For example, going from 22050 to 44100 Hz gives a ratio of 2, so
                // 516 free frames are needed.
                if (m_ring->writable() >= static_cast<std::size_t>(kChunk * ratio) + 4) {
                    const DWORD asked = static_cast<DWORD>(kChunk * frameBytes);
                    const DWORD r = m_proc(m_handle, m_raw.data(), asked, m_user);
                    // The END flag is removed from the returned count, and the count is capped at
                    // the size asked for; the division below drops any trailing partial frame.
                    const DWORD bytes = std::min<DWORD>(r & ~BASS_STREAMPROC_END, asked);
                    const std::size_t frames = bytes / static_cast<DWORD>(frameBytes);
                    toFloat(m_raw.data(), frames * m_native.channels, m_flags, m_float.data());
                    convertAndWrite(m_float.data(), frames);
                    if (r & BASS_STREAMPROC_END)
                        m_done.store(true, std::memory_order_release);
                    produced = frames > 0;
                }
            }
            // If the ring is full or the procedure returned nothing, the thread sleeps for 1 ms
            // before trying again.
            if (!produced)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    HSTREAM m_handle;
    STREAMPROC* m_proc;
    void* m_user;
    std::vector<unsigned char> m_raw;
    std::vector<float> m_float;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class PushSource final : public RingSource, public PushInput
{
public:
    PushSource(int rate, int chans, DWORD flags) : RingSource(rate, chans, flags, 4)
    {
        m_float.resize(kBlock * static_cast<std::size_t>(chans));
    }
    void close() override { m_done.store(true, std::memory_order_release); }

    // Returns 0xFFFFFFFF when the lock is busy or the ring could not take everything. Otherwise it
    // returns the ring's fill converted back to native bytes: for example, 4410 buffered frames
    // with 22050 Hz native and 44100 Hz output give 2205 frames, which is 8820 bytes for 16-bit
    // stereo.
    DWORD put(const void* data, DWORD bytes) noexcept override
    {
        const bool end = (bytes & BASS_STREAMPROC_END) != 0;
        bytes &= ~BASS_STREAMPROC_END;
        const int bps = bytesPerSample(m_flags);
        const std::size_t frameBytes = static_cast<std::size_t>(bps * m_native.channels);
        std::size_t frames = bytes / frameBytes;
        const auto* p = static_cast<const unsigned char*>(data);
        bool fitted = true;
        // try_lock: a concurrent setOutputFormat (control side, before the stream is mixed) is
        // the only other holder; never wait on the capture thread.
        std::unique_lock<std::mutex> lock(m_producer, std::try_to_lock);
        if (!lock.owns_lock())
            return 0xFFFFFFFFu;
        // With null data nothing is written, but an END flag still marks the end.
        while (frames > 0 && data) {
            const std::size_t n = std::min(frames, kBlock);
            toFloat(p, n * m_native.channels, m_flags, m_float.data());
            fitted = convertAndWrite(m_float.data(), n) && fitted;
            p += n * frameBytes;
            frames -= n;
        }
        // The end is marked even when some of this call's frames were dropped.
        if (end)
            m_done.store(true, std::memory_order_release);
        if (!fitted)
            return 0xFFFFFFFFu;
        const double ratio = static_cast<double>(m_native.sampleRate) / m_out.sampleRate;
        return static_cast<DWORD>(static_cast<double>(m_ring->readable()) * ratio) *
               static_cast<DWORD>(frameBytes);
    }

private:
    std::vector<float> m_float;
};

} // namespace

std::unique_ptr<DecodedSource> makeProcSource(HSTREAM handle, int rate, int chans,
                                              DWORD sampleFlags, STREAMPROC* proc, void* user)
{
    return std::make_unique<ProcSource>(handle, rate, chans, sampleFlags, proc, user);
}

// input points at the same object that the returned pointer owns, so it stays valid only as long
// as that source exists.
std::unique_ptr<DecodedSource> makePushSource(int rate, int chans, DWORD sampleFlags,
                                              PushInput*& input)
{
    auto s = std::make_unique<PushSource>(rate, chans, sampleFlags);
    input = s.get();
    return s;
}

} // namespace engine

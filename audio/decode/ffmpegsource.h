#pragma once

#include "decodedsource.h"
#include "ffmpeginput.h"
#include "ringbuffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVFrame;
struct SwrContext;

// A file or network stream decoded by FFmpeg on a worker thread of its own.
//
// The worker decodes a frame at a time, converts it to float in the output format with
// libswresample and writes it into the FrameRing; when the ring is full it sleeps until there is
// room again (or a control call or waitAvailable() wakes it). The device callback only copies out
// of the ring.
//
// Opening decodes the first block synchronously and puts it in the ring, so a channel can start
// playing at once instead of waiting for the worker to be scheduled; seek() does the same.
//
// Threads: the worker owns the decoder between control calls. seek(), setOutputFormat() and
// close() take the decoder over through m_mutex (the worker lets go after the frame it is on).
// seek() and setOutputFormat() also reset or replace the ring, which the consumer may be reading
// at that moment (a channel moved while it plays): they fence the consumer out first. The
// consumer's side of the fence is two atomic operations and never waits; while the fence is up
// read() returns 0 and finished() false, as for a source that has not decoded yet.
class FfmpegSource final : public DecodedSource
{
public:
    // Opens the input and decodes its first frame, so the native format is known and a broken
    // file fails here rather than silently on the worker.
    static std::unique_ptr<FfmpegSource> open(const std::string& url, bool network,
                                              const SourceOptions& options, int& error);
    ~FfmpegSource() override;

    Format nativeFormat() const override { return m_native; }
    void setOutputFormat(Format format) override;
    Format outputFormat() const override;

    std::size_t read(float* dst, std::size_t frames) noexcept override;
    std::size_t available() const noexcept override;
    bool finished() const noexcept override;
    std::int64_t framesRead() const noexcept override;
    std::size_t waitAvailable(std::size_t frames, int timeoutMs) override;

    std::int64_t lengthFrames() const override;
    bool seek(std::int64_t frame) override;

    std::int64_t fileSize() const override { return m_in->fileSize(); }
    std::int64_t fileDownloaded() const override { return m_in->bytesDownloaded(); }
    std::int64_t fileCurrent() const override { return m_in->bytesCurrent(); }

    void close() override;

private:
    explicit FfmpegSource(std::unique_ptr<FfmpegInput> input);
    bool start(const SourceOptions& options, int& error);

    // Worker side (m_mutex held; also the control side while it holds the decoder).
    void run();
    void prime(bool decodeMore);
    bool produce();
    void convert(const AVFrame* frame, std::int64_t skip, std::int64_t count);
    bool ensureResampler(const AVFrame* frame);
    void finishResampler();
    std::size_t pendingFrames() const { return m_pending.size() / m_out.channels - m_pendingAt; }
    void appendPending(std::size_t frames);
    void notifyProgress();

    // Control side: holds the decoder while the worker waits.
    class DecoderLock;
    // Control side: keeps the consumer out of the ring while it is reset or replaced.
    class ConsumerFence;
    // Consumer side of the fence: false while a control call holds it (then nothing is read).
    bool enterConsumer() const noexcept;
    void leaveConsumer() const noexcept;

    std::unique_ptr<FfmpegInput> m_in;
    bool m_network = false;
    AVFrame* m_frame = nullptr;
    bool m_frameWaiting = false; // m_frame holds a decoded frame not yet converted
    SwrContext* m_swr = nullptr;
    int m_swrInRate = 0, m_swrInFormat = -1, m_swrInChannels = 0;

    Format m_native;
    Format m_out;                                    // worker and control, under m_mutex
    std::atomic<int> m_outRate{0}, m_outChannels{0}; // for outputFormat() without the lock
    std::int64_t m_lengthNative = -1;
    bool m_lengthExact = false; // prescanned: the output stops there
    std::size_t m_ringFramesAtNative = 0;
    std::unique_ptr<FrameRing> m_ring; // replaced only by setOutputFormat()
    std::vector<float> m_pending;      // converted, not yet in the ring
    std::size_t m_pendingAt = 0;       // frames of m_pending already written
    std::int64_t m_discardUntil = -1;  // after a seek: native samples before it are dropped
    std::int64_t m_nextPosition = 0;   // native sample of the next frame
    std::chrono::milliseconds m_pollInterval{20};

    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<int> m_controlWaiting{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_producerDone{false};
    std::atomic<std::int64_t> m_framesRead{0};
    mutable std::atomic<int> m_consumers{0}; // consumer calls inside the ring right now
    std::atomic<bool> m_fenced{false};       // a control call is resetting the ring

    std::mutex m_progressMutex;
    std::condition_variable m_progress;
};

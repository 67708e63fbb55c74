#include "ffmpegsource.h"

#include "decodeerrors.h"

#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Frames decoded on the calling thread when a file opens or seeks: more than the engine asks to
// have buffered before it starts a channel (512 frames at the device rate), so that starting never
// waits for the worker thread to be scheduled.
constexpr std::size_t kPrimeFrames = 2048;

// Builds a resampler from one float-or-integer layout to interleaved float. Mono spreads to every
// output channel at full level and several channels fold to mono by averaging, the way a
// soundboard should play a mono jingle; other layouts use libswresample's own matrix.
SwrContext* makeResampler(AVChannelLayout& inLayout, int inFormat, int inRate, int outChannels,
                          int outRate)
{
    AVChannelLayout outLayout;
    std::memset(&outLayout, 0, sizeof outLayout);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &inLayout,
                            AVSampleFormat(inFormat), inRate, 0, nullptr) < 0) {
        av_channel_layout_uninit(&outLayout);
        return nullptr;
    }
    av_channel_layout_uninit(&outLayout);
    const int inChannels = inLayout.nb_channels;
    if (inChannels != outChannels && (inChannels == 1 || outChannels == 1)) {
        std::vector<double> matrix(std::size_t(inChannels) * outChannels,
                                   inChannels == 1 ? 1.0 : 1.0 / inChannels);
        swr_set_matrix(swr, matrix.data(), inChannels);
    }
    if (swr_init(swr) < 0)
        swr_free(&swr);
    return swr;
}

} // namespace

// The control side's hold on the decoder: the worker finishes the frame it is on and then waits
// until the holder lets go.
class FfmpegSource::DecoderLock
{
public:
    explicit DecoderLock(FfmpegSource& s) : m_source(s)
    {
        m_source.m_controlWaiting.fetch_add(1);
        m_source.m_wake.notify_all();
        m_lock = std::unique_lock<std::mutex>(m_source.m_mutex);
    }
    ~DecoderLock()
    {
        m_source.m_controlWaiting.fetch_sub(1);
        m_lock.unlock();
        m_source.m_wake.notify_all();
    }

private:
    FfmpegSource& m_source;
    std::unique_lock<std::mutex> m_lock;
};

// The control side's hold on the ring against the consumer: raised, it makes read(), available()
// and finished() stay out, and it waits for a consumer already inside to leave (at most one copy
// of a block). The consumer never waits for it.
class FfmpegSource::ConsumerFence
{
public:
    explicit ConsumerFence(FfmpegSource& s) : m_source(s)
    {
        m_source.m_fenced.store(true, std::memory_order_seq_cst);
        while (m_source.m_consumers.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    }
    ~ConsumerFence() { m_source.m_fenced.store(false, std::memory_order_seq_cst); }
    ConsumerFence(const ConsumerFence&) = delete;
    ConsumerFence& operator=(const ConsumerFence&) = delete;

private:
    FfmpegSource& m_source;
};

// Announcing first and checking the fence second (both sequentially consistent) means that a
// control call which saw no consumer is never overtaken by one that saw no fence.
bool FfmpegSource::enterConsumer() const noexcept
{
    m_consumers.fetch_add(1, std::memory_order_seq_cst);
    if (!m_fenced.load(std::memory_order_seq_cst))
        return true;
    m_consumers.fetch_sub(1, std::memory_order_release);
    return false;
}

void FfmpegSource::leaveConsumer() const noexcept
{
    m_consumers.fetch_sub(1, std::memory_order_release);
}

FfmpegSource::FfmpegSource(std::unique_ptr<FfmpegInput> input) : m_in(std::move(input)) {}

FfmpegSource::~FfmpegSource()
{
    close();
    swr_free(&m_swr);
    av_frame_free(&m_frame);
}

std::unique_ptr<FfmpegSource> FfmpegSource::open(const std::string& url, bool network,
                                                 const SourceOptions& options, int& error)
{
    FfmpegInput::Options inputOptions;
    inputOptions.network = network;
    inputOptions.timeoutMs = std::max(options.netTimeoutMs, 1);
    auto input = FfmpegInput::open(url, inputOptions, error);
    if (!input)
        return nullptr;
    std::unique_ptr<FfmpegSource> source(new FfmpegSource(std::move(input)));
    source->m_network = network;
    if (!source->start(options, error))
        return nullptr;
    return source;
}

bool FfmpegSource::start(const SourceOptions& options, int& error)
{
    m_frame = av_frame_alloc();
    if (!m_frame) {
        error = DecodeError::Memory;
        return false;
    }
    // The first frame tells the real format (containers without analysis report rate 0 for
    // MP3 and FLAC) and proves that the file decodes at all.
    int ret = m_in->nextFrame(m_frame);
    if (ret < 0 || m_frame->nb_samples <= 0) {
        error = DecodeError::FileForm;
        return false;
    }
    m_in->framePosition(m_frame); // fixes the origin of the time line
    if (options.prescan) {
        m_lengthNative = m_in->scanLengthSamples();
        m_lengthExact = m_lengthNative >= 0;
    }
    if (m_lengthNative < 0)
        m_lengthNative = m_in->estimatedLengthSamples();
    m_frameWaiting = true;

    m_native.sampleRate = m_frame->sample_rate;
    m_native.channels = m_frame->ch_layout.nb_channels;
    if (m_native.sampleRate <= 0 || m_native.channels <= 0) {
        error = DecodeError::FileForm;
        return false;
    }
    m_out = m_native;
    m_outRate = m_out.sampleRate;
    m_outChannels = m_out.channels;
    m_ringFramesAtNative = options.ringFrames > 0 ? std::size_t(options.ringFrames)
                                                  : std::size_t(m_native.sampleRate / 2);
    m_ring = std::make_unique<FrameRing>(m_ringFramesAtNative, m_out.channels);
    if (!ensureResampler(m_frame)) {
        error = DecodeError::Codec;
        return false;
    }
    // Sleep about a quarter of the ring's duration when it is full; faster-than-real-time
    // outputs wake the worker through waitAvailable().
    m_pollInterval = std::chrono::milliseconds(
        std::clamp<long>(long(m_ringFramesAtNative * 250 / m_native.sampleRate), 2, 150));
    // A network stream only hands over the frame it already has: the next read may wait on the
    // server, and that is the worker's business.
    prime(!m_network);
    m_worker = std::thread([this] { run(); });
    return true;
}

bool FfmpegSource::ensureResampler(const AVFrame* frame)
{
    const int channels = frame->ch_layout.nb_channels;
    if (m_swr && frame->sample_rate == m_swrInRate && frame->format == m_swrInFormat &&
        channels == m_swrInChannels)
        return true;
    swr_free(&m_swr);
    AVChannelLayout layout;
    std::memset(&layout, 0, sizeof layout);
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, channels);
    else
        av_channel_layout_copy(&layout, &frame->ch_layout);
    m_swr =
        makeResampler(layout, frame->format, frame->sample_rate, m_out.channels, m_out.sampleRate);
    av_channel_layout_uninit(&layout);
    m_swrInRate = frame->sample_rate;
    m_swrInFormat = frame->format;
    m_swrInChannels = channels;
    return m_swr != nullptr;
}

void FfmpegSource::appendPending(std::size_t frames)
{
    m_pending.resize(m_pending.size() + frames * m_out.channels);
}

// Converts `count` samples of `frame` from its `skip`-th on and appends them to m_pending.
void FfmpegSource::convert(const AVFrame* frame, std::int64_t skip, std::int64_t count)
{
    if (!ensureResampler(frame))
        return;
    const int samples = int(count);
    const uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame->format));
    const int channels = frame->ch_layout.nb_channels;
    if (av_sample_fmt_is_planar(AVSampleFormat(frame->format))) {
        for (int c = 0; c < channels && c < AV_NUM_DATA_POINTERS; ++c)
            planes[c] = frame->extended_data[c] + skip * bytes;
    } else {
        planes[0] = frame->extended_data[0] + skip * bytes * channels;
    }
    // Drop what was already written so the buffer does not grow.
    if (m_pendingAt > 0) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + m_pendingAt * m_out.channels);
        m_pendingAt = 0;
    }
    const int room = swr_get_out_samples(m_swr, samples);
    const std::size_t before = m_pending.size();
    appendPending(std::size_t(std::max(room, 0)));
    auto* out = reinterpret_cast<uint8_t*>(m_pending.data() + before);
    const int made = swr_convert(m_swr, &out, room, planes, samples);
    m_pending.resize(before + std::size_t(std::max(made, 0)) * m_out.channels);
}

void FfmpegSource::finishResampler()
{
    if (!m_swr)
        return;
    const int room = swr_get_out_samples(m_swr, 0);
    if (room <= 0)
        return;
    const std::size_t before = m_pending.size();
    appendPending(std::size_t(room));
    auto* out = reinterpret_cast<uint8_t*>(m_pending.data() + before);
    const int made = swr_convert(m_swr, &out, room, nullptr, 0);
    m_pending.resize(before + std::size_t(std::max(made, 0)) * m_out.channels);
}

// Decodes and converts one frame. False at the end of the stream.
bool FfmpegSource::produce()
{
    if (!m_frameWaiting && m_in->nextFrame(m_frame) < 0) {
        finishResampler();
        return false;
    }
    m_frameWaiting = false;
    std::int64_t position = m_in->framePosition(m_frame);
    if (position == FfmpegInput::kNoPosition)
        position = m_nextPosition;
    m_nextPosition = position + m_frame->nb_samples;
    // An exact length also ends the audio: encoder padding that the container does not trim
    // (AAC in MP4, AC-3) is not played.
    int samples = m_frame->nb_samples;
    if (m_lengthExact)
        samples = int(std::clamp<std::int64_t>(m_lengthNative - position, 0, samples));
    std::int64_t skip = 0;
    if (m_discardUntil >= 0) {
        skip = std::clamp<std::int64_t>(m_discardUntil - position, 0, m_frame->nb_samples);
        if (skip < m_frame->nb_samples)
            m_discardUntil = -1;
    }
    if (skip < samples)
        convert(m_frame, skip, samples - skip);
    return true;
}

// Decodes up to kPrimeFrames (or only the frame already decoded) and writes them into the ring.
// The worker is not running or waits for the caller, who holds the decoder.
void FfmpegSource::prime(bool decodeMore)
{
    while (pendingFrames() < kPrimeFrames && (decodeMore || m_frameWaiting)) {
        if (!produce())
            break; // the end: the worker reports it
    }
    if (pendingFrames() > 0)
        m_pendingAt +=
            m_ring->write(m_pending.data() + m_pendingAt * m_out.channels, pendingFrames());
}

void FfmpegSource::notifyProgress()
{
    {
        std::lock_guard<std::mutex> lock(m_progressMutex);
    }
    m_progress.notify_all();
}

void FfmpegSource::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop.load()) {
        if (m_controlWaiting.load() > 0) {
            m_wake.wait(lock, [this] { return m_controlWaiting.load() == 0 || m_stop.load(); });
            continue;
        }
        if (pendingFrames() > 0) {
            const std::size_t written =
                m_ring->write(m_pending.data() + m_pendingAt * m_out.channels, pendingFrames());
            m_pendingAt += written;
            if (written > 0)
                notifyProgress();
            if (pendingFrames() > 0)
                m_wake.wait_for(lock, m_pollInterval);
            continue;
        }
        if (m_producerDone.load()) {
            m_wake.wait(lock); // until a seek or close
            continue;
        }
        if (!produce() && pendingFrames() == 0) {
            m_producerDone.store(true, std::memory_order_release);
            notifyProgress();
        }
    }
}

std::size_t FfmpegSource::read(float* dst, std::size_t frames) noexcept
{
    if (m_closed.load(std::memory_order_acquire) || !enterConsumer())
        return 0;
    const std::size_t n = m_ring->read(dst, frames);
    m_framesRead.fetch_add(std::int64_t(n), std::memory_order_relaxed);
    leaveConsumer();
    return n;
}

std::size_t FfmpegSource::available() const noexcept
{
    if (m_closed.load(std::memory_order_acquire) || !enterConsumer())
        return 0;
    const std::size_t n = m_ring->readable();
    leaveConsumer();
    return n;
}

bool FfmpegSource::finished() const noexcept
{
    if (m_closed.load(std::memory_order_acquire))
        return true;
    if (!enterConsumer())
        return false; // being moved: more is coming
    const bool done = m_producerDone.load(std::memory_order_acquire) && m_ring->readable() == 0;
    leaveConsumer();
    return done;
}

std::int64_t FfmpegSource::framesRead() const noexcept
{
    return m_framesRead.load(std::memory_order_relaxed);
}

std::size_t FfmpegSource::waitAvailable(std::size_t frames, int timeoutMs)
{
    if (m_closed.load())
        return 0;
    if (enterConsumer()) {
        frames = std::min(frames, m_ring->capacity());
        leaveConsumer();
    }
    m_wake.notify_all(); // the worker may be sleeping on a full ring that was just drained
    if (available() >= frames)
        return available();
    std::unique_lock<std::mutex> lock(m_progressMutex);
    m_progress.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), [&] {
        return available() >= frames || m_producerDone.load() || m_closed.load();
    });
    return available();
}

DecodedSource::Format FfmpegSource::outputFormat() const
{
    return Format{m_outRate.load(), m_outChannels.load()};
}

std::int64_t FfmpegSource::lengthFrames() const
{
    if (m_lengthNative < 0)
        return -1;
    const int outRate = m_outRate.load();
    if (outRate == m_native.sampleRate)
        return m_lengthNative;
    return av_rescale(m_lengthNative, outRate, m_native.sampleRate);
}

void FfmpegSource::setOutputFormat(Format format)
{
    if (format.sampleRate <= 0 || format.channels <= 0 || m_closed.load())
        return;
    DecoderLock hold(*this);
    if (format.sampleRate == m_out.sampleRate && format.channels == m_out.channels)
        return;
    ConsumerFence fence(*this);
    // Whatever is buffered moves over to the new format, so that a stream that cannot seek
    // (a radio) loses nothing.
    std::vector<float> buffered((m_ring->readable() + pendingFrames()) * m_out.channels);
    const std::size_t inRing =
        buffered.empty() ? 0 : m_ring->read(buffered.data(), m_ring->readable());
    std::copy(m_pending.begin() + m_pendingAt * m_out.channels, m_pending.end(),
              buffered.begin() + inRing * m_out.channels);
    const std::size_t bufferedFrames = buffered.size() / m_out.channels;

    const Format old = m_out;
    m_out = format;
    m_pending.clear();
    m_pendingAt = 0;
    if (bufferedFrames > 0) {
        AVChannelLayout layout;
        std::memset(&layout, 0, sizeof layout);
        av_channel_layout_default(&layout, old.channels);
        SwrContext* swr = makeResampler(layout, AV_SAMPLE_FMT_FLT, old.sampleRate, format.channels,
                                        format.sampleRate);
        av_channel_layout_uninit(&layout);
        if (swr) {
            const int room = swr_get_out_samples(swr, int(bufferedFrames)) + 64;
            m_pending.resize(std::size_t(room) * format.channels);
            auto* out = reinterpret_cast<uint8_t*>(m_pending.data());
            const auto* in = reinterpret_cast<const uint8_t*>(buffered.data());
            int made = swr_convert(swr, &out, room, &in, int(bufferedFrames));
            made = std::max(made, 0);
            // Keep the converter's tail only at the very end of the stream; mid-stream the
            // new resampler carries on from the next decoded frame.
            m_pending.resize(std::size_t(made) * format.channels);
            swr_free(&swr);
        }
    }
    swr_free(&m_swr); // rebuilt for the new output on the next frame
    m_swrInRate = 0;
    const std::size_t ringFrames = std::size_t(
        av_rescale(std::int64_t(m_ringFramesAtNative), format.sampleRate, m_native.sampleRate));
    m_ring = std::make_unique<FrameRing>(std::max<std::size_t>(ringFrames, 64), format.channels);
    m_outRate = format.sampleRate;
    m_outChannels = format.channels;
}

bool FfmpegSource::seek(std::int64_t frame)
{
    if (frame < 0 || m_closed.load() || !m_in->seekable())
        return false;
    const std::int64_t length = lengthFrames();
    if (length >= 0 && frame > length)
        return false;
    DecoderLock hold(*this);
    const std::int64_t target = av_rescale(frame, m_native.sampleRate, m_out.sampleRate);
    if (!m_in->seekBefore(target))
        return false;
    m_discardUntil = target;
    m_nextPosition = target;
    m_frameWaiting = false;
    m_pending.clear();
    m_pendingAt = 0;
    swr_free(&m_swr); // a fresh resampler: no tail of the old position leaks in
    m_swrInRate = 0;
    {
        ConsumerFence fence(*this);
        m_ring->clear();
        m_framesRead.store(0, std::memory_order_relaxed);
        m_producerDone.store(false, std::memory_order_release);
    }
    prime(!m_network);
    return true;
}

void FfmpegSource::close()
{
    if (m_closed.exchange(true))
        return;
    m_stop.store(true);
    m_in->requestStop(); // a read blocked on a stalled server returns now
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    notifyProgress();
}

std::unique_ptr<DecodedSource> openFileSource(const std::string& path, const SourceOptions& options,
                                              int& error)
{
    return FfmpegSource::open(path, false, options, error);
}

std::unique_ptr<DecodedSource> openUrlSource(const std::string& url, const SourceOptions& options,
                                             int& error)
{
    static const char* const schemes[] = {"http://", "https://", "ftp://",
                                          "mms://",  "mmsh://",  "mmst://"};
    const bool known = std::any_of(std::begin(schemes), std::end(schemes), [&](const char* s) {
        return url.compare(0, std::strlen(s), s) == 0;
    });
    if (!known) {
        error = DecodeError::FileOpen;
        return nullptr;
    }
    return FfmpegSource::open(url, true, options, error);
}

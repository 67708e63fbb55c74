#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;

// One opened FFmpeg input: the demuxer, the chosen audio stream and its decoder.
//
// Not thread-safe: the source that owns it serialises every call (the worker decodes, control
// calls seek). Only `requestStop()` may be called from any thread at any time: it makes a blocked
// read or connect return at once through the interrupt callback.
class FfmpegInput
{
public:
    struct Options
    {
        bool network = false;
        int timeoutMs = 5000; // connect/read limit of a network input
    };

    ~FfmpegInput();

    // Opens, picks the audio stream and opens its decoder. nullptr and a layer error code on
    // failure.
    static std::unique_ptr<FfmpegInput> open(const std::string& url, const Options& options,
                                             int& error);

    // Decodes the next frame of the audio stream into `frame` (which it unrefs first). 0 on
    // success, AVERROR_EOF at the end; a damaged packet is skipped, a read error or a network
    // time-out ends the stream.
    int nextFrame(AVFrame* frame);

    // Exact length by reading every packet of the stream: the sum of the packet durations minus
    // the samples the container marks for skipping (encoder delay and padding, as an MP3's LAME
    // tag or an Opus pre-skip gives them). PCM needs no scan: its header and the file size tell.
    // Local files only; the input itself does not move. -1 when it cannot tell.
    std::int64_t scanLengthSamples();
    // The container's own idea of the length, in samples; -1 when it has none.
    std::int64_t estimatedLengthSamples() const;

    // Moves so that the next frame out of nextFrame() starts at or before `sample`, with enough
    // lead for the decoder to settle. False when the input cannot seek.
    bool seekBefore(std::int64_t sample);
    bool seekable() const;

    // Sample position (from the start of the audio, after any gapless skip) of a decoded frame,
    // or kNoPosition when the frame carries no time stamp. The first frame after opening fixes
    // the origin; frames before it (an Opus pre-skip decoded after a seek) are negative.
    static constexpr std::int64_t kNoPosition = INT64_MIN;
    std::int64_t framePosition(const AVFrame* frame);

    int sampleRate() const;
    AVCodecContext* decoder() const { return m_dec; }

    std::int64_t fileSize() const;        // -1 when unknown (endless stream)
    std::int64_t bytesDownloaded() const; // local file: its size
    std::int64_t bytesCurrent() const;

    void requestStop() noexcept { m_stop.store(true, std::memory_order_release); }

private:
    FfmpegInput() = default;
    int openInput(const std::string& url, int& error);
    int readPacket(AVPacket* packet);
    void armDeadline();
    static int interruptCallback(void* opaque);
    static int ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                      AVDictionary** options);
    void addNetworkOptions(AVDictionary** dict, const char* url) const;

    Options m_options;
    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_dec = nullptr;
    AVStream* m_stream = nullptr;
    AVPacket* m_packet = nullptr;
    int m_streamIndex = -1;
    bool m_draining = false;
    std::int64_t m_originPts = INT64_MIN; // stream time base
    std::int64_t m_localSize = -1;
    std::int64_t m_dataStart = 0; // byte offset of the first packet
    int (*m_defaultIoOpen)(AVFormatContext*, AVIOContext**, const char*, int,
                           AVDictionary**) = nullptr;

    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_deadlineUs{0}; // av_gettime_relative() limit, 0: none
    std::atomic<bool> m_timedOut{false};
    // Byte positions published for the control side (written by whoever reads).
    std::atomic<std::int64_t> m_bytesCurrent{0};
    std::atomic<std::int64_t> m_bytesDownloaded{0};
    std::atomic<std::int64_t> m_remoteSize{-1};
};

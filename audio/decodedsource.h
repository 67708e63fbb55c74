#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The seam between the decoder side and the real-time side of the audio layer.
//
// A DecodedSource delivers interleaved 32-bit float frames. Whatever produces them (an FFmpeg
// decoder, a network stream, a stream procedure, pushed data) runs on a worker thread of its own
// and fills a single-producer/single-consumer ring buffer; read() only copies out of that ring, so
// the mixer may call it on the device callback thread.
//
// Threads: read(), available(), finished() and framesRead() are real-time safe and are called by
// one consumer at a time (the mixer or BASS_ChannelGetData). Everything else is called from
// control threads (the GUI thread, a test), never from the device callback.
class DecodedSource
{
public:
    struct Format
    {
        int sampleRate = 0;
        int channels = 0;
    };

    virtual ~DecodedSource() = default;

    // The source's own format, known once it is open.
    virtual Format nativeFormat() const = 0;

    // The format read() delivers. Defaults to the native format; a mixer sets its own rate and
    // channel count before the first read, and the worker converts (libswresample). Changing it
    // discards what is buffered.
    virtual void setOutputFormat(Format format) = 0;
    virtual Format outputFormat() const = 0;

    // Real-time side. Copies up to `frames` frames into dst and returns how many it copied. Never
    // blocks, never allocates.
    virtual std::size_t read(float* dst, std::size_t frames) noexcept = 0;
    virtual std::size_t available() const noexcept = 0;
    // True once the producer has delivered its last frame and the ring is empty.
    virtual bool finished() const noexcept = 0;
    // Frames handed out by read() since the start or the last seek, in the output format.
    virtual std::int64_t framesRead() const noexcept = 0;

    // Control side. Waits until `frames` frames are buffered, the source has finished, or the
    // time limit passes; returns available(). Outputs that run faster than real time use it so
    // that their result does not depend on how fast the decoder happens to be.
    virtual std::size_t waitAvailable(std::size_t frames, int timeoutMs) = 0;

    // Length in frames of the output format; -1 when unknown (endless network stream).
    virtual std::int64_t lengthFrames() const = 0;

    // Moves to a frame of the output format. False when the source cannot seek there. A file
    // source may be moved while its consumer reads (a playing channel set to a new position):
    // each read() then hands out frames of either the old or the new position, never a mix, and
    // the new position's first block is ready when seek() returns.
    virtual bool seek(std::int64_t frame) = 0;

    // Byte positions of the file or download behind the source, for the file-position queries:
    // the size of the file or download (-1 unknown), how much has been downloaded, and where
    // the decoder is reading now. A local file reports its size as downloaded.
    virtual std::int64_t fileSize() const = 0;
    virtual std::int64_t fileDownloaded() const = 0;
    virtual std::int64_t fileCurrent() const = 0;

    // Stops the worker and releases the file or connection; read() then returns 0 and
    // finished() true. Called when the channel is freed; the destructor calls it too.
    virtual void close() = 0;
};

// Opening sources. Each returns nullptr on failure and puts the audio layer's error code in
// `error` (2 file open, 41 unsupported format, 44 codec, 40 timeout, 32 no network, ...).
struct SourceOptions
{
    bool prescan = false;     // exact length by scanning the whole file before the first read
    int netTimeoutMs = 5000;  // connect/read limit of a network stream
    int ringFrames = 0;       // 0: the layer's default (about 0.5 s at the native rate)
};

std::unique_ptr<DecodedSource> openFileSource(const std::string& path,
                                              const SourceOptions& options, int& error);
std::unique_ptr<DecodedSource> openUrlSource(const std::string& url, const SourceOptions& options,
                                             int& error);

#include "ffmpeginput.h"

#include "decodeerrors.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace {

// Debian's bundle of the system's trusted certificate authorities.
constexpr const char* kSystemCaFile = "/etc/ssl/certs/ca-certificates.crt";

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool fileExists(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0;
}

// A local file named .wav whose header says RIFF/RF64 WAVE. Such a file needs no format probing,
// and the codec probe that libavformat runs on 16-bit PCM by default (it buffers and re-probes up
// to `probesize` of packets, 5 MB unless told otherwise, to find compressed audio hidden in PCM)
// costs about 5 ms per open. The wav demuxer already checks the start of the data for S/PDIF
// bursts by itself while reading the header, so the file loses nothing when that probe is cut
// to one packet.
bool isPlainWav(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".wav")
        return false;
    char head[12] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    const bool full = std::fread(head, 1, sizeof head, f) == sizeof head;
    std::fclose(f);
    return full &&
           (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0 ||
            std::memcmp(head, "BW64", 4) == 0) &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

} // namespace

FfmpegInput::~FfmpegInput()
{
    requestStop();
    av_packet_free(&m_packet);
    avcodec_free_context(&m_dec);
    avformat_close_input(&m_fmt);
}

int FfmpegInput::interruptCallback(void* opaque)
{
    auto* self = static_cast<FfmpegInput*>(opaque);
    if (self->m_stop.load(std::memory_order_acquire))
        return 1;
    const std::int64_t deadline = self->m_deadlineUs.load(std::memory_order_relaxed);
    if (deadline != 0 && av_gettime_relative() > deadline) {
        self->m_timedOut.store(true, std::memory_order_relaxed);
        return 1;
    }
    return 0;
}

void FfmpegInput::armDeadline()
{
    if (m_options.network)
        m_deadlineUs.store(av_gettime_relative() + std::int64_t(m_options.timeoutMs) * 1000,
                           std::memory_order_relaxed);
}

// Options every network connection of the input gets, including the ones a demuxer opens by
// itself (HLS playlists and segments). FFmpeg does not check a server's certificate unless told.
void FfmpegInput::addNetworkOptions(AVDictionary** dict, const char* url) const
{
    const std::int64_t timeoutUs = std::int64_t(m_options.timeoutMs) * 1000;
    av_dict_set_int(dict, "rw_timeout", timeoutUs, 0);
    if (startsWith(url, "http") || startsWith(url, "tls") || startsWith(url, "ftp") ||
        startsWith(url, "mms"))
        av_dict_set_int(dict, "timeout", timeoutUs, 0);
    if (startsWith(url, "http")) {
        av_dict_set(dict, "tcp_nodelay", "1", 0);
        av_dict_set(dict, "user_agent", "ZarpoVavizidez", 0);
    }
    if (startsWith(url, "https") || startsWith(url, "tls")) {
        av_dict_set(dict, "tls_verify", "1", 0);
        if (fileExists(kSystemCaFile))
            av_dict_set(dict, "ca_file", kSystemCaFile, 0);
    }
}

int FfmpegInput::ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                        AVDictionary** options)
{
    auto* self = static_cast<FfmpegInput*>(s->opaque);
    AVDictionary* local = nullptr;
    AVDictionary** dict = options ? options : &local;
    self->addNetworkOptions(dict, url);
    const int ret = self->m_defaultIoOpen(s, pb, url, flags, dict);
    av_dict_free(&local);
    return ret;
}

int FfmpegInput::openInput(const std::string& url, int& error)
{
    m_fmt = avformat_alloc_context();
    if (!m_fmt) {
        error = DecodeError::Memory;
        return AVERROR(ENOMEM);
    }
    m_fmt->interrupt_callback.callback = &FfmpegInput::interruptCallback;
    m_fmt->interrupt_callback.opaque = this;
    // Bounded probing: a WAV or MP3 header tells all we need; reading megabytes of PCM to
    // "analyse" it costs milliseconds per open for nothing.
    m_fmt->probesize = 256 * 1024;
    m_fmt->max_analyze_duration = AV_TIME_BASE / 2;
    const AVInputFormat* format = nullptr;
    if (!m_options.network && isPlainWav(url)) {
        format = av_find_input_format("wav");
        m_fmt->max_probe_packets = 1;
    }
    AVDictionary* options = nullptr;
    if (m_options.network) {
        m_fmt->opaque = this;
        m_defaultIoOpen = m_fmt->io_open;
        m_fmt->io_open = &FfmpegInput::ioOpen;
        addNetworkOptions(&options, url.c_str());
    }
    armDeadline();
    int ret = avformat_open_input(&m_fmt, url.c_str(), format, &options);
    av_dict_free(&options);
    if (ret < 0) { // avformat_open_input frees the context on failure
        error = m_options.network ? DecodeError::fromUrlOpen(ret, m_timedOut.load())
                                  : DecodeError::fromFileOpen(ret);
        return ret;
    }
    return 0;
}

std::unique_ptr<FfmpegInput> FfmpegInput::open(const std::string& url, const Options& options,
                                               int& error)
{
    error = DecodeError::Ok;
    std::unique_ptr<FfmpegInput> in(new FfmpegInput);
    in->m_options = options;
    if (url.empty()) {
        error = DecodeError::FileOpen;
        return nullptr;
    }
    if (!options.network) {
        struct stat st;
        if (::stat(url.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
            error = DecodeError::FileOpen;
            return nullptr;
        }
        if (st.st_size == 0) {
            error = DecodeError::FileForm;
            return nullptr;
        }
        in->m_localSize = st.st_size;
    }

    if (options.network && startsWith(url.c_str(), "mms://")) {
        // FFmpeg names the two MMS transports separately: try HTTP tunnelling first, then TCP.
        const std::string rest = url.substr(6);
        if (in->openInput("mmsh://" + rest, error) < 0) {
            if (error == DecodeError::Timeout)
                return nullptr;
            in->m_timedOut = false;
            if (in->openInput("mmst://" + rest, error) < 0)
                return nullptr;
        }
    } else if (in->openInput(url, error) < 0) {
        return nullptr;
    }
    AVFormatContext* fmt = in->m_fmt;

    if (options.network && fmt->pb) {
        // A web page instead of audio: FFmpeg might still find something to play in it.
        std::uint8_t* mime = nullptr;
        if (av_opt_get(fmt->pb, "mime_type", AV_OPT_SEARCH_CHILDREN, &mime) >= 0 && mime) {
            const bool html = std::strstr(reinterpret_cast<char*>(mime), "text/html") != nullptr;
            av_free(mime);
            if (html) {
                error = DecodeError::FileForm;
                return nullptr;
            }
        }
    }

    // Local files need no stream analysis: the decoder learns the format from the first frame,
    // which open() decodes anyway. Network containers (MPEG-TS in HLS) may only reveal their
    // streams by analysis.
    bool analysed = false;
    if (options.network) {
        if (avformat_find_stream_info(fmt, nullptr) < 0 && in->m_timedOut) {
            error = DecodeError::Timeout;
            return nullptr;
        }
        analysed = true;
    }
    const AVCodec* codec = nullptr;
    int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND && !analysed) {
        avformat_find_stream_info(fmt, nullptr);
        index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    }
    if (index < 0) {
        error = index == AVERROR_DECODER_NOT_FOUND ? DecodeError::Codec : DecodeError::FileForm;
        return nullptr;
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    in->m_streamIndex = index;
    in->m_stream = fmt->streams[index];

    in->m_dec = avcodec_alloc_context3(codec);
    in->m_packet = av_packet_alloc();
    if (!in->m_dec || !in->m_packet) {
        error = DecodeError::Memory;
        return nullptr;
    }
    if (avcodec_parameters_to_context(in->m_dec, in->m_stream->codecpar) < 0) {
        error = DecodeError::Codec;
        return nullptr;
    }
    in->m_dec->pkt_timebase = in->m_stream->time_base;
    in->m_dec->request_sample_fmt = AV_SAMPLE_FMT_FLT;
    if (avcodec_open2(in->m_dec, codec, nullptr) < 0) {
        error = DecodeError::Codec;
        return nullptr;
    }
    in->m_dataStart = fmt->pb ? avio_tell(fmt->pb) : 0;
    if (fmt->pb) {
        const std::int64_t size = avio_size(fmt->pb);
        in->m_remoteSize = options.network && size > 0 ? size : -1;
    }
    return in;
}

int FfmpegInput::readPacket(AVPacket* packet)
{
    armDeadline();
    const int ret = av_read_frame(m_fmt, packet);
    if (m_fmt->pb) {
        m_bytesCurrent.store(avio_tell(m_fmt->pb), std::memory_order_relaxed);
        if (m_options.network)
            m_bytesDownloaded.store(m_fmt->pb->pos, std::memory_order_relaxed);
    }
    return ret;
}

int FfmpegInput::nextFrame(AVFrame* frame)
{
    av_frame_unref(frame);
    for (;;) {
        int ret = avcodec_receive_frame(m_dec, frame);
        if (ret == 0)
            return 0;
        if (ret == AVERROR_EOF)
            return AVERROR_EOF;
        if (ret != AVERROR(EAGAIN))
            return ret;
        if (m_draining)
            return AVERROR_EOF;
        ret = readPacket(m_packet);
        if (ret < 0) {
            // End of file, a read error or a stalled server: let the decoder give out what it
            // still holds, then report the end.
            avcodec_send_packet(m_dec, nullptr);
            m_draining = true;
            continue;
        }
        if (m_packet->stream_index == m_streamIndex)
            avcodec_send_packet(m_dec, m_packet); // a damaged packet is simply skipped
        av_packet_unref(m_packet);
    }
}

std::int64_t FfmpegInput::scanLengthSamples()
{
    const int rate = sampleRate();
    if (rate <= 0 || m_options.network || m_localSize <= 0)
        return -1;
    const AVCodecParameters* par = m_stream->codecpar;
    if (par->block_align > 0 && av_get_exact_bits_per_sample(par->codec_id) > 0 &&
        m_localSize > m_dataStart) {
        // PCM: the header is exact unless the file was cut short; never read the whole file.
        const std::int64_t present = (m_localSize - m_dataStart) / par->block_align;
        const std::int64_t header = estimatedLengthSamples();
        return header >= 0 ? std::min(header, present) : present;
    }
    if (std::strcmp(m_fmt->iformat->name, "ogg") == 0 && m_stream->duration > 0 &&
        m_stream->duration != AV_NOPTS_VALUE) {
        // Ogg's last granule position is exact; its packet durations are not. An Opus pre-skip
        // counts in the granule but is never played.
        return av_rescale_q(m_stream->duration, m_stream->time_base, AVRational{1, rate}) -
               av_rescale(par->initial_padding, rate,
                          par->sample_rate > 0 ? par->sample_rate : rate);
    }
    // Everything else: read every packet with a second demuxer, so the one that plays stays
    // where it is (rewinding would lose the start skip of some demuxers).
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt)
        return -1;
    fmt->interrupt_callback.callback = &FfmpegInput::interruptCallback;
    fmt->interrupt_callback.opaque = this;
    if (avformat_open_input(&fmt, m_fmt->url, m_fmt->iformat, nullptr) < 0)
        return -1;
    std::int64_t length = -1;
    if (m_streamIndex < int(fmt->nb_streams)) {
        const AVRational tb = fmt->streams[m_streamIndex]->time_base;
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            fmt->streams[i]->discard = int(i) == m_streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        const std::int64_t frameDuration =
            m_dec->frame_size > 0 ? av_rescale_q(m_dec->frame_size, AVRational{1, rate}, tb) : 0;
        std::int64_t duration = 0;
        std::int64_t skipped = 0;
        bool complete = true;
        AVPacket* packet = av_packet_alloc();
        while (packet && av_read_frame(fmt, packet) >= 0) {
            if (packet->stream_index == m_streamIndex) {
                if (packet->duration > 0)
                    duration += packet->duration;
                else if (frameDuration > 0)
                    duration += frameDuration; // raw AAC and AC-3: one codec frame per packet
                else
                    complete = false;
                std::size_t size = 0;
                const std::uint8_t* skip =
                    av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                if (skip && size >= 8)
                    skipped += std::int64_t(AV_RL32(skip)) + std::int64_t(AV_RL32(skip + 4));
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        if (complete && !m_stop.load())
            length = std::max<std::int64_t>(0, av_rescale_q(duration, tb, AVRational{1, rate}) -
                                                   skipped);
    }
    avformat_close_input(&fmt);
    return length;
}

std::int64_t FfmpegInput::estimatedLengthSamples() const
{
    const int rate = sampleRate();
    if (rate <= 0)
        return -1;
    if (m_stream->duration > 0 && m_stream->duration != AV_NOPTS_VALUE)
        return av_rescale_q(m_stream->duration, m_stream->time_base, AVRational{1, rate});
    if (m_fmt->duration > 0 && m_fmt->duration != AV_NOPTS_VALUE)
        return av_rescale(m_fmt->duration, rate, AV_TIME_BASE);
    // A constant-rate stream without an index or header (a plain MP3): size over bit rate.
    const std::int64_t size = fileSize();
    const std::int64_t bitRate = m_dec->bit_rate > 0 ? m_dec->bit_rate : m_fmt->bit_rate;
    if (size > m_dataStart && bitRate > 0)
        return av_rescale(size - m_dataStart, std::int64_t(8) * rate, bitRate);
    return -1;
}

bool FfmpegInput::seekable() const
{
    return m_fmt->pb ? (m_fmt->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0
                     : (m_fmt->ctx_flags & AVFMTCTX_UNSEEKABLE) == 0 && m_options.network;
}

bool FfmpegInput::seekBefore(std::int64_t sample)
{
    const int rate = sampleRate();
    if (rate <= 0 || !seekable())
        return false;
    const AVCodecParameters* par = m_stream->codecpar;
    // Lossy decoders need a little audio before the target to rebuild their state (an MP3 bit
    // reservoir, Opus pre-roll); PCM starts exactly where it is put.
    std::int64_t lead = 0;
    if (av_get_exact_bits_per_sample(par->codec_id) == 0)
        lead = std::max<std::int64_t>(par->seek_preroll, 2 * std::max(m_dec->frame_size, 1152));
    const std::int64_t origin = m_originPts == INT64_MIN ? 0 : m_originPts;
    std::int64_t ts = origin + av_rescale_q(std::max<std::int64_t>(0, sample - lead),
                                            AVRational{1, rate}, m_stream->time_base);
    if (sample - lead <= 0)
        ts = m_stream->start_time == AV_NOPTS_VALUE ? 0 : std::min(ts, m_stream->start_time);
    armDeadline();
    if (av_seek_frame(m_fmt, m_streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m_dec);
    m_draining = false;
    return true;
}

std::int64_t FfmpegInput::framePosition(const AVFrame* frame)
{
    std::int64_t ts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        return kNoPosition;
    if (m_originPts == INT64_MIN)
        m_originPts = ts;
    return av_rescale_q(ts - m_originPts, m_stream->time_base, AVRational{1, sampleRate()});
}

int FfmpegInput::sampleRate() const
{
    return m_dec && m_dec->sample_rate > 0 ? m_dec->sample_rate : m_stream->codecpar->sample_rate;
}

std::int64_t FfmpegInput::fileSize() const
{
    return m_options.network ? m_remoteSize.load(std::memory_order_relaxed) : m_localSize;
}

std::int64_t FfmpegInput::bytesDownloaded() const
{
    return m_options.network ? m_bytesDownloaded.load(std::memory_order_relaxed) : m_localSize;
}

std::int64_t FfmpegInput::bytesCurrent() const
{
    return m_bytesCurrent.load(std::memory_order_relaxed);
}

/*
 * Opens a file with libavformat, picks the best audio stream and its decoder, then reads packets
 * and feeds only those of that stream to the decoder until a frame with samples comes out. That
 * frame's sample rate, channel count and sample count fill the result. When opening, finding a
 * stream, setting up the decoder or reading fails, ok stays false and the counts stay zero. The
 * frame, packet, decoder and format context are freed on every path that gets past opening the
 * file.
 */
#include "ffmpegbaseline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace FfmpegBaseline {

Result openAndDecodeFirst(const std::string& path)
{
    Result result;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return result;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* ctx = index >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) >= 0 &&
        avcodec_open2(ctx, codec, nullptr) >= 0) {
        bool done = false;
        while (!done && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == index && avcodec_send_packet(ctx, pkt) >= 0) {
                // One packet can yield no frame or several, so frames are drained until one
                // carries samples; each frame is unreferenced before the loop goes on or stops.
                while (avcodec_receive_frame(ctx, frame) >= 0) {
                    if (frame->nb_samples > 0) {
                        result.ok = true;
                        result.sampleRate = frame->sample_rate;
                        result.channels = frame->ch_layout.nb_channels;
                        result.samples = frame->nb_samples;
                        done = true;
                    }
                    av_frame_unref(frame);
                    if (done)
                        break;
                }
            }
            // Packets of every stream are unreferenced here, so the read loop reuses a single
            // packet.
            av_packet_unref(pkt);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return result;
}

} // namespace FfmpegBaseline

#include "decodeerrors.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace DecodeError {

int fromFileOpen(int averror)
{
    switch (averror) {
    case AVERROR(ENOENT):
    case AVERROR(EACCES):
    case AVERROR(EISDIR):
    case AVERROR(ENOTDIR):
    case AVERROR(EPERM):
        return FileOpen;
    case AVERROR(ENOMEM):
        return Memory;
    case AVERROR_DECODER_NOT_FOUND:
        return Codec;
    default:
        // Garbage, an empty or cut-off header, a container FFmpeg does not know.
        return FileForm;
    }
}

int fromUrlOpen(int averror, bool timedOut)
{
    if (timedOut || averror == AVERROR(ETIMEDOUT))
        return Timeout;
    switch (averror) {
    case AVERROR_HTTP_BAD_REQUEST:
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR_HTTP_NOT_FOUND:
    case AVERROR_HTTP_OTHER_4XX:
    case AVERROR_HTTP_SERVER_ERROR:
    case AVERROR(ENOENT):
    case AVERROR(EACCES):
        return FileOpen;
    case AVERROR_INVALIDDATA:
    case AVERROR_EOF:
    case AVERROR_STREAM_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
        return FileForm;
    case AVERROR_DECODER_NOT_FOUND:
        return Codec;
    case AVERROR(ENOMEM):
        return Memory;
    default:
        // Refused or unreachable host, name not resolved, TLS handshake or certificate failure.
        return NoNet;
    }
}

} // namespace DecodeError

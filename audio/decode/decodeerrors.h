#pragma once

// Error codes of the audio layer that the decoder side produces, with the values the player and
// the error texts use, and the translation of FFmpeg's errors into them.
namespace DecodeError {

constexpr int Ok = 0;
constexpr int Memory = 1;    // out of memory
constexpr int FileOpen = 2;  // the file is missing or cannot be read, the server refused the URL
constexpr int IllParam = 20; // an empty name or a bad argument
constexpr int NoNet = 32;    // no connection to the server (refused, unreachable, TLS failure)
constexpr int Timeout = 40;  // the server did not answer within the time limit
constexpr int FileForm = 41; // not an audio file we can read (garbage, empty, an HTML page)
constexpr int Codec = 44;    // the format is known but no decoder exists for its codec
constexpr int Unknown = -1;

// The layer's code for an FFmpeg error returned while opening a local file.
int fromFileOpen(int averror);
// The layer's code for an FFmpeg error returned while opening a URL; `timedOut` is true when our
// own deadline interrupted the attempt.
int fromUrlOpen(int averror, bool timedOut);

} // namespace DecodeError

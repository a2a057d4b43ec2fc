#pragma once

#include "cancellation_latch.h"

#include <QString>

namespace vexo {

// Packed FFmpeg version words (major in bits 16-23, minor 8-15, micro 0-7) of the five libraries.
struct LibavVersionWords {
    unsigned avcodec = 0;
    unsigned avformat = 0;
    unsigned avutil = 0;
    unsigned swresample = 0;
    unsigned swscale = 0;
};

// The FFmpeg runtime check that every FFmpeg user asks before touching a libav structure: a
// library of another major version than the headers the program was built with has other
// layouts and entry points. Reads only process-wide constants; callable on any thread.
class LibavRuntime {
public:
    // The loaded libraries against the build headers. On success the error (when given) is cleared.
    static bool checkVersions(QString* error);
    // The comparison itself, for any version words: each major against the major of the build
    // headers, in the order libavcodec, libavformat, libavutil, libswresample, libswscale,
    // stopping at the first mismatch.
    static bool checkVersions(const LibavVersionWords& loaded, QString* error);

    static LibavVersionWords loadedVersions();
    // The build headers' versions (LIB*_VERSION_INT).
    static LibavVersionWords headerVersions();

    // "libavformat 59.27.100, libavcodec ..., libavutil ..., libswscale ..., libswresample ..."
    // of the loaded libraries.
    static QString versionSummary();
    static QString versionSummary(const LibavVersionWords& versions);
};

namespace media::libav {

// Always "libav".
QString backendName();

// av_strerror's text for the code, or the code as a decimal number when FFmpeg has none.
QString ffmpegErrorText(int errorCode);

} // namespace media::libav

} // namespace vexo

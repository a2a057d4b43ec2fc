/*
 * Compares the FFmpeg libraries loaded at run time with the headers the program was compiled
 * against, and formats versions and error codes as text. Both sides are gathered into the same
 * structure of packed words, so one comparison and one formatter serve any set of versions. The
 * overloads without a version argument pass in the loaded versions.
 */
#include "libav_runtime.h"

#include "media/internal/libav_ffmpeg.h"

#include <QCoreApplication>
#include <QStringList>

#include <array>

namespace vexo {

namespace {

// The application display name; the message names the program whose headers do not match.
constexpr const char* kApplicationDisplayName = "vexo-motion 0.3.37 build 74";

unsigned majorOf(unsigned word)
{
    // Version 59.27.100 is packed as 0x3B1B64; the shift leaves 0x3B, which is 59.
    return (word >> 16) & 0xFFu;
}

QString entry(const char* name, unsigned word)
{
    return QStringLiteral("%1 %2.%3.%4")
        .arg(QLatin1String(name))
        .arg((word >> 16) & 0xFFu)
        .arg((word >> 8) & 0xFFu)
        .arg(word & 0xFFu);
}

} // namespace

bool LibavRuntime::checkVersions(QString* error)
{
    return checkVersions(loadedVersions(), error);
}

bool LibavRuntime::checkVersions(const LibavVersionWords& loaded, QString* error)
{
    const LibavVersionWords built = headerVersions();
    const std::array<std::pair<unsigned, unsigned>, 5> pairs = {{
        {loaded.avcodec, built.avcodec},
        {loaded.avformat, built.avformat},
        {loaded.avutil, built.avutil},
        {loaded.swresample, built.swresample},
        {loaded.swscale, built.swscale},
    }};
    // Minor and micro differences pass, because FFmpeg keeps its binary interface stable within
    // one major version.
    for (const auto& [loadedWord, builtWord] : pairs) {
        if (majorOf(loadedWord) != majorOf(builtWord)) {
            if (error != nullptr) {
                *error = QCoreApplication::translate("LibavRuntime",
                                                     "The FFmpeg DLL versions do not match the headers used to build %1.")
                             .arg(QLatin1String(kApplicationDisplayName));
            }
            return false;
        }
    }
    if (error != nullptr)
        error->clear();
    return true;
}

LibavVersionWords LibavRuntime::loadedVersions()
{
    LibavVersionWords words;
    // These calls are answered by the libraries in the process, while the macros in headerVersions
    // were fixed at compile time; a mismatch can show only because the two sources differ.
    words.avcodec = avcodec_version();
    words.avformat = avformat_version();
    words.avutil = avutil_version();
    words.swresample = swresample_version();
    words.swscale = swscale_version();
    return words;
}

LibavVersionWords LibavRuntime::headerVersions()
{
    LibavVersionWords words;
    words.avcodec = LIBAVCODEC_VERSION_INT;
    words.avformat = LIBAVFORMAT_VERSION_INT;
    words.avutil = LIBAVUTIL_VERSION_INT;
    words.swresample = LIBSWRESAMPLE_VERSION_INT;
    words.swscale = LIBSWSCALE_VERSION_INT;
    return words;
}

QString LibavRuntime::versionSummary()
{
    return versionSummary(loadedVersions());
}

QString LibavRuntime::versionSummary(const LibavVersionWords& versions)
{
    return QStringList{
        entry("libavformat", versions.avformat),
        entry("libavcodec", versions.avcodec),
        entry("libavutil", versions.avutil),
        entry("libswscale", versions.swscale),
        entry("libswresample", versions.swresample),
    }.join(QStringLiteral(", "));
}

namespace media::libav {

QString backendName()
{
    return QStringLiteral("libav");
}

QString ffmpegErrorText(int errorCode)
{
    char buffer[64] = {};
    // For an unknown code av_strerror still writes a generic text but returns a negative value, so
    // the return value decides, not the buffer.
    if (av_strerror(errorCode, buffer, sizeof buffer) < 0)
        return QString::number(errorCode);
    return QString::fromUtf8(buffer);
}

} // namespace media::libav

} // namespace vexo

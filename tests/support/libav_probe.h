#pragma once

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace vexo::test_support {

// An independent plain-libav reader for tests: what a file holds, read without any of the
// program's media code (but its buffer layout for conversions and its picture digest), e.g. to
// check what the sink wrote or what the writer produced. It decodes with one thread.
//
//   ProbedVideo probed;
//   QVERIFY2(probeVideo(path, &probed, ProbeImages::Decode, &error), qPrintable(error));
//   QCOMPARE(decodeFrameIndex(probed.images.at(3)), 3);

// Decode converts with bicubic, accurately rounded chroma; DecodeBilinear with the bilinear
// setting the program's own conversions use, for pixel-exact comparisons.
enum class ProbeImages { Skip, Decode, DecodeBilinear };

struct ProbedVideo {
    QString containerName;
    QString codecName;
    int width = 0;                                    // coded size
    int height = 0;
    int timeBaseNum = 0;                              // video stream time base
    int timeBaseDen = 1;
    double averageFrameRate = 0.0;                    // 0 when the stream gives none
    double realBaseFrameRate = 0.0;
    qint64 declaredFrameCount = 0;                    // the stream's nb_frames
    qint64 streamDuration = -1;                       // stream ticks; -1 when absent
    qint64 containerDurationUs = -1;
    std::optional<double> displayMatrixDegrees;       // av_display_rotation_get (counter-clockwise)
    QList<QPair<QString, QString>> streamMetadata;
    QList<QPair<QString, QString>> containerMetadata;
    QList<qint64> bestEffortTimestamps;               // per decoded frame, decode order; INT64_MIN when missing
    QList<QPair<qint64, int>> videoPackets;           // byte position and size of each video packet, file order
    QList<quint64> pictureDigests;                    // per decoded frame, decode order (the analysis's digest)
    QList<QImage> images;                             // Format_RGBA8888, coded orientation (Decode only)
    int streamCount = 0;
};

bool probeVideo(const QString& filePath, ProbedVideo* probed, ProbeImages images, QString* error);

} // namespace vexo::test_support

#pragma once

#include "zavara/processing_statistics.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRectF>
#include <QString>
#include <QtGlobal>

namespace vexo::ui::playback {
class PlaybackController;
} // namespace vexo::ui::playback

// The parts of the application snapshot that are pure functions of values: state names,
// ratio helpers and the objects built from run statistics and runtime checks. The snapshot
// itself reads the controllers (SemanticDebugService::buildSnapshot).
namespace vexo::diagnostics::service {

// 64-bit counts and revisions as JSON numbers (exact up to 2^53).
QJsonValue jsonNumber(qint64 value);
QJsonValue jsonNumber(quint64 value);

// totalUs / 1000 / count when both are above 0, else 0.
double averageMilliseconds(qint64 totalUs, qint64 count);
// partUs * 100 / wholeUs when both are above 0, else 0; not clamped at 100.
double sharePercent(qint64 partUs, qint64 wholeUs);

QString sessionStateName(int state);
QString selectionStateName(bool available, bool selectionValid);
QString settingsStateName(bool available, bool settingsValid, const QString& warningMessage);

struct PlaybackStateFlags {
    bool hasError = false;
    bool pausePending = false;
    bool playPending = false;
    bool playing = false;
    bool busy = false;
    bool ready = false;
};
QString playbackStateName(const PlaybackStateFlags& flags);

struct PreviewStateFlags {
    bool cancelling = false;
    bool busy = false;
    bool hasError = false;
    bool ready = false;
    bool stale = false;
    bool available = false;
};
QString previewStateName(const PreviewStateFlags& flags);

struct ExportStateFlags {
    bool cancelling = false;
    bool busy = false;
    bool hasError = false;
    bool completed = false;
    bool canStart = false;
    bool available = false;
};
QString exportStateName(const ExportStateFlags& flags);

QJsonObject regionJson(const QRectF& region);
// The snapshot's "playback" section.
QJsonObject playbackSectionJson(const ui::playback::PlaybackController& playback);
QJsonObject previewPerformanceJson(const project_data::ProcessingStatistics& statistics);
QJsonObject exportPerformanceJson(const project_data::ProcessingStatistics& statistics);
QJsonObject watermarkJson();
QJsonObject mediaRuntimeJson(bool available, const QString& versions,
                             const QString& errorMessage);
QJsonObject libavJson(bool compatible, const QString& versions, const QString& errorMessage);

// The performance report: the speed figures of a getSnapshot object laid out flat.
QJsonObject performanceReportFrom(const QJsonObject& snapshot);

} // namespace vexo::diagnostics::service

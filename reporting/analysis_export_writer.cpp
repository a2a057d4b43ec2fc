#include "analysis_export_writer.h"

#include "analysis_csv.h"
#include "analysis_export_format.h"
#include "analysis_results_json.h"
#include "docx_report_writer.h"
#include "map_figure.h"
#include "pdf_report_writer.h"
#include "report_builder.h"
#include "spectrum_chart.h"

#include "media/libav_video_source_factory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTextStream>

namespace vexo::reporting {

QString analysisExportExtension(int format)
{
    switch (format) {
    case PdfReport:
        return QStringLiteral("pdf");
    case DocxReport:
        return QStringLiteral("docx");
    case SpectrumCsv:
    case CellCsv:
        return QStringLiteral("csv");
    case AnalysisJson:
        return QStringLiteral("json");
    case SpectrumPng:
    case PowerMapPng:
    case PhaseMapPng:
        return QStringLiteral("png");
    default:
        return {};
    }
}

namespace AnalysisReport {

namespace {

QString writeFailedMessage()
{
    return QCoreApplication::translate("AnalysisReport", "The export could not be written. No completed file was saved.");
}

// Identical path texts, or two existing paths that resolve to one file (links included).
bool sameFile(const QString& target, const QString& source)
{
    if (target == source)
        return true;
    const QFileInfo targetInfo(target);
    const QFileInfo sourceInfo(source);
    return targetInfo.exists() && sourceInfo.exists()
        && targetInfo.canonicalFilePath() == sourceInfo.canonicalFilePath();
}

bool writeCsv(QSaveFile& file, int format, const AnalysisExportSnapshot& snapshot)
{
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    stream.setGenerateByteOrderMark(true);
    if (format == SpectrumCsv)
        writeSpectrumCsv(stream, snapshot);
    else
        writeCellCsv(stream, snapshot);
    stream.flush();
    return stream.status() == QTextStream::Ok;
}

bool writeJson(QSaveFile& file, const AnalysisExportSnapshot& snapshot)
{
    const QByteArray bytes = QJsonDocument(analysisResultsJson(snapshot)).toJson(QJsonDocument::Indented);
    return file.write(bytes) == bytes.size();
}

bool writePng(QSaveFile& file, const QImage& image)
{
    return !image.isNull() && image.save(&file, "PNG");
}

} // namespace

QImage reportSourceFrame(const VideoInfo& info, QString* error)
{
    // Never cancelled, two decoder threads; destroyed on every path before the return.
    const std::unique_ptr<media::IVideoSource> source = media::libav::createVideoSource({}, 2);
    return reportSourceFrame(*source, info, error);
}

QImage reportSourceFrame(media::IVideoSource& source, const VideoInfo& info, QString* error)
{
    QString sourceError;
    media::VideoFrame frame;
    const bool accepted = source.openPrepared(info, &sourceError) && source.seekToFrame(0, &sourceError)
        && source.readFrame(&frame, &sourceError) == media::ReadStatus::Frame && frame.isValid()
        && frame.frameIndex == 0 && frame.image.size() == info.frameSize;
    if (!accepted) {
        if (sourceError.isEmpty())
            sourceError = QCoreApplication::translate("AnalysisReport", "The decoded frame is unavailable or does not match the source.");
        *error = QCoreApplication::translate("AnalysisReport", "Cannot read the first source frame for the report: %1").arg(sourceError);
        return {};
    }
    source.close();
    QImage image = frame.image;
    if (image.width() > 1920 || image.height() > 1920)
        image = image.scaled(1920, 1920, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        *error = writeFailedMessage();
    return image;
}

QString writeAnalysisExport(const QString& path, int format, const AnalysisExportSnapshot& snapshot)
{
    const QString extension = analysisExportExtension(format);
    if (extension.isEmpty() || QFileInfo(path).suffix().toLower() != extension)
        return QCoreApplication::translate("AnalysisReport", "Choose a file with the extension required by the selected export format.");

    const project_data::SpectrumResult& result = snapshot.result;
    if (!result.succeeded || result.spectrum.empty() || (format == PhaseMapPng && !snapshot.hasPhase))
        return QCoreApplication::translate("AnalysisReport", "No current analysis is available for this export.");

    const VideoInfo& video = result.request.videoInfo;
    if (sameFile(path, video.filePath))
        return QCoreApplication::translate("AnalysisReport", "The report cannot replace the source video.");

    QSaveFile file(path);
    // Binary mode: the CSV tables write their own "\r\n".
    if (!file.open(QIODevice::WriteOnly))
        return QCoreApplication::translate("AnalysisReport", "Cannot open the export file: %1").arg(file.errorString());

    bool written = false;
    switch (format) {
    case PdfReport:
    case DocxReport: {
        QString error;
        const QImage frame = reportSourceFrame(video, &error);
        if (frame.isNull()) {
            file.cancelWriting();
            return error;
        }
        const ReportDocument document = buildReportDocument(snapshot, frame);
        written = format == PdfReport ? writePdfReport(&file, document) : writeDocxReport(&file, document);
        break;
    }
    case SpectrumCsv:
    case CellCsv:
        written = writeCsv(file, format, snapshot);
        break;
    case AnalysisJson:
        written = writeJson(file, snapshot);
        break;
    case SpectrumPng:
        written = writePng(file, spectrumExportImage(snapshot));
        break;
    case PowerMapPng:
    case PhaseMapPng:
        written = writePng(file, mapExportImage(snapshot, format == PhaseMapPng));
        break;
    default:
        written = false;
        break;
    }

    if (!written) {
        file.cancelWriting();
        return writeFailedMessage();
    }
    if (!file.commit())
        return QCoreApplication::translate("AnalysisReport", "Cannot finish saving the export: %1").arg(file.errorString());
    return {};
}

} // namespace AnalysisReport

} // namespace vexo::reporting

#include "analysis_export_writer.h"

#include "analysis_csv.h"
#include "analysis_export_format.h"
#include "analysis_results_json.h"
#include "docx_report_writer.h"
#include "map_figure.h"
#include "pdf_report_writer.h"
#include "report_builder.h"
#include "spectrum_chart.h"

#include "media/exclusive_file.h"
#include "media/libav_video_source_factory.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextStream>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// An atomic save file that cannot be redirected. The export folder may be writable by other
// users, who can swap any name in it at any moment; so the file is written inside a folder of
// its own (mode 0700, made exclusively beside the target) that only this user can change, and
// both folders are used through descriptors, never through their names again. The commit
// renames that very file onto the target (replacing a file there, or a link itself rather
// than what it points to); until then the target stays as it was.
class PrivateSaveFile {
public:
    PrivateSaveFile() = default;
    ~PrivateSaveFile() { discard(); }
    PrivateSaveFile(const PrivateSaveFile&) = delete;
    PrivateSaveFile& operator=(const PrivateSaveFile&) = delete;

    bool open(const QString& target, QString* errorText)
    {
        const QFileInfo info(target);
        m_targetName = QFile::encodeName(info.fileName());
        const QByteArray parent = QFile::encodeName(info.absolutePath());
        // The system would cut a name at a NUL and so write another file than the one named.
        if (m_targetName.contains('\0') || parent.contains('\0'))
            return failWith(EINVAL, errorText);
        m_parent = ::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_targetName.isEmpty() || m_parent < 0)
            return failWith(m_parent < 0 ? errno : ENOENT, errorText);

        constexpr int kAttempts = 16;
        for (int attempt = 0; attempt < kAttempts && m_folderName.isEmpty(); ++attempt) {
            const QByteArray name = "." + m_targetName + "."
                + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + ".staging";
            if (::mkdirat(m_parent, name.constData(), 0700) == 0)
                m_folderName = name;
            else if (errno != EEXIST)
                return failWith(errno, errorText);
        }
        if (m_folderName.isEmpty())
            return failWith(EEXIST, errorText);

        m_folder = media::openOwnFolder(m_parent, m_folderName.constData(), &m_folderStatus);
        if (m_folder < 0 || (m_folderStatus.st_mode & 077) != 0) {
            // Not the folder just made (it was swapped at once): nothing here is ours to remove.
            const int code = m_folder < 0 ? errno : EPERM;
            m_folderName.clear();
            return failWith(code, errorText);
        }

        const int descriptor = media::createExclusively(m_folder, m_targetName.constData(), O_RDWR, 0666);
        if (descriptor < 0)
            return failWith(errno, errorText);
        m_fileCreated = true;
        if (!m_file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(descriptor);
            *errorText = m_file.errorString();
            discard();
            return false;
        }
        return true;
    }

    QIODevice* device() { return &m_file; }

    bool commit(QString* errorText)
    {
        if (!m_file.isOpen() || !m_file.flush() || m_file.error() != QFileDevice::NoError) {
            *errorText = m_file.errorString();
            discard();
            return false;
        }
        const int descriptor = m_file.handle();
        // A file that is replaced keeps its permissions, as with any atomic save.
        struct stat existing {};
        if (::fstatat(m_parent, m_targetName.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(existing.st_mode))
            ::fchmod(descriptor, existing.st_mode & 07777);
        if (::fdatasync(descriptor) != 0
            || ::renameat(m_folder, m_targetName.constData(), m_parent, m_targetName.constData()) != 0) {
            const int code = errno;
            discard();
            return failWith(code, errorText);
        }
        m_fileCreated = false;
        discard();
        return true;
    }

    // Removes the unfinished file and the private folder; never fails.
    void discard()
    {
        m_file.close();
        if (m_folder >= 0 && m_fileCreated)
            ::unlinkat(m_folder, m_targetName.constData(), 0);
        m_fileCreated = false;
        if (m_folder >= 0 && !m_folderName.isEmpty()) {
            // Only the folder made here, not whatever someone may have put under its name.
            struct stat named {};
            if (::fstatat(m_parent, m_folderName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
                && named.st_dev == m_folderStatus.st_dev && named.st_ino == m_folderStatus.st_ino)
                ::unlinkat(m_parent, m_folderName.constData(), AT_REMOVEDIR);
        }
        m_folderName.clear();
        if (m_folder >= 0)
            ::close(m_folder);
        if (m_parent >= 0)
            ::close(m_parent);
        m_folder = -1;
        m_parent = -1;
    }

private:
    bool failWith(int code, QString* errorText)
    {
        *errorText = qt_error_string(code);
        discard();
        return false;
    }

    QFile m_file;
    QByteArray m_targetName;
    QByteArray m_folderName;
    struct stat m_folderStatus {};
    int m_parent = -1;
    int m_folder = -1;
    bool m_fileCreated = false;
};

bool writeCsv(QIODevice& file, int format, const AnalysisExportSnapshot& snapshot)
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

bool writeJson(QIODevice& file, const AnalysisExportSnapshot& snapshot)
{
    const QByteArray bytes = QJsonDocument(analysisResultsJson(snapshot)).toJson(QJsonDocument::Indented);
    return file.write(bytes) == bytes.size();
}

bool writePng(QIODevice& file, const QImage& image)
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

    PrivateSaveFile saveFile;
    QString reason;
    // Binary mode: the CSV tables write their own "\r\n".
    if (!saveFile.open(path, &reason))
        return QCoreApplication::translate("AnalysisReport", "Cannot open the export file: %1").arg(reason);
    QIODevice& file = *saveFile.device();

    bool written = false;
    switch (format) {
    case PdfReport:
    case DocxReport: {
        QString error;
        const QImage frame = reportSourceFrame(video, &error);
        if (frame.isNull()) {
            saveFile.discard();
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
        saveFile.discard();
        return writeFailedMessage();
    }
    if (!saveFile.commit(&reason))
        return QCoreApplication::translate("AnalysisReport", "Cannot finish saving the export: %1").arg(reason);
    return {};
}

} // namespace AnalysisReport

} // namespace vexo::reporting

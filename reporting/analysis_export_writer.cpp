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
#include "media/no_replace_rename.h"
#include "media/staging_entries.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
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

// The one file of the private folder, renamed onto the target at the commit.
const char* const kContentName = "export";

bool isExportEntryName(const QByteArray& name)
{
    return name == kContentName;
}

QString remainingWarning(const QString& remaining)
{
    return QCoreApplication::translate("AnalysisReport", "A file may remain at %1: %2")
        .arg(remaining, media::movedAwayText());
}

// An atomic save file that cannot be redirected. The export folder may be writable by other
// users, who can swap any name in it at any moment; so the file is written inside a private
// staging folder of its own (mode 0700, made exclusively beside the target, locked while the
// export runs) that only this user can change, and both folders are used through
// descriptors, never through their names again. The commit renames that very file onto the
// target; until then the target stays as it was.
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
        m_targetPath = info.absoluteFilePath();
        const QString parent = info.absolutePath();
        // The system would cut a name at a NUL and so write another file than the one named.
        if (m_targetName.contains('\0') || QFile::encodeName(parent).contains('\0'))
            return failWith(EINVAL, errorText);
        if (m_targetName.isEmpty())
            return failWith(ENOENT, errorText);

        // What exports killed before their commit left here.
        media::StagingFolder::removeAbandoned(parent, QFile::encodeName(stagingFolderPrefix), &isExportEntryName);
        QString reason;
        QString remaining;
        if (!m_folder.create(parent, QFile::encodeName(stagingFolderPrefix), &reason, &remaining)) {
            *errorText = remaining.isEmpty() ? reason : reason + QLatin1Char(' ') + remainingWarning(remaining);
            discard();
            return false;
        }
        // What stands at the target now is what the user chose to replace.
        m_hadTarget = ::fstatat(m_folder.parentDescriptor(), m_targetName.constData(), &m_chosen,
                                AT_SYMLINK_NOFOLLOW)
            == 0;

        const int descriptor = media::createExclusively(m_folder.descriptor(), kContentName, O_RDWR, 0666);
        if (descriptor < 0)
            return failWith(errno, errorText);
        struct stat created {};
        if (::fstat(descriptor, &created) != 0) {
            const int code = errno;
            ::close(descriptor);
            return failWith(code, errorText);
        }
        // The mode a new file gets: 0666 less the umask.
        m_newFileMode = created.st_mode & 0777;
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
        if (::fdatasync(descriptor) != 0)
            return failWith(errno, errorText);
        const int parent = m_folder.parentDescriptor();
        const int folder = m_folder.descriptor();
        // Twice at most: a target that appears at the last moment is looked at once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            struct stat standing {};
            if (::fstatat(parent, m_targetName.constData(), &standing, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return failWith(errno, errorText);
                ::fchmod(descriptor, m_newFileMode);
                // A file system without the no-replace flag gets a second name: the private
                // folder's name of the file goes with the folder.
                QString reason;
                const media::NoReplaceRename moved =
                    media::renameWithoutReplacingAt(folder, kContentName, parent, m_targetName.constData(), &reason);
                if (moved == media::NoReplaceRename::Moved || moved == media::NoReplaceRename::Linked)
                    return published();
                if (moved == media::NoReplaceRename::TargetExists)
                    continue;
                *errorText = reason;
                discard();
                return false;
            }
            const bool ownFile = S_ISREG(standing.st_mode) && standing.st_uid == ::geteuid();
            if (!ownFile && !(m_hadTarget && media::sameNode(standing, m_chosen))) {
                *errorText = QCoreApplication::translate(
                                 "AnalysisReport",
                                 "%1 appeared during the export and is not a file of this user, so it was not replaced.")
                                 .arg(m_targetPath);
                discard();
                return false;
            }
            // A replaced file of this user keeps its permissions, but never the set-user-ID,
            // set-group-ID or sticky bit; anything else hands on no mode at all.
            ::fchmod(descriptor, ownFile ? (standing.st_mode & 0777) : m_newFileMode);
            if (::renameat(folder, kContentName, parent, m_targetName.constData()) != 0)
                return failWith(errno, errorText);
            return published();
        }
        return failWith(EEXIST, errorText);
    }

    // Removes the private folder with whatever file it still holds (the unfinished file, or the
    // second name of a published one); never fails.
    void discard()
    {
        m_file.close();
        if (m_folder.movedAway())
            m_remaining = m_folder.path();
        m_folder.remove();
    }

    // A failure message, naming the private folder when someone moved it away: it is emptied
    // but stays wherever it was taken.
    QString withRemaining(const QString& message) const
    {
        return m_remaining.isEmpty() ? message : message + QLatin1Char(' ') + remainingWarning(m_remaining);
    }

private:
    bool failWith(int code, QString* errorText)
    {
        *errorText = qt_error_string(code);
        discard();
        return false;
    }

    bool published()
    {
        discard();
        return true;
    }

    QFile m_file;
    media::StagingFolder m_folder;
    QString m_remaining;
    QByteArray m_targetName;
    QString m_targetPath;
    struct stat m_chosen {};
    bool m_hadTarget = false;
    mode_t m_newFileMode = 0644;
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
    return writeAnalysisExport(path, format, snapshot, {});
}

QString writeAnalysisExport(const QString& path, int format, const AnalysisExportSnapshot& snapshot,
                            const std::function<void()>& beforeCommit)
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
        return saveFile.withRemaining(QCoreApplication::translate("AnalysisReport", "Cannot open the export file: %1").arg(reason));
    QIODevice& file = *saveFile.device();

    bool written = false;
    switch (format) {
    case PdfReport:
    case DocxReport: {
        QString error;
        const QImage frame = reportSourceFrame(video, &error);
        if (frame.isNull()) {
            saveFile.discard();
            return saveFile.withRemaining(error);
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
        return saveFile.withRemaining(writeFailedMessage());
    }
    if (beforeCommit)
        beforeCommit();
    if (!saveFile.commit(&reason))
        return saveFile.withRemaining(
            QCoreApplication::translate("AnalysisReport", "Cannot finish saving the export: %1").arg(reason));
    return {};
}

} // namespace AnalysisReport

} // namespace vexo::reporting

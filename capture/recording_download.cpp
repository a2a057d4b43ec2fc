/*
 * Saves a recording as a chain of event-driven steps: start checks the target and the space, the
 * chapters are fetched one at a time over HTTP into a staging folder, the assembler joins them
 * there, and the result is moved to the target. Failures, timeouts, cancels and success all end in
 * finish(). m_active tells whether a save runs and m_currentReply which reply counts; both are
 * tested again after signals, because a listener may cancel or start a save from within them. One
 * timer guards first the download, then the join.
 */
#include "capture/recording_download.h"

#include "camera/platform/usb_camera_enumerator.h"
#include "capture/capture_media.h"
#include "capture/recording_assembler.h"
#include "capture/recording_staging.h"
#include "media/local_file_path.h"
#include "media/no_replace_rename.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <QUrl>

#include <unistd.h>

namespace vexo::camera::transfer {

namespace {

// Bounds the sum of the chapter sizes, which also keeps the doubled sum in the space check far
// from overflow.
constexpr qint64 kMaximumTotalBytes = 9'000'000'000'000;
constexpr qint64 kSpaceReserveBytes = 67'108'864; // 64 MiB
// Bounds what a reply holds in memory when the disk is slower than the link.
constexpr qint64 kReplyBufferBytes = 1'048'576;
constexpr qint64 kReadChunkBytes = 262'144;
// Shortest time between two progress signals, except for the last one.
constexpr qint64 kProgressIntervalMs = 100;

qint64 storageAvailableBytes(const QString& folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

} // namespace

RecordingDownload::RecordingDownload(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                                     QObject* parent)
    : RecordingDownload(std::move(enumerator), RecordingDownloadLimits(), AvailableSpaceQuery(), parent)
{
}

// An empty availableSpace is replaced by the QStorageInfo query.
RecordingDownload::RecordingDownload(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator,
                                     const RecordingDownloadLimits& limits, AvailableSpaceQuery availableSpace,
                                     QObject* parent)
    : QObject(parent)
    , m_enumerator(std::move(enumerator))
    , m_limits(limits)
    , m_availableSpace(availableSpace ? std::move(availableSpace) : AvailableSpaceQuery(&storageAvailableBytes))
    , m_network(new QNetworkAccessManager(this))
    , m_assembler(new media::libav::RecordingAssembler(this))
    , m_stallTimer(new QTimer(this))
{
    // The camera is reached directly over its own link, so proxy settings of the system must not
    // apply.
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, [this] { finish(QStringLiteral("save_timeout")); });
    connect(m_assembler, &media::libav::RecordingAssembler::finished, this, &RecordingDownload::assemblyFinished);
}

RecordingDownload::~RecordingDownload()
{
    // Cleared first, because abort() can emit finished() at once and the slots must then find no
    // active save.
    m_active = false;
    if (QNetworkReply* reply = m_currentReply) {
        m_currentReply = nullptr;
        reply->abort();
        delete reply;
    }
    // Raises the job's flag and waits for it.
    delete m_assembler;
    // The assembler goes before the staging folder, since its job reads and writes files in there.
    m_assembler = nullptr;
    m_chapterFile.close();
    m_staging.reset();
}

QString RecordingDownload::chapterFileName(int index)
{
    return QStringLiteral("chapter%1.mp4").arg(index, 4, 10, QLatin1Char('0'));
}

void RecordingDownload::start(const UsbEndpoint& endpoint, const QList<gopro::CaptureMediaEntry>& chapters,
                              const QString& targetPath)
{
    if (m_active)
        return;
    // Set before the checks, because finish() does nothing while inactive and a refused target
    // must still be reported.
    m_active = true;
    m_endpoint = endpoint;
    m_chapters = chapters;
    const QFileInfo target(targetPath);
    m_targetPath = target.absoluteFilePath();
    m_chapterIndex = 0;
    m_receivedBytes = 0;
    m_totalBytes = 0;
    m_pendingError.clear();

    const QString folder = target.absolutePath();
    // A control character in the chosen name (a NUL would cut it short) is no name to publish.
    if (media::holdsControlCharacter(targetPath) || target.isRelative()
        || target.suffix().compare(QLatin1String("mp4"), Qt::CaseInsensitive) != 0
        || QFileInfo::exists(m_targetPath) || QFileInfo(m_targetPath).isSymLink() || m_chapters.isEmpty()
        || !QFileInfo(folder).isDir()) {
        finish(QStringLiteral("choose_new_mp4_path"));
        return;
    }
    for (const gopro::CaptureMediaEntry& entry : std::as_const(m_chapters)) {
        // Written as a subtraction so that the sum cannot overflow: with 8,000,000,000,000 bytes
        // counted, an entry of 2,000,000,000,000 exceeds the 1,000,000,000,000 left.
        if (entry.size < 1 || entry.size > kMaximumTotalBytes - m_totalBytes) {
            finish(QStringLiteral("invalid_media_size"));
            return;
        }
        m_totalBytes += entry.size;
    }
    // What killed saves left here would otherwise stay for good, up to twice a clip's size.
    RecordingStaging::removeAbandoned(folder);
    // Asked after the cleanup, so the space it freed counts.
    const qint64 available = m_availableSpace(folder);
    // The chapters and the joined file lie in staging together, hence twice the size:
    // 4,000,000,000 bytes of chapters need 8,067,108,864 free.
    if (available >= 0 && available < 2 * m_totalBytes + kSpaceReserveBytes) {
        finish(QStringLiteral("insufficient_disk_space"));
        return;
    }
    m_staging = std::make_unique<RecordingStaging>();
    QString reason;
    if (!m_staging->create(folder, &reason)) {
        finish(QStringLiteral("staging_directory_failed"));
        return;
    }
    m_progressClock.start();
    emit progress(0, m_totalBytes);
    // A listener of progress() may have cancelled, and the staging folder is then gone.
    if (!m_active)
        return;
    requestNextChapter();
}

void RecordingDownload::cancel()
{
    if (m_active)
        finish(QStringLiteral("save_cancelled"));
}

// Starts the download of chapter m_chapterIndex, or the join once all are on disk. chapterFinished
// calls it again after each success.
void RecordingDownload::requestNextChapter()
{
    if (!m_active)
        return;
    if (m_chapterIndex == m_chapters.size()) {
        combineChapters();
        return;
    }
    // Checked anew for each chapter, as the camera can be unplugged between two of them.
    if (!m_enumerator || !m_enumerator->validateRoute(m_endpoint).ok()) {
        finish(QStringLiteral("usb_route_lost"));
        return;
    }
    const gopro::CaptureMediaEntry& entry = m_chapters.at(m_chapterIndex);
    // Both names go into the request path, so their form is checked first.
    if (!gopro::isCameraFolderName(entry.folder) || !gopro::isCameraFileName(entry.name)) {
        finish(QStringLiteral("invalid_camera_path"));
        return;
    }
    QString reason;
    const int chapterFile = m_staging->createFile(chapterFileName(m_chapterIndex), &reason);
    if (chapterFile < 0 || !m_chapterFile.open(chapterFile, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // After a successful open QFile closes the descriptor; after a failed one it is still ours
        // to close.
        if (chapterFile >= 0)
            ::close(chapterFile);
        finish(QStringLiteral("local_write_failed"));
        return;
    }

    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_endpoint.address.toString(), QUrl::DecodedMode);
    url.setPort(m_endpoint.port);
    // DecodedMode takes a percent sign in a name literally.
    url.setPath(QStringLiteral("/videos/DCIM/") + entry.folder + QLatin1Char('/') + entry.name, QUrl::DecodedMode);
    QNetworkRequest request(url);
    // Qt 6 follows redirects by default; a camera download never goes anywhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The size on disk is compared with the listed size, so the body must arrive uncompressed.
    request.setRawHeader("Accept-Encoding", "identity");

    QNetworkReply* reply = m_network->get(request);
    m_currentReply = reply;
    reply->setReadBufferSize(kReplyBufferBytes);
    // Started with the request, so a connection that never answers times out as well.
    m_stallTimer->start(m_limits.chapterStallMs);
    connect(reply, &QNetworkReply::readyRead, this, &RecordingDownload::writeAvailableData);
    // The reply is captured so that chapterFinished can tell a late one from the current one.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { chapterFinished(reply); });
}

// Moves what has arrived into the chapter file. The body of an answer other than 200 is not
// written; chapterFinished then rejects the chapter.
void RecordingDownload::writeAvailableData()
{
    if (!m_active || m_currentReply == nullptr
        || m_currentReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return;
    QNetworkReply* reply = m_currentReply;
    const qint64 expected = m_chapters.at(m_chapterIndex).size;
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(kReadChunkBytes);
        if (chunk.isEmpty())
            return;
        // Tested before writing: with 1,000 bytes expected and 900 on disk, a chunk of 200 ends
        // the save.
        if (m_chapterFile.size() + chunk.size() > expected || m_chapterFile.write(chunk) != chunk.size()) {
            finish(QStringLiteral("local_write_or_size_failed"));
            return;
        }
        m_receivedBytes += chunk.size();
        // Each chunk restarts the limit, so a slow but steady download is not cut off.
        m_stallTimer->start(m_limits.chapterStallMs);
        if (m_receivedBytes == m_totalBytes || m_progressClock.elapsed() >= kProgressIntervalMs) {
            m_progressClock.restart();
            // A listener may cancel and start another save at once; the save is then active again,
            // but with a different reply.
            if (!reportProgress() || m_currentReply != reply)
                return;
        }
    }
}

bool RecordingDownload::reportProgress()
{
    emit progress(m_receivedBytes, m_totalBytes);
    return m_active;
}

void RecordingDownload::chapterFinished(QNetworkReply* reply)
{
    // finish() and the destructor clear m_currentReply before aborting, so an aborted reply ends
    // up here.
    if (reply != m_currentReply) {
        reply->deleteLater();
        return;
    }
    // Data can still be buffered when the reply finishes, and the size check below needs it on
    // disk.
    writeAvailableData();
    // Writing the rest may itself have ended the save.
    if (!m_active || reply != m_currentReply)
        return;
    // The size must match exactly, so a body cut short fails even without a network error. The
    // flush comes last and runs only if all else holds.
    const bool good = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200
        && reply->error() == QNetworkReply::NoError
        && m_chapterFile.size() == m_chapters.at(m_chapterIndex).size && m_chapterFile.flush();
    m_chapterFile.close();
    m_currentReply = nullptr;
    reply->deleteLater();
    m_stallTimer->stop();
    if (!good) {
        finish(QStringLiteral("original_download_incomplete"));
        return;
    }
    ++m_chapterIndex;
    requestNextChapter();
}

void RecordingDownload::combineChapters()
{
    emit combining();
    // A listener may have cancelled: the staging folder is gone then.
    if (!m_active)
        return;
    QStringList paths;
    for (int i = 0; i < m_chapters.size(); ++i)
        paths << m_staging->filePath(chapterFileName(i));
    // Not restarted during the join, so this limits its whole length.
    m_stallTimer->start(m_limits.joiningLimitMs);
    m_assembler->start(paths, m_staging->filePath(QStringLiteral("final.mp4")));
}

void RecordingDownload::assemblyFinished(const QString& error)
{
    if (!m_active)
        return;
    // The reason noted by finish() wins over the job's report: after a timeout the job says
    // "save_cancelled", but the save ends with "save_timeout". It wins even if the job still
    // succeeded.
    const QString outcome = !m_pendingError.isEmpty() ? m_pendingError : error;
    if (!outcome.isEmpty()) {
        finish(outcome);
        return;
    }
    const QString joined = m_staging->filePath(QStringLiteral("final.mp4"));
    // Never replaces a file that appeared at the target meanwhile (QFile::rename may copy
    // over one when its own rename fails).
    QString reason;
    if (QFileInfo::exists(m_targetPath) || QFileInfo(m_targetPath).isSymLink()
        || !media::moveWithoutReplacing(joined, m_targetPath, &reason)) {
        finish(QStringLiteral("target_exists_or_publish_failed"));
        return;
    }
    // The file has left the staging folder by now, so finish() can remove the folder.
    finish(QString());
}

// The common end of a save. While a join runs it only notes the reason and asks the job to stop;
// assemblyFinished then calls it again for the real end.
void RecordingDownload::finish(const QString& error)
{
    if (!m_active)
        return;
    if (m_assembler->isRunning()) {
        // The job still uses the staging folder: the save ends when it reports.
        m_pendingError = error;
        m_assembler->cancel();
        return;
    }
    // Cleared before abort(), which can call back into this object at once.
    m_active = false;
    m_stallTimer->stop();
    if (QNetworkReply* reply = m_currentReply) {
        m_currentReply = nullptr;
        reply->abort();
        reply->deleteLater();
    }
    // Closed before the folder that holds it is removed.
    m_chapterFile.close();
    m_staging.reset();
    // Emitted last, when all state is released, so a listener can start the next save directly
    // from its slot.
    emit finished(error.isEmpty() ? m_targetPath : QString(), error);
}

} // namespace vexo::camera::transfer

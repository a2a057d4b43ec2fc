// The capture coordinator's journal of what it changed on the camera.

#include "gopro_capture_coordinator.h"

#include "capture/gopro_capture_coordinator_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace vexo::camera::gopro {

using namespace capture_phase;
using namespace coordinator_internal;

// Keeps the record of what one recording changes on the camera, so the original state and the
// progress made are held on disk. Starting a journal fixes its path and the state to return to,
// then moves on to the baseline media. Each write builds the whole content from the coordinator's
// members, so a member must be updated before the write that should carry it. Journals found for a
// newly seen camera serial are archived.
void GoProCaptureCoordinator::beginCaptureJournal(const QJsonObject& state)
{
    m_originalState = state;
    m_lastOwnedState = state;
    // Copied, so later writes go on naming this camera even if the session snapshot changes.
    m_journalSerial = m_sessionSnapshot.identity.serialNumber;
    const QString folder = captureJournalFolder();
    if (!QDir().mkpath(folder)) {
        failCapture(QStringLiteral("capture_journal_directory_failed"), {});
        return;
    }
    const QString path = folder + QLatin1Char('/') + captureJournalFileName(m_journalSerial, m_capture.sessionId);
    if (QFile::exists(path)) {
        // Cleared first: the failure path removes the file at the journal path.
        m_journalPath.clear();
        failCapture(QStringLiteral("unfinished_capture_journal"), {});
        return;
    }
    m_journalPath = path;
    requestBaselineMedia();
}

bool GoProCaptureCoordinator::writeCaptureJournal()
{
    // Without a path nothing can be saved, which counts as success only while no setting is dirty
    // and no start was sent.
    if (m_journalPath.isEmpty())
        return !m_settingsDirty && !m_startSent;
    CaptureJournalContent content;
    content.serialNumber = m_journalSerial;
    content.sessionId = m_capture.sessionId;
    content.phase = m_capture.phase;
    content.durationSeconds = m_capture.sessionDurationSeconds;
    content.originalState = m_originalState;
    content.settingsDirty = m_settingsDirty;
    content.startSent = m_startSent;
    content.standardState = m_standardState;
    content.highestState = m_highestState;
    content.readySettings = m_readySettings;
    content.before = m_baselineMedia;
    content.recorded = m_recordedMedia;
    if (!m_baselineMedia.isEmpty()) {
        // Saved before the first journal that names it, and not again: the list of a full card
        // is written once per recording, however often the journal is.
        const QString baselinePath = captureJournalBaselinePath(m_journalPath);
        if (m_baselineJournalPath != m_journalPath) {
            if (!saveCaptureJournalBaseline(baselinePath, content, m_journalWrite))
                return false;
            // Noted only after a successful save, so a failed baseline is tried again by the next
            // write.
            m_baselineJournalPath = m_journalPath;
        }
        content.beforeFile = QFileInfo(baselinePath).fileName();
    }
    content.lastOwnedState = m_lastOwnedState;
    content.error = m_capture.error;
    content.restoreError = m_capture.restoreError;
    content.failure = m_capture.failure;
    content.restoreFailure = m_capture.restoreFailure;
    content.startFailure = m_capture.startFailure;
    return saveCaptureJournal(m_journalPath, content, m_journalWrite);
}

void GoProCaptureCoordinator::archivePreviousRunJournals()
{
    const QString serial = m_sessionSnapshot.identity.serialNumber;
    if (serial.isEmpty() || serial == m_archivedSerial)
        return;
    // Remembered before the loop: a later call for the same serial returns early and leaves alone
    // a journal begun in the meantime. A failed archive is logged and not retried then.
    m_archivedSerial = serial;
    for (const QString& path : captureJournalsOfCamera(captureJournalFolder(), serial)) {
        if (!archiveCaptureJournalFile(path, QStringLiteral("previous-run")))
            qWarning().noquote() << "Could not archive previous camera capture journal:" << path;
    }
}

} // namespace vexo::camera::gopro

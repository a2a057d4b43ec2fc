#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace vexo::media::libav {

// Joins the chapter files of one camera recording into one MP4 file without re-encoding
// (packets are copied and re-timed, the index goes to the front) and checks the result by
// reading it back. A single chapter is copied byte for byte and checked the same way. Every
// chapter and the result must hold a 1920 x 1080 video stream at 240 or 240000/1001 frames per
// second, the mode the camera records in.
//
// Lives on the camera thread; the job runs on the assembler's own one-thread pool and shares
// only its copied arguments and the job's cancellation flag, which FFmpeg's interrupt callback
// reads too. Each accepted start ends in exactly one finished(), on the assembler's thread:
// empty when the file is complete and checked, else one snake_case code.
class RecordingAssembler : public QObject {
    Q_OBJECT

public:
    using CancelFlag = std::shared_ptr<std::atomic_bool>;

    // Points of a job where a test may act (for example raise the flag); called on the job's
    // thread.
    enum class Step { ChapterOpening, ResultCheck };
    using StepObserver = std::function<void(Step step, std::atomic_bool& cancelFlag)>;

    explicit RecordingAssembler(QObject* parent = nullptr);
    // Raises the flag and waits for a running job; emits nothing.
    ~RecordingAssembler() override;

    // Ignored while a job runs.
    void start(const QStringList& chapterPaths, const QString& outputPath);
    // Raises the current job's flag; the job's outcome still arrives through finished().
    void cancel();
    bool isRunning() const;

    // The job itself: empty on success, else the code. A step that fails while the flag is
    // raised reports "save_cancelled", whatever FFmpeg made of the interruption.
    static QString assembleRecording(const QStringList& chapterPaths, const QString& outputPath,
                                     const CancelFlag& cancelFlag, const StepObserver& observer = {});

signals:
    void finished(QString error);

private:
    QFutureWatcher<QString>* m_watcher = nullptr;
    QThreadPool* m_pool = nullptr;
    CancelFlag m_cancelFlag;
};

} // namespace vexo::media::libav

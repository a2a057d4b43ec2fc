// Joining recorded chapters: files the camera would write (1920 x 1080 H.264 at 240 frames per
// second, with or without a silent track) are made here with libav, joined, and the result read
// back with a plain libav probe.

#include "capture/recording_assembler.h"
#include "tests/support/frame_index_code.h"
#include "tests/support/libav_probe.h"
#include "tests/support/synthetic_video_writer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using vexo::media::libav::RecordingAssembler;
using namespace vexo::test_support;

namespace {

// Also used as the GOP length and as the step between chapters' first frame numbers: chapters
// starting at 0, 24 and 48 join into one run from 0 to 71.
constexpr int kChapterFrames = 24; // 0.1 s at 240 frames per second

// The defaults describe footage the assembler accepts. A refusal row departs from them in one
// respect, so the expected code can be traced to that difference.
struct ChapterKind {
    int width = 1920;
    int height = 1080;
    SyntheticRational rate{240, 1};
    QString preset = QStringLiteral("ultrafast");
    int audioChannels = 0; // 0: no audio
};

// A file that cannot be opened gives the same empty array as an empty file, so tests that care
// about existence ask QFile::exists instead.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The slots run on one object and share its folder. Source chapters are made on first use and kept
// for later tests, while each output gets a new name. Most tests call the static
// assembleRecording, which returns its code directly; the others go through start() and wait for
// the finished signal, whose empty string means success.
class TestRecordingAssembler : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_outputs = 0;

    // The name alone identifies a chapter. A new combination of kind and firstFrame needs a new
    // name, or the caller gets the file made earlier under the old one.
    QString chapter(const QString& name, const ChapterKind& kind = {}, int firstFrame = 0)
    {
        const QString path = m_dir.filePath(name + QStringLiteral(".mp4"));
        // Encoding is the slow part, so an existing file is reused and the other two arguments are
        // not looked at. "plain", for instance, serves several tests.
        if (QFile::exists(path))
            return path;
        SyntheticVideoSettings settings;
        settings.width = kind.width;
        settings.height = kind.height;
        settings.frameRate = kind.rate;
        settings.frameCount = kChapterFrames;
        settings.gopSize = kChapterFrames;
        settings.x264Preset = kind.preset;
        settings.quantizer = 30;
        if (kind.audioChannels > 0) {
            settings.includeAudio = true;
            settings.audioEncoder = QStringLiteral("alac");
            settings.audioChannels = kind.audioChannels;
        }
        // Each chapter shows its own frame numbers, so the join's order can be read back.
        settings.painter = [firstFrame](QImage& image, int index) { paintDefaultFrame(image, firstFrame + index); };
        QString error;
        // QVERIFY returns without a value, so it cannot be used in a function that returns a path.
        // A failed write is logged and the path is returned all the same.
        if (!writeSyntheticVideo(path, settings, nullptr, &error))
            qWarning("cannot write %s: %s", qPrintable(path), qPrintable(error));
        return path;
    }

    // Only a name is handed out; no file is created. The counter never goes back, because the
    // assembler refuses a target that already exists.
    QString newOutput() { return m_dir.filePath(QStringLiteral("out%1.mp4").arg(++m_outputs)); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void oneChapterIsCopiedAndCheckedBack()
    {
        const QString source = chapter(QStringLiteral("single"));
        const QString output = newOutput();
        RecordingAssembler assembler;
        QSignalSpy finished(&assembler, &RecordingAssembler::finished);
        assembler.start({source}, output);
        // start() must leave the job marked as running; the flag has to be down again once
        // finished has been received.
        QVERIFY(assembler.isRunning());
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toString(), QString());
        QVERIFY(!assembler.isRunning());
        // A lone chapter is expected back byte for byte, so it must not pass through a muxer that
        // would rewrite its headers.
        QCOMPARE(fileBytes(output), fileBytes(source));
    }

    void chaptersAreJoinedInOrder_data()
    {
        QTest::addColumn<int>("audioChannels");
        QTest::addRow("video only") << 0;
        QTest::addRow("with a stereo track") << 2;
    }

    void chaptersAreJoinedInOrder()
    {
        QFETCH(int, audioChannels);
        ChapterKind kind;
        kind.audioChannels = audioChannels;
        // The channel count is part of the name, giving "join0a" and "join2a". Without it the
        // stereo row would pick up the silent files of the first row.
        const QString tag = QStringLiteral("join%1").arg(audioChannels);
        const QString first = chapter(tag + QStringLiteral("a"), kind, 0);
        const QString second = chapter(tag + QStringLiteral("b"), kind, kChapterFrames);
        const QString third = chapter(tag + QStringLiteral("c"), kind, 2 * kChapterFrames);
        const QString output = newOutput();
        QCOMPARE(RecordingAssembler::assembleRecording({first, second, third}, output,
                                                       std::make_shared<std::atomic_bool>(false)),
                 QString());

        ProbedVideo chapterProbe;
        QString error;
        // Only the duration of this chapter is needed, so its images are not decoded.
        QVERIFY2(probeVideo(first, &chapterProbe, ProbeImages::Skip, &error), qPrintable(error));
        ProbedVideo joined;
        QVERIFY2(probeVideo(output, &joined, ProbeImages::Decode, &error), qPrintable(error));
        QCOMPARE(joined.streamCount, audioChannels > 0 ? 2 : 1);
        QCOMPARE(joined.width, 1920);
        QCOMPARE(joined.realBaseFrameRate, 240.0);
        // 3 * 24 = 72 images. The loop below then reads every seventh one, 0 to 70, which takes
        // samples from all three chapters.
        QCOMPARE(joined.images.size(), 3 * kChapterFrames);
        // Every frame in order: the second chapter's first frame comes right after the first's last.
        for (int i = 0; i < joined.images.size(); i += 7)
            QCOMPARE(decodeFrameIndex(joined.images.at(i)), qint64(i));
        // The second chapter starts at the first one's duration.
        const double tick = double(joined.timeBaseNum) / double(joined.timeBaseDen);
        // The timestamp counts time base ticks, so it is multiplied by the length of a tick to get
        // seconds. The tolerance below is half a frame, about 2.1 ms; a start that is one whole
        // frame off, about 4.2 ms, fails.
        const double secondStart = double(joined.bestEffortTimestamps.at(kChapterFrames)) * tick;
        QVERIFY2(std::abs(secondStart - double(chapterProbe.containerDurationUs) / 1e6) < 0.5 / 240.0,
                 qPrintable(QString::number(secondStart)));
        QVERIFY(std::llabs(joined.containerDurationUs - 3 * chapterProbe.containerDurationUs) <= 500000);
        // The index is at the front.
        const QByteArray head = fileBytes(output).left(4096);
        // Both names have to lie within the first 4096 bytes: if "mdat" is not found, indexOf
        // gives -1 and the comparison fails. This relies on the index of 72 frames being small, so
        // much longer chapters would need a larger head.
        QVERIFY(head.indexOf("moov") >= 0 && head.indexOf("moov") < head.indexOf("mdat"));
    }

    // The scenario is a key that refusals() compares as text, so a new row usually needs a branch
    // there too. "none" has no branch, because the chapter list starts out empty.
    void refusals_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("code");
        QTest::addRow("chapter of another size") << "size" << "original_metadata_invalid";
        QTest::addRow("chapter at 60 frames per second") << "rate" << "original_metadata_invalid";
        QTest::addRow("second chapter of another size") << "secondSize" << "original_metadata_invalid";
        QTest::addRow("second chapter with other encoder settings") << "preset" << "incompatible_chapter_codecs";
        QTest::addRow("mono, then stereo") << "channels" << "incompatible_chapter_codecs";
        QTest::addRow("second chapter with a track more") << "extraTrack" << "incompatible_chapter_streams";
        QTest::addRow("existing output") << "exists" << "invalid_assembly_target";
        QTest::addRow("no chapters") << "none" << "invalid_assembly_target";
        QTest::addRow("missing chapter") << "missing" << "original_metadata_invalid";
    }

    void refusals()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, code);
        const QString plain = chapter(QStringLiteral("plain"));
        QStringList chapters;
        ChapterKind other;
        if (scenario == QLatin1String("size")) {
            other.width = 1280;
            other.height = 720;
            chapters = {chapter(QStringLiteral("hd720"), other)};
        } else if (scenario == QLatin1String("rate")) {
            other.rate = {60, 1};
            chapters = {chapter(QStringLiteral("rate60"), other)};
        } else if (scenario == QLatin1String("secondSize")) {
            // This is the same file as in the "size" row, now in second place. The equal code
            // shows that later chapters are checked as well as the first.
            other.width = 1280;
            other.height = 720;
            chapters = {plain, chapter(QStringLiteral("hd720"), other)};
        } else if (scenario == QLatin1String("preset")) {
            // Size and rate still match; only the H.264 encoder settings differ, so the refusal
            // has to come from comparing codec parameters.
            other.preset = QStringLiteral("veryfast");
            chapters = {plain, chapter(QStringLiteral("veryfast"), other)};
        } else if (scenario == QLatin1String("channels")) {
            ChapterKind mono;
            mono.audioChannels = 1;
            other.audioChannels = 2;
            chapters = {chapter(QStringLiteral("mono"), mono), chapter(QStringLiteral("stereo"), other)};
        } else if (scenario == QLatin1String("extraTrack")) {
            // "mono" is the same file as in the "channels" row, so both places must describe the
            // same kind, whichever row runs first.
            other.audioChannels = 1;
            chapters = {plain, chapter(QStringLiteral("mono"), other)};
        } else if (scenario == QLatin1String("exists")) {
            // The two inputs are the same acceptable file, which leaves the existing output as the
            // reason to refuse.
            chapters = {plain, plain};
        } else if (scenario == QLatin1String("missing")) {
            chapters = {m_dir.filePath(QStringLiteral("nowhere.mp4"))};
        }
        const QString output = newOutput();
        if (scenario == QLatin1String("exists")) {
            QFile file(output);
            // The QFile closes at the end of this block, so the four bytes are on disk before the
            // assembler looks at the target.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
        }
        QCOMPARE(RecordingAssembler::assembleRecording(chapters, output, std::make_shared<std::atomic_bool>(false)),
                 code);
        // An existing file must keep its content. Rows in which the second chapter disagrees with
        // the first make no demand on what is left at the output path.
        if (scenario == QLatin1String("exists"))
            QCOMPARE(fileBytes(output), QByteArray("mine"));
        else if (scenario == QLatin1String("size") || scenario == QLatin1String("rate")
                 || scenario == QLatin1String("missing") || scenario == QLatin1String("none"))
            QVERIFY(!QFile::exists(output)); // refused before anything was written
    }

    void cancelDuringTheResultCheck_data()
    {
        QTest::addColumn<int>("chapters");
        QTest::addRow("one chapter") << 1;
        QTest::addRow("two chapters") << 2;
    }

    // The flag goes up as the result is opened for the check: the interrupted open must come out
    // as a cancellation, not as a metadata failure, although the file itself is complete.
    void cancelDuringTheResultCheck()
    {
        QFETCH(int, chapters);
        QStringList paths{chapter(QStringLiteral("plain"))};
        if (chapters == 2)
            paths << chapter(QStringLiteral("plain2"), {}, kChapterFrames);
        const QString output = newOutput();
        int checks = 0;
        const QString code = RecordingAssembler::assembleRecording(
            paths, output, std::make_shared<std::atomic_bool>(false),
            [&](RecordingAssembler::Step step, std::atomic_bool& flag) {
                // The callback receives the job's own flag, so raising it here cancels at a fixed
                // point and does not depend on timing.
                if (step == RecordingAssembler::Step::ResultCheck) {
                    ++checks;
                    flag = true;
                }
            });
        QCOMPARE(checks, 1);
        QCOMPARE(code, QStringLiteral("save_cancelled"));
        // The finished file stays in place after a cancellation this late, unlike a cancellation
        // before the first chapter, which leaves no file.
        QVERIFY(QFile::exists(output));
    }

    void cancelBeforeAChapter()
    {
        const QString output = newOutput();
        auto flag = std::make_shared<std::atomic_bool>(true);
        QCOMPARE(RecordingAssembler::assembleRecording({chapter(QStringLiteral("plain"))}, output, flag),
                 QStringLiteral("save_cancelled"));
        QVERIFY(!QFile::exists(output));
    }

    void oneFinishedPerAcceptedStart()
    {
        const QString first = chapter(QStringLiteral("plain"));
        const QString second = chapter(QStringLiteral("plain2"), {}, kChapterFrames);
        const QString output = newOutput();
        // This path must stay unused by the refused start, because the third start below writes to
        // it and would fail on an existing file.
        const QString ignored = newOutput();
        RecordingAssembler assembler;
        QSignalSpy finished(&assembler, &RecordingAssembler::finished);
        assembler.start({first, second}, output);
        assembler.start({first}, ignored); // a job runs: ignored
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toString(), QString());
        QVERIFY(!QFile::exists(ignored));

        // A cancel while idle does not reach the next job.
        assembler.cancel();
        assembler.start({first}, ignored);
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1).first().toString(), QString());
        // One more round of events gives a surplus report the chance to arrive before the count is
        // compared again.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 2);
    }

    void cancelOfARunningJobReportsOnce()
    {
        const QString output = newOutput();
        auto* assembler = new RecordingAssembler;
        QSignalSpy finished(assembler, &RecordingAssembler::finished);
        assembler->start({chapter(QStringLiteral("plain")), chapter(QStringLiteral("plain2"), {}, kChapterFrames)},
                         output);
        // Nothing synchronises this call with the job, so the test accepts both outcomes and
        // insists only on a report.
        assembler->cancel();
        QTRY_COMPARE(finished.count(), 1);
        // Cancelled somewhere in the job, or finished just before the flag was seen.
        const QString code = finished.first().first().toString();
        QVERIFY2(code.isEmpty() || code == QLatin1String("save_cancelled"), qPrintable(code));
        delete assembler;
    }

    void destructionWaitsAndEmitsNothing()
    {
        const QString output = newOutput();
        // Declared outside the inner block because the lambda writes to it by reference and it is
        // read after the assembler is gone.
        QList<QString> outcomes;
        {
            RecordingAssembler assembler;
            connect(&assembler, &RecordingAssembler::finished, this, [&](const QString& e) { outcomes << e; });
            assembler.start({chapter(QStringLiteral("plain")), chapter(QStringLiteral("plain2"), {}, kChapterFrames)},
                            output);
        }
        // Anything still queued by the destroyed assembler would be delivered here.
        QCoreApplication::processEvents();
        QVERIFY(outcomes.isEmpty());
    }
};

// The guiless main creates a QCoreApplication, which is enough for the event loop and for painting
// into QImage without a display.
QTEST_GUILESS_MAIN(TestRecordingAssembler)
#include "tst_recording_assembler.moc"

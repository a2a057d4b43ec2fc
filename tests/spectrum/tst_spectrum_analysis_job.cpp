/*
 * Runs the whole analysis, from decoded frames to candidates, and checks its results, messages,
 * progress and cancellation. Some tests decode clips written to a temporary directory, others use
 * a scripted frame source that can produce faults a real file rarely shows. requestFor and
 * scriptedInfo build the request, runAnalysis returns the complete result, and scripted supplies
 * the source when no file is to be decoded. The clip written in initTestCase is shared by many
 * tests, which read its record or change a copy.
 */
#include "spectrum_fixtures.h"

#include "spectrum/band_power.h"
#include "spectrum/spectrum_analysis_job.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <stdexcept>

using namespace vexo;
using namespace vexo::test_spectrum;
using vexo::project_data::FrequencyCandidate;
using vexo::project_data::SpectrumAnalysisRequest;
using vexo::project_data::SpectrumResult;

namespace {

// The tests compare complete messages, so a change of wording in the job has to be repeated here.
const QString kNoSignals = QStringLiteral(
    "No continuous reliable phase signals were found. Select a textured region or a shorter "
    "stable fragment.");
const QString kMismatch = QStringLiteral("Decoded frames do not match the selected uniform range.");
const QString kIncomplete = QStringLiteral("The selected frame range could not be decoded completely.");
const QString kProcessing = QStringLiteral("Spectrum analysis failed while allocating or processing data.");

// Fills a request for the frames from start up to but not including end. The default grid of 16 x
// 8 gives the 128 sites that some tests count on.
SpectrumAnalysisRequest requestFor(const VideoInfo& info, qint64 start, qint64 end,
                                   QSize grid = QSize(16, 8))
{
    SpectrumAnalysisRequest request;
    request.videoInfo = info;
    request.startFrame = start;
    request.endFrameExclusive = end;
    request.requestedGrid = grid;
    // progressOfSixtyFiveFrames relies on this count: its expected steps come from batches of two
    // sites.
    request.workerThreadCount = 2;
    return request;
}

int binOf(const FrequencyCandidate& c, const SpectrumResult& r)
{
    return int(std::lround(c.frequencyHz / r.binWidthHz));
}

// A prepared record for a scripted source of frames of the given size.
VideoInfo scriptedInfo(QSize size, int frames)
{
    VideoInfo info;
    info.filePath = QStringLiteral("/scripted/clip.nut");
    info.frameSize = size;
    info.frameCount = frames;
    info.captureFrameRate = 100.0;
    info.nominalFrameRate = 100.0;
    return info;
}

SpectrumAnalysis::AnalysisSourceFactory scripted(const FrameScript& script, std::atomic_int* opened = nullptr)
{
    // The script is captured by value, so a source can be made after the caller's copy is gone.
    // The counter is only a borrowed pointer and must outlive the run.
    return [script, opened](const project_data::CancellationCallback&, int) {
        return std::make_unique<ScriptedFrameSource>(script, opened);
    };
}

} // namespace

class TestSpectrumAnalysisJob : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // 257 frames at 100 fps: 256 samples, N = 256, bin width 100 / 256 Hz. Bin 20 is
        // 7.8125 Hz; 0.25 px of motion.
        MotionClip clip;
        // Bin numbers refer to 256 samples, the number of frame differences and not of frames.
        // With 257 frames the tone completes exactly 20 cycles and falls on a bin.
        clip.displacement = binTones({{20.0, 0.25}}, 256);
        QString error;
        QVERIFY2(writeMotionClip(m_dir.filePath("tone.nut"), clip, &m_tone, &error), qPrintable(error));
    }

    void toneOnABin_data()
    {
        QTest::addColumn<QString>("clipName");
        QTest::addColumn<double>("captureRate");
        QTest::addColumn<QSize>("grid");
        QTest::addRow("lossless 100 fps") << "tone" << 100.0 << QSize(16, 8);
        QTest::addRow("lossless captured at 240 fps") << "tone" << 240.0 << QSize(16, 8);
        QTest::addRow("lossless captured at 1000 fps, 32x16") << "tone" << 1000.0 << QSize(32, 16);
        QTest::addRow("H.264 360x640") << "h264" << 100.0 << QSize(32, 16);
        QTest::addRow("H.264 204x122") << "h264small" << 100.0 << QSize(32, 16);
    }

    void toneOnABin()
    {
        QFETCH(QString, clipName);
        QFETCH(double, captureRate);
        QFETCH(QSize, grid);
        VideoInfo info = m_tone;
        if (clipName != QLatin1String("tone")) {
            MotionClip clip;
            // The H.264 clips add lossy coding and, in the small case, a size of 204 x 122. They
            // move by 0.4 px instead of 0.25 px.
            clip.width = clipName == QLatin1String("h264small") ? 204 : 360;
            clip.height = clipName == QLatin1String("h264small") ? 122 : 640;
            clip.codec = test_support::SyntheticCodec::H264;
            clip.displacement = binTones({{20.0, 0.4}}, 256);
            QString error;
            QVERIFY2(writeMotionClip(m_dir.filePath(clipName + ".clip"), clip, &info, &error), qPrintable(error));
        }
        // Set after the clip is written, as writing fills in the record. Only the record changes,
        // so the same pictures are analysed as if captured at another speed.
        info.captureFrameRate = captureRate;
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(requestFor(info, 0, 257, grid), {}, {});
        QVERIFY2(result.succeeded, qPrintable(result.errorMessage));
        QVERIFY(!result.cancelled);
        QVERIFY(result.errorMessage.isEmpty());
        QCOMPARE(result.fftSize, 256);
        QCOMPARE(result.sampleCount, 256);
        QCOMPARE(result.binWidthHz, captureRate / 256.0);
        // The grid fixes the number of selected sites, 128 or 512, and each of them keeps an entry
        // in sites. Spectra exist for the valid ones only, so the two lists must not be indexed
        // alike.
        QCOMPARE(result.selectedSites, grid.width() * grid.height());
        QVERIFY(result.validSites > result.selectedSites / 2);
        QCOMPARE(int(result.siteSpectra.size()), result.validSites);
        QCOMPARE(int(result.sites.size()), result.selectedSites);
        QVERIFY(!result.firstFrame.isNull());
        QCOMPARE(result.firstFrame.size(), info.frameSize);
        QVERIFY(!result.candidates.empty());
        const FrequencyCandidate& top = result.candidates[0];
        // The candidate moves with the capture rate: bin 20 at every rate.
        QCOMPARE(binOf(top, result), 20);
        // Bin 20 becomes 7.8125 Hz at 100 fps, 18.75 Hz at 240 fps and 78.125 Hz at 1000 fps.
        QCOMPARE(top.frequencyHz, 20.0 * captureRate / 256.0);
        QCOMPARE(top.relativePower, 1.0);
        // Hann neighbours of an on-bin tone hold a quarter of its power: the band is the bin
        // +- half a bin.
        QCOMPARE(top.lowerHz, 19.5 * result.binWidthHz);
        QCOMPARE(top.upperHz, 20.5 * result.binWidthHz);
        QVERIFY(top.spatialSupport > 0.9);
        // Every accepted site covers the fragment: stability is evaluated, present in both halves.
        QVERIFY(top.stabilityEvaluated);
        QCOMPARE(top.stability, 1.0);
        QVERIFY(result.elapsedMs >= 0);
        // The picture is analysed at a reduced size: the long side goes from 640 to 512, a factor
        // of 0.8, and 360 becomes 288. firstFrame above still has the full size.
        if (clipName == QLatin1String("h264"))
            QCOMPARE(result.analysisSize, QSize(288, 512));
    }

    void movingHalfAloneHasBandPower()
    {
        MotionClip clip;
        clip.width = 241;
        clip.height = 97;
        // Only the left 100 px move, followed by a gap of 30 px without texture and then a part
        // that stands still. This separates sites with band power from those without.
        clip.movingWidth = 100;
        clip.gapWidth = 30; // a cell is (241 - 12) / 16 = 14 px wide
        clip.displacement = binTones({{20.0, 0.25}}, 256);
        VideoInfo info;
        QString error;
        QVERIFY2(writeMotionClip(m_dir.filePath("half.nut"), clip, &info, &error), qPrintable(error));
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(requestFor(info, 0, 257), {}, {});
        QVERIFY2(result.succeeded, qPrintable(result.errorMessage));
        const FrequencyCandidate& top = result.candidates.at(0);
        QCOMPARE(binOf(top, result), 20);
        // Uses the band of the top candidate, so the check covers the edges found by the analysis
        // together with the power measured between them.
        const auto rows = SpectrumAnalysis::bandPowerBySite(result.siteSpectra, result.binWidthHz,
                                                            top.lowerHz, top.upperHz);
        int moving = 0;
        for (const auto& row : rows) {
            const double x = row.sampleX * clip.width;
            // Sample positions are fractions of the width, hence the scaling to pixels above. A
            // valid row may lie only in the moving part.
            if (row.valid) {
                QVERIFY2(x < clip.movingWidth, qPrintable(QString::number(x)));
                ++moving;
            }
            // Positions from 96 to 100 px are left open, because a cell there can straddle the
            // edge of the motion.
            if (x < clip.movingWidth - 4)
                QVERIFY2(row.valid, qPrintable(QString::number(x)));
        }
        // About seven columns of 14 px fit into 100 px, in eight rows, so some 56 cells can move.
        // Asking for 40 keeps the loop above from passing with hardly any valid rows.
        QVERIFY(moving >= 40);
        // The gap has no texture: its cells are not accepted.
        for (const auto& site : result.sites) {
            const double x = site.sampleX * clip.width;
            // The inset of 8 px exceeds half a cell, so a 14 px cell around such a position stays
            // between 101 and 129 px, inside the gap.
            if (x > clip.movingWidth + 8 && x < clip.movingWidth + clip.gapWidth - 8)
                QVERIFY(!site.textured);
        }
    }

    void twoTonesGiveTheirPowerRatio()
    {
        MotionClip clip;
        // Amplitudes of 0.2 and 0.1 px have a power ratio of (0.1 / 0.2)^2 = 0.25. The check
        // allows five percent of that, from 0.2375 to 0.2625.
        clip.displacement = binTones({{20.0, 0.2}, {45.0, 0.1}}, 256);
        VideoInfo info;
        QString error;
        QVERIFY2(writeMotionClip(m_dir.filePath("two.nut"), clip, &info, &error), qPrintable(error));
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(requestFor(info, 0, 257), {}, {});
        QVERIFY2(result.succeeded, qPrintable(result.errorMessage));
        QVERIFY(result.candidates.size() >= 2);
        QCOMPARE(binOf(result.candidates[0], result), 20);
        QCOMPARE(binOf(result.candidates[1], result), 45);
        const double ratio = result.candidates[1].relativePower;
        QVERIFY2(std::abs(ratio - 0.25) < 0.25 * 0.05, qPrintable(QString::number(ratio)));
    }

    void progressOfSixtyFiveFrames()
    {
        QList<double> reports;
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(
            requestFor(m_tone, 10, 75), {}, [&](double p) { reports.append(p); });
        QVERIFY2(result.succeeded, qPrintable(result.errorMessage));
        QCOMPARE(result.sampleCount, 64);
        QList<double> expected;
        // Decoding takes the first 0.9 of the progress and reports the first frame and then every
        // sixteenth after it. Frame 65 is the last one here and closes the stage at 0.9.
        for (int frame : {1, 17, 33, 49, 65})
            expected.append(frame * 0.9 / 65.0);
        // Two workers: batches of two sites, a report at every 16 sites.
        const int sites = result.validSites;
        // The loop stops short of the last site because the end of the stage has its own report.
        // With 128 sites it adds 16 to 112, seven entries, and 0.99 follows once.
        for (int done = 16; done < sites; done += 16)
            expected.append(0.9 + 0.09 * double(done) / sites);
        expected.append(0.9 + 0.09);
        // The final 1.0 is a separate report after the spectrum stage, which leaves a moment in
        // between where a run can still be cancelled.
        expected.append(1.0);
        QCOMPARE(reports.size(), expected.size());
        for (int i = 0; i < reports.size(); ++i)
            QVERIFY2(std::abs(reports[i] - expected[i]) < 1e-12,
                     qPrintable(QStringLiteral("%1: %2 against %3").arg(i).arg(reports[i]).arg(expected[i])));
    }

    void invalidRequestReturnsAtOnce()
    {
        std::atomic_int opened{0};
        FrameScript script;
        script.image = [](int) { return QImage(); };
        SpectrumAnalysisRequest request = requestFor(m_tone, 0, 257);
        // Start and end are both 0, so the range is empty. The counter must stay at 0, which shows
        // that the request is checked before a source is created.
        request.endFrameExclusive = 0;
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(request, {}, {}, scripted(script, &opened));
        QCOMPARE(result.errorMessage, QStringLiteral("Select a frame range inside the source video."));
        QVERIFY(!result.succeeded && !result.cancelled);
        QCOMPARE(result.elapsedMs, qint64(0));
        QCOMPARE(opened.load(), 0);
        // A refused request is still copied into the result, so the caller can tell which request
        // the message belongs to.
        QCOMPARE(result.request.videoInfo.filePath, m_tone.filePath);
        QCOMPARE(result.request.endFrameExclusive, qint64(0));
    }

    void greyVideoHasNoSignals()
    {
        MotionClip clip;
        clip.grey = true;
        // 70 frames give 69 samples, more than the minimum of 64, so the failure comes from the
        // missing texture and not from the length.
        clip.frameCount = 70;
        VideoInfo info;
        QString error;
        QVERIFY2(writeMotionClip(m_dir.filePath("grey.nut"), clip, &info, &error), qPrintable(error));
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(requestFor(info, 0, 70), {}, {});
        QCOMPARE(result.errorMessage, kNoSignals);
        QVERIFY(!result.succeeded && !result.cancelled);
        // The failed result still lists all 16 * 8 = 128 sites, none of them valid, so the
        // rejected places can be shown. The elapsed time stays 0.
        QCOMPARE(result.validSites, 0);
        QCOMPARE(result.selectedSites, 128);
        QCOMPARE(int(result.sites.size()), 128);
        QCOMPARE(result.elapsedMs, qint64(0));
    }

    void throwingProgressFails_data()
    {
        // The job reports 0.9 to 0.99 during the spectrum stage, so 0.95 throws there, while 0.0
        // throws at the first report and 1.0 at the very last.
        QTest::addColumn<double>("throwAt");
        QTest::addColumn<bool>("standard");
        QTest::addRow("during decoding, standard") << 0.0 << true;
        QTest::addRow("during decoding, not standard") << 0.0 << false;
        QTest::addRow("in the spectrum stage") << 0.95 << true;
        QTest::addRow("at the end") << 1.0 << false;
    }

    void throwingProgressFails()
    {
        QFETCH(double, throwAt);
        QFETCH(bool, standard);
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(
            requestFor(m_tone, 0, 129), {}, [&](double p) {
                // A callback that throws must end in an ordinary failed result and not reach the
                // caller as an exception. At 1.0 the work is already done, and the result must
                // still not count as succeeded.
                if (p >= throwAt) {
                    if (standard)
                        throw std::runtime_error("progress");
                    // An int does not derive from std::exception, so a handler for standard
                    // exceptions alone would let it through.
                    throw 42;
                }
            });
        QCOMPARE(result.errorMessage, kProcessing);
        QVERIFY(!result.succeeded);
        QVERIFY(!result.cancelled);
    }

    void frameChecks_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::addRow("duplicate timestamp") << 0 << kMismatch;
        QTest::addRow("decreasing timestamp") << 1 << kMismatch;
        QTest::addRow("skipped frame index") << 2 << kMismatch;
        QTest::addRow("frame of another size") << 3 << kMismatch;
        QTest::addRow("negative timestamp") << 4 << kMismatch;
        QTest::addRow("null image") << 5 << kMismatch;
        QTest::addRow("video ends early") << 6 << kIncomplete;
        QTest::addRow("decoding error keeps its text") << 7 << QStringLiteral("Decoder broke.");
    }

    void frameChecks()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        const QSize size(120, 80);
        const QImage textured = motionFrame(MotionClip{120, 80, 257, 100, 12.0, {}, -1, 0, false, test_support::SyntheticCodec::Ffv1}, 0);
        FrameScript script;
        // The same picture is returned for every index, apart from the faults at frame 30. By then
        // many frames have passed the checks, so testing the first frame alone would not be
        // enough.
        script.image = [=](int i) {
            if (fault == 3 && i == 30)
                return textured.scaled(122, 80);
            if (fault == 5 && i == 30)
                return QImage();
            return textured;
        };
        // Frames are 10000 us apart. Frame 31 gets the time of frame 30 here and that of frame 29
        // in the next case: timestamps have to rise strictly, so an equal one is refused as well.
        if (fault == 0)
            script.timestampUs = [](int i) { return qint64(i == 31 ? 30 : i) * 10000; };
        if (fault == 1)
            script.timestampUs = [](int i) { return qint64(i == 31 ? 29 : i) * 10000; };
        if (fault == 4)
            script.timestampUs = [](int i) { return i == 30 ? qint64(-1) : qint64(i) * 10000; };
        // Frame 30 calls itself 31 and later ones stay shifted by one, while their times still
        // rise. Only a check of the index itself finds this.
        if (fault == 2)
            script.frameIndex = [](int i) { return i >= 30 ? i + 1 : i; };
        if (fault == 6)
            script.endAt = 50;
        // Stops at the same place as case 6, but with an error text from the source, which takes
        // precedence over the general message.
        if (fault == 7) {
            script.endAt = 50;
            script.readError = QStringLiteral("Decoder broke.");
        }
        // The range of 100 frames lies well inside the 200 of the record, so the request is
        // accepted and the fault shows up while reading.
        SpectrumAnalysisRequest request = requestFor(scriptedInfo(size, 200), 0, 100);
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(request, {}, {}, scripted(script));
        QCOMPARE(result.errorMessage, message);
        QVERIFY(!result.succeeded && !result.cancelled);
    }

    void truncatedRangeFromAPreparedRecord()
    {
        // The record promises 300 frames; the file holds 257.
        VideoInfo info = m_tone;
        // The range 200 to 300 passes the request check, which relies on the record. Reading runs
        // out at frame 257, and the partial data must not be analysed.
        info.frameCount = 300;
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(requestFor(info, 200, 300), {}, {});
        QVERIFY(!result.succeeded && !result.cancelled);
        QCOMPARE(result.errorMessage, kIncomplete);
    }

    void largeFirstFrameIsScaled_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("firstFrame");
        // The stored first frame is a smaller copy for large videos, here half the size in both
        // directions. A frame of 1280 x 720 is kept as it is and not enlarged.
        QTest::addRow("3840x2160") << QSize(3840, 2160) << QSize(1920, 1080);
        QTest::addRow("1280x720") << QSize(1280, 720) << QSize(1280, 720);
    }

    void largeFirstFrameIsScaled()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, firstFrame);
        // A uniform picture has no texture to follow, so the run ends without signals. The first
        // frame must be in the result even then.
        QImage grey(size, QImage::Format_RGBA8888);
        grey.fill(QColor(128, 128, 128));
        FrameScript script;
        script.image = [grey](int) { return grey; };
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(
            requestFor(scriptedInfo(size, 65), 0, 65), {}, {}, scripted(script));
        QCOMPARE(result.errorMessage, kNoSignals);
        QCOMPARE(result.firstFrame.size(), firstFrame);
    }

    void cancellation_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addRow("before opening") << 0;
        QTest::addRow("while decoding") << 1;
        QTest::addRow("inside a read") << 2;
        QTest::addRow("in the spectrum stage") << 3;
        QTest::addRow("after the spectrum stage finished") << 4;
    }

    void cancellation()
    {
        QFETCH(int, stage);
        // Shared ownership, because the callback and the script each keep a copy of the pointer.
        // It is atomic since the job may ask from another thread.
        auto flag = std::make_shared<std::atomic_bool>(false);
        const project_data::CancellationCallback cancel = [flag] { return flag->load(); };
        QList<double> reports;
        SpectrumAnalysis::SpectrumProgress progress = [&](double p) {
            reports.append(p);
            // Sets the flag from within a progress report, which fixes the stage reached. Stage 1
            // triggers in the decoding part below 0.9, stage 3 above it, and stage 4 at 0.99, when
            // the spectra are finished but 1.0 has not been reported.
            if ((stage == 1 && p > 0.3) || (stage == 3 && p > 0.9) || (stage == 4 && p >= 0.99))
                flag->store(true);
        };
        SpectrumResult result;
        if (stage == 2) {
            FrameScript script;
            const QImage textured = motionFrame(MotionClip{120, 80, 257, 100, 12.0, {}, -1, 0, false, test_support::SyntheticCodec::Ffv1}, 0);
            script.image = [textured](int) { return textured; };
            // Here the source gets the flag, so that cancellation arrives during a read and not
            // between two progress reports.
            script.cancelAt = 40;
            script.cancelFlag = flag;
            result = SpectrumAnalysis::runAnalysis(requestFor(scriptedInfo(QSize(120, 80), 100), 0, 100),
                                                   cancel, progress, scripted(script));
        } else {
            if (stage == 0)
                flag->store(true);
            result = SpectrumAnalysis::runAnalysis(requestFor(m_tone, 0, 257), cancel, progress);
        }
        QVERIFY(result.cancelled);
        QVERIFY(!result.succeeded);
        // Once work has started, cancelling must leave no message: it is not an error, even if it
        // interrupts a read.
        if (stage != 0)
            QCOMPARE(result.errorMessage, QString());
        // A cancelled run may not report completion, including stage 4, so the flag is asked once
        // more after the spectrum stage.
        QVERIFY(!reports.contains(1.0));
    }

private:
    // Holds all written clips and deletes them when the test object is destroyed. The tests use
    // different file names and do not overwrite each other's clips.
    QTemporaryDir m_dir;
    // Filled once by initTestCase, which Qt Test runs before the other slots. Tests that need
    // other values change a copy, as a change here would reach the tests that follow.
    VideoInfo m_tone;
};

// No GUI application is needed, since QImage works without one, so the test can run on a machine
// without a display.
QTEST_GUILESS_MAIN(TestSpectrumAnalysisJob)
#include "tst_spectrum_analysis_job.moc"

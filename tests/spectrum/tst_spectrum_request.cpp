/*
 * Tests how an analysis request sizes its work and refuses bad input, and how the relative power
 * of a frequency band is computed from a result. validRequest() supplies a request that passes
 * validation; the rows then change a few fields and name the message that must come back, with an
 * empty string for success. Where a row breaks several rules at once, the expected message pins
 * the order of the checks. Column names in a _data() function must match those its test fetches.
 */
#include "spectrum/band_power.h"
#include "spectrum/spectrum_analysis_request.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>
#include <QTranslator>

#include <cmath>
#include <limits>

using namespace vexo;
using namespace vexo::project_data;

// Makes the request known to Qt's meta-type system so that it can be a test data column. The macro
// has to stand at global scope, hence the fully qualified name.
Q_DECLARE_METATYPE(vexo::project_data::SpectrumAnalysisRequest)

namespace {

// Baseline for the rows below. Its 1000 frames lie inside the clip, above the 65-frame minimum and
// below the budget of the default 32x16 grid, so a row that changes one field fails for that field
// alone.
SpectrumAnalysisRequest validRequest(QSize frameSize = QSize(1920, 1080))
{
    SpectrumAnalysisRequest request;
    request.videoInfo.filePath = QStringLiteral("/videos/pump.mp4");
    request.videoInfo.frameSize = frameSize;
    request.videoInfo.frameCount = 100000;
    request.videoInfo.captureFrameRate = 240.0;
    request.startFrame = 0;
    request.endFrameExclusive = 1000;
    return request;
}

// These are the untranslated source texts. The comparisons hold because no translator is installed
// while validation() runs, and rewording a message in the request means changing it here too.
const QString kWorkers = QStringLiteral("Select automatic resource usage or a supported worker thread count.");
const QString kSource = QStringLiteral("A prepared source video is required.");
const QString kRate = QStringLiteral("Enter a capture frame rate greater than 0 and no greater than 10000 fps.");
const QString kRange = QStringLiteral("Select a frame range inside the source video.");
const QString kLength = QStringLiteral("Select between 65 and 65537 frames for spectrum analysis.");
const QString kRegion = QStringLiteral("Select a region at least 32 by 32 pixels inside the frame.");
const QString kPixels = QStringLiteral("The source exceeds the spectrum analysis limit of 32 megapixels.");
const QString kGrid = QStringLiteral("Select one of the available grid densities.");
const QString kNarrow = QStringLiteral("The analysis region is too narrow after spatial reduction.");

// Inserts the number without digit grouping, as validate() must do under whatever locale is the
// default.
QString budgetMessage(qint64 frames)
{
    return QStringLiteral("This grid supports at most %1 frames within the signal memory budget. "
                          "Shorten the fragment or choose a coarser grid.")
        .arg(frames);
}

} // namespace

class TestSpectrumRequest : public QObject {
    Q_OBJECT

private slots:
    // Expected sizes follow three steps: scale the region so that its longer side is at most 512,
    // fit a grid into the reduced picture, then divide the signal budget by the number of sites.
    void sizing_data()
    {
        QTest::addColumn<QSize>("frameSize");
        QTest::addColumn<QRectF>("roi");
        QTest::addColumn<QSize>("requestedGrid");
        QTest::addColumn<QSize>("reduced");
        QTest::addColumn<QSize>("grid");
        QTest::addColumn<qint64>("maximumFrames");

        const QRectF full(0, 0, 1, 1);
        // 32 x 16 = 512 sites, and 8388608 / 512 + 1 = 16385 frames. Four times the sites, as in
        // the 64x32 row, leaves 8388608 / 2048 + 1 = 4097.
        QTest::addRow("1080p full 32x16") << QSize(1920, 1080) << full << QSize(32, 16)
                                          << QSize(512, 288) << QSize(32, 16) << qint64(16385);
        QTest::addRow("1080p full 16x8") << QSize(1920, 1080) << full << QSize(16, 8)
                                         << QSize(512, 288) << QSize(16, 8) << qint64(65537);
        QTest::addRow("1080p full 64x32") << QSize(1920, 1080) << full << QSize(64, 32)
                                          << QSize(512, 288) << QSize(64, 32) << qint64(4097);
        // 60 x 40 source pixels: (60 - 12) / 4 = 12 columns, (40 - 12) / 4 = 7 rows for every
        // density; 8388608 / 84 + 1 = 99865 frames, capped.
        const QRectF small(0.0, 0.0, 60.0 / 1920.0, 40.0 / 1080.0);
        QTest::addRow("60x40 region 16x8") << QSize(1920, 1080) << small << QSize(16, 8)
                                           << QSize(60, 40) << QSize(12, 7) << qint64(65537);
        QTest::addRow("60x40 region 64x32") << QSize(1920, 1080) << small << QSize(64, 32)
                                            << QSize(60, 40) << QSize(12, 7) << qint64(65537);
        // Only the width limits the grid: (32 - 12) / 4 = 5 columns, while (240 - 12) / 4 = 57
        // rows are cut to the requested 16.
        QTest::addRow("32 px wide region") << QSize(320, 240) << QRectF(0, 0, 0.1, 1)
                                           << QSize(32, 16) << QSize(32, 240) << QSize(5, 16)
                                           << qint64(65537);
        QTest::addRow("portrait 360x640") << QSize(360, 640) << full << QSize(32, 16)
                                          << QSize(288, 512) << QSize(32, 16) << qint64(16385);
        // The reduced height is rounded down: 1520 * 512 / 2704 = 287.8 gives 287, not 288.
        QTest::addRow("odd 2704x1520") << QSize(2704, 1520) << full << QSize(64, 32)
                                       << QSize(512, 287) << QSize(64, 32) << qint64(4097);
        QTest::addRow("no frame size") << QSize() << full << QSize(32, 16) << QSize() << QSize()
                                       << qint64(0);
        // 0.5 + 0.6 reaches 1.1 of the frame width. Such a region yields invalid sizes and a zero
        // frame count instead of being clipped to the frame.
        QTest::addRow("region past the edge") << QSize(640, 480) << QRectF(0.5, 0, 0.6, 1)
                                              << QSize(32, 16) << QSize() << QSize() << qint64(0);
        // The picture still reduces, 15 * 512 / 640 = 12 rows of pixels, but (12 - 12) / 4 leaves
        // no grid row, so the grid is empty and the frame count 0.
        QTest::addRow("15 px high") << QSize(640, 480) << QRectF(0, 0, 1, 15.0 / 480.0)
                                    << QSize(32, 16) << QSize(512, 12) << QSize() << qint64(0);
    }

    void sizing()
    {
        QFETCH(QSize, frameSize);
        QFETCH(QRectF, roi);
        QFETCH(QSize, requestedGrid);
        QFETCH(QSize, reduced);
        QFETCH(QSize, grid);
        QFETCH(qint64, maximumFrames);
        SpectrumAnalysisRequest request = validRequest(frameSize);
        request.roi = roi;
        request.requestedGrid = requestedGrid;
        QCOMPARE(request.reducedAnalysisSize(), reduced);
        QCOMPARE(request.effectiveGrid(), grid);
        QCOMPARE(request.maximumFrameCount(), maximumFrames);
    }

    void validation_data()
    {
        QTest::addColumn<SpectrumAnalysisRequest>("request");
        QTest::addColumn<QString>("message");

        QTest::addRow("valid") << validRequest() << QString();
        // Changes to r carry over from row to row until it is assigned validRequest() again, so
        // moving or removing a row can alter the ones after it.
        SpectrumAnalysisRequest r = validRequest();
        r.workerThreadCount = 256;
        QTest::addRow("256 workers") << r << QString();
        // Breaks the worker, source, rate and grid rules together; the worker message has to win.
        r.workerThreadCount = 257;
        r.videoInfo.filePath.clear();
        r.videoInfo.captureFrameRate = 0.0;
        r.requestedGrid = QSize(8, 8);
        QTest::addRow("257 workers before everything else") << r << kWorkers;
        r = validRequest();
        r.workerThreadCount = -1;
        QTest::addRow("negative workers") << r << kWorkers;
        r = validRequest();
        r.videoInfo.filePath.clear();
        r.videoInfo.captureFrameRate = -1.0;
        QTest::addRow("no file path before the rate") << r << kSource;
        r = validRequest();
        r.videoInfo.frameSize = QSize(0, 1080);
        QTest::addRow("no frame size") << r << kSource;
        r = validRequest();
        // NaN compares false with both limits, so a check written only as "too small or too large"
        // would let it through.
        r.videoInfo.captureFrameRate = std::numeric_limits<double>::quiet_NaN();
        QTest::addRow("rate NaN") << r << kRate;
        // The end of 0 also makes the range empty, which shows that the rate is checked first.
        // Both fields are put back before the row that accepts exactly 10000.
        r.videoInfo.captureFrameRate = 10000.5;
        r.endFrameExclusive = 0;
        QTest::addRow("rate above 10000 before the range") << r << kRate;
        r.videoInfo.captureFrameRate = 10000.0;
        r.endFrameExclusive = 1000;
        QTest::addRow("rate 10000") << r << QString();
        r = validRequest();
        r.endFrameExclusive = r.videoInfo.frameCount + 1;
        QTest::addRow("range past the end") << r << kRange;
        r = validRequest();
        r.startFrame = -1;
        QTest::addRow("negative start") << r << kRange;
        r = validRequest();
        // An empty range also has fewer than 65 frames, so this row fixes the range check ahead of
        // the length check.
        r.startFrame = 10;
        r.endFrameExclusive = 10;
        QTest::addRow("empty range") << r << kRange;
        r = validRequest();
        // The region is about 2 by 1 pixels and would be refused as well; the length message must
        // come first.
        r.endFrameExclusive = 64;
        r.roi = QRectF(0, 0, 0.001, 0.001);
        QTest::addRow("64 frames before the region") << r << kLength;
        r.endFrameExclusive = 65;
        r.roi = QRectF(0, 0, 1, 1);
        QTest::addRow("65 frames") << r << QString();
        r = validRequest();
        // The coarse grid is needed here: the default 32x16 would stop at its budget of 16385
        // frames long before the length limit.
        r.requestedGrid = QSize(16, 8);
        r.endFrameExclusive = 65537;
        QTest::addRow("65537 frames 16x8") << r << QString();
        r.endFrameExclusive = 65538;
        QTest::addRow("65538 frames") << r << kLength;
        r = validRequest();
        // The minimum applies to the unrounded width: 31.9 pixels fail although they would round
        // to 32.
        r.roi = QRectF(0, 0, 31.9 / 1920.0, 0.5);
        QTest::addRow("31.9 px region") << r << kRegion;
        r.roi = QRectF(0, 0, 32.0 / 1920.0, 0.5);
        QTest::addRow("32 px region") << r << QString();
        r.roi = QRectF(0.5, 0.5, 0.6, 0.2);
        QTest::addRow("region past the edge") << r << kRegion;
        r.roi = QRectF(0, 0, std::numeric_limits<double>::infinity(), 0.5);
        QTest::addRow("infinite region") << r << kRegion;
        // A megapixel counts as 1048576 pixels here: 8192 x 4096 = 33554432 is exactly 32 of them
        // and passes below, while one more line fails. The unavailable 1x1 grid shows that the
        // size is checked before the grid.
        r = validRequest(QSize(8192, 4097));
        r.requestedGrid = QSize(1, 1);
        QTest::addRow("above 32 megapixels before the grid") << r << kPixels;
        r = validRequest(QSize(8192, 4096));
        QTest::addRow("exactly 32 megapixels") << r << QString();
        r = validRequest();
        r.requestedGrid = QSize(16, 16);
        QTest::addRow("unknown grid") << r << kGrid;
        r = validRequest();
        // 34 pixels satisfy the 32-pixel minimum, but 9 rows after reduction are fewer than the 12
        // that the grid margins take.
        r.roi = QRectF(0, 0, 1, 34.0 / 1080.0); // 1920 x 34 reduces to 512 x 9
        QTest::addRow("too narrow after reduction") << r << kNarrow;
        r = validRequest();
        r.requestedGrid = QSize(64, 32);
        r.endFrameExclusive = 4098;
        QTest::addRow("64x32 above its budget") << r << budgetMessage(4097);
        r.endFrameExclusive = 4097;
        QTest::addRow("64x32 at its budget") << r << QString();
        r = validRequest();
        r.endFrameExclusive = 16386;
        QTest::addRow("32x16 above its budget") << r << budgetMessage(16385);
    }

    void validation()
    {
        QFETCH(SpectrumAnalysisRequest, request);
        QFETCH(QString, message);
        QCOMPARE(request.validate(), message);
    }

    void budgetMessageIgnoresLocale()
    {
        const QLocale previous;
        // German groups thousands with a dot, so locale-aware formatting would give 16.385 and the
        // search for 16385 would fail.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        SpectrumAnalysisRequest r = validRequest();
        r.endFrameExclusive = 16386;
        const QString message = r.validate();
        // Restored before the check, because a failing QVERIFY2 returns at once and would leave
        // the German default for later tests.
        QLocale::setDefault(previous);
        QVERIFY2(message.contains(QLatin1String("16385")), qPrintable(message));
    }

    // The messages reach the user through the interface catalogue; they must be filed there
    // under the context the code asks for.
    void messagesFollowTheRussianCatalogue_data()
    {
        QTest::addColumn<SpectrumAnalysisRequest>("request");
        QTest::addColumn<QString>("message");

        SpectrumAnalysisRequest r = validRequest();
        r.videoInfo.captureFrameRate = 0.0;
        QTest::addRow("frame rate")
            << r << QStringLiteral("Введите частоту кадров съёмки больше 0 и не больше 10000 кадр/с.");
        r = validRequest();
        r.endFrameExclusive = 16386;
        QTest::addRow("memory budget")
            << r
            << QStringLiteral("В пределах памяти для сигналов эта сетка поддерживает не более 16385 "
                              "кадров. Сократите фрагмент или выберите более грубую сетку.");
    }

    void messagesFollowTheRussianCatalogue()
    {
        QFETCH(SpectrumAnalysisRequest, request);
        QFETCH(QString, message);
        QTranslator russian;
        QVERIFY(russian.load(QStringLiteral(":/i18n/vexo-motion_ru_RU.qm")));
        // The translator must be in place before validate() runs, since the expected text is the
        // one looked up during that call.
        QCoreApplication::installTranslator(&russian);
        const QString translated = request.validate();
        QCoreApplication::removeTranslator(&russian);
        QCOMPARE(translated, message);
    }

    // Bin i lies at i times the bin width. The value is the power of the bins inside the band
    // divided by the power of all bins except bin 0.
    void relativeBandPower_data()
    {
        QTest::addColumn<QList<double>>("spectrum");
        QTest::addColumn<double>("binWidth");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("expected"); // NaN: no value

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const QList<double> spectrum{0, 1, 2, 3, 4};
        // Bins 2 and 3 hold 2 + 3 = 5 of the total 1 + 2 + 3 + 4 = 10, hence 0.5.
        QTest::addRow("bins 2 and 3") << spectrum << 1.0 << 1.5 << 3.2 << 0.5;
        // Leaving out bin 0 gives 1 / 2; counting its 100 would push the share below 0.01. Bin 1
        // sits exactly on the upper edge and is included.
        QTest::addRow("bin 0 never counted") << QList<double>{100, 1, 1} << 1.0 << 0.01 << 1.0 << 0.5;
        QTest::addRow("band without bins") << spectrum << 1.0 << 0.1 << 0.9 << 0.0;
        QTest::addRow("whole spectrum") << spectrum << 1.0 << 0.5 << 100.0 << 1.0;
        // With no power at all the share would be 0 / 0, so there is no value. An empty band over
        // a non-zero total, as two rows above, is a true 0.
        QTest::addRow("all zero") << QList<double>{0, 0, 0, 0} << 1.0 << 0.5 << 2.0 << nan;
        QTest::addRow("negative bin") << QList<double>{0, 1, -1, 3} << 1.0 << 0.5 << 2.0 << nan;
        QTest::addRow("non-finite bin") << QList<double>{0, 1, nan, 3} << 1.0 << 0.5 << 2.0 << nan;
        QTest::addRow("lower edge 0") << spectrum << 1.0 << 0.0 << 2.0 << nan;
        QTest::addRow("reversed band") << spectrum << 1.0 << 3.0 << 2.0 << nan;
        QTest::addRow("no bin width") << spectrum << 0.0 << 1.0 << 2.0 << nan;
        QTest::addRow("infinite upper") << spectrum << 1.0 << 1.0
                                        << std::numeric_limits<double>::infinity() << nan;
        // Dividing an edge by the bin width overflows to infinity here, 1e300 / 1e-300, so the
        // band search must cope with edges that fit no integer index. The band starts far beyond
        // the last bin and holds nothing.
        QTest::addRow("huge finite edges") << spectrum << 1e-300 << 1e300 << 1.7e308 << 0.0;
        // The lower edge equals the frequency of bin 1 and is included, so the share is the whole
        // 10 / 10 even though the upper edge overflows in bins.
        QTest::addRow("huge finite upper") << spectrum << 1e-300 << 1e-300 << 1.7e308 << 1.0;
    }

    void relativeBandPower()
    {
        QFETCH(QList<double>, spectrum);
        QFETCH(double, binWidth);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(double, expected);
        SpectrumResult result;
        result.spectrum.assign(spectrum.begin(), spectrum.end());
        result.binWidthHz = binWidth;
        const double value = SpectrumAnalysis::relativeBandPower(result, lower, upper);
        // NaN is unequal even to itself, so the "no value" rows need their own test.
        if (std::isnan(expected))
            QVERIFY2(std::isnan(value), qPrintable(QString::number(value)));
        else
            QCOMPARE(value, expected);
    }
};

QTEST_GUILESS_MAIN(TestSpectrumRequest)
#include "tst_spectrum_request.moc"

/*
 * Checks the plain records of spectrum analysis: what default-constructed values hold, that a
 * copied result shares no sample data with its source, and when a site reports a usable accepted
 * segment. The slots are independent and build their own records. The segment check is
 * table-driven: Qt Test runs acceptedSegment() once for each row that acceptedSegment_data() adds.
 */
#include "spectrum/spectrum_records.h"

#include <QTest>

#include <cmath>

using namespace vexo::project_data;

class TestSpectrumRecords : public QObject {
    Q_OBJECT

private slots:
    void defaults()
    {
        // An untouched result is neither succeeded nor cancelled, so code has to set one of the
        // flags before the outcome can be told.
        const SpectrumResult result;
        QVERIFY(!result.succeeded);
        QVERIFY(!result.cancelled);
        QVERIFY(result.errorMessage.isEmpty());
        QVERIFY(result.spectrum.empty() && result.candidates.empty());
        QVERIFY(result.siteSpectra.empty() && result.sites.empty());
        QVERIFY(result.firstFrame.isNull());
        QVERIFY(!result.analysisSize.isValid());

        const SpectrumAnalysisRequest request;
        QCOMPARE(request.requestedGrid, QSize(32, 16));
        QCOMPARE(request.roi, QRectF(0, 0, 1, 1));
        QCOMPARE(request.workerThreadCount, 0);

        const RelativePhaseSample sample;
        QVERIFY(!sample.valid);
        QCOMPARE(sample.reason, int(RelativePhaseSample::Unavailable));
    }

    // Writes through the copy, then reads both sides: storage shared between them would turn the
    // original's 1.0 into 5.0.
    void copyIsIndependent()
    {
        SpectrumResult result;
        result.sites.resize(512);
        for (SpectrumSite &site : result.sites)
            site.xSignal.assign(100, 1.0f);
        SpectrumResult copy = result;
        copy.sites[17].xSignal[3] = 5.0f;
        QCOMPARE(result.sites[17].xSignal[3], 1.0f);
        QCOMPARE(copy.sites[17].xSignal[3], 5.0f);
    }

    void acceptedSegment_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("xSize");
        QTest::addColumn<int>("ySize");
        QTest::addColumn<bool>("usable");
        QTest::addRow("usable") << true << 10 << 64 << 100 << 100 << true;
        QTest::addRow("not accepted") << false << 10 << 64 << 100 << 100 << false;
        // 64 samples pass in the first row and 63 fail here, which fixes the shortest usable
        // segment.
        QTest::addRow("short segment") << true << 0 << 63 << 100 << 100 << false;
        QTest::addRow("negative start") << true << -1 << 64 << 100 << 100 << false;
        // Start plus length may reach the signal size but not exceed it: 37 + 64 = 101 overruns
        // 100 samples, while 36 + 64 = 100 in the next row just fits.
        QTest::addRow("past the end") << true << 37 << 64 << 100 << 100 << false;
        QTest::addRow("ends at the end") << true << 36 << 64 << 100 << 100 << true;
        QTest::addRow("unequal signals") << true << 0 << 64 << 100 << 99 << false;
        // The segment itself fits; the 65537 samples per signal are what rule the site out.
        QTest::addRow("too long") << true << 0 << 64 << 65537 << 65537 << false;
    }

    void acceptedSegment()
    {
        QFETCH(bool, accepted);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(int, xSize);
        QFETCH(int, ySize);
        QFETCH(bool, usable);
        SpectrumSite site;
        site.accepted = accepted;
        site.segmentStart = start;
        site.segmentLength = length;
        site.xSignal.assign(xSize, 0.0f);
        site.ySignal.assign(ySize, 0.0f);
        QCOMPARE(site.hasAcceptedSegment(), usable);
    }
};

QTEST_GUILESS_MAIN(TestSpectrumRecords)
#include "tst_spectrum_records.moc"

// A real analysis of a generated vibration exported in every format: the known frequency of
// the motion must come out of each file.

#include "document_tools.h"
#include "stored_zip_reader.h"

#include "reporting/analysis_export_format.h"
#include "reporting/analysis_export_writer.h"
#include "reporting/number_format.h"

#include "media/libav_video_analyzer.h"
#include "spectrum/relative_phase.h"
#include "spectrum/spectrum_analysis_job.h"
#include "tests/support/moving_texture.h"
#include "tests/support/synthetic_video_writer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace vexo;
using namespace vexo::reporting;
using namespace vexo::reporting::test;

namespace {

// The video's frame rate and the capture rate both take this value, so the bins of the transform
// are 120 / 256 = 0.46875 Hz wide and bin 26 lies at 26 x 0.46875 = 12.1875 Hz, a number a double
// holds exactly.
constexpr int kFrameRate = 120;
constexpr int kFrames = 257;                            // 256 samples: a 256-point transform
constexpr double kFrequency = 26.0 * kFrameRate / 256.0; // 12.1875 Hz, exactly on bin 26

} // namespace

// initTestCase() generates and analyses one video and keeps the outcome in m_snapshot, which the
// tests only read. Each test writes its files through exportFile() and parses them again, so the
// order of the tests does not matter.
class TestAnalysisExportPhysics : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test and skips the tests when it fails, so a failure
    // to write or analyse the video shows here and not as a wrong export.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        test_support::MovingTexture texture;
        texture.carryIndex = false;
        texture.displacement = test_support::sinusoidalDisplacement(0.3, kFrequency, kFrameRate);
        test_support::SyntheticVideoSettings settings;
        settings.container = QStringLiteral("nut");
        settings.codec = test_support::SyntheticCodec::Ffv1;
        settings.losslessRgb = true;
        settings.width = 241; // odd sizes, as phones and cropped recordings give
        settings.height = 161;
        settings.frameRate = {kFrameRate, 1};
        settings.frameCount = kFrames;
        settings.painter = test_support::movingTexturePainter(texture);
        const QString path = m_dir.filePath(QStringLiteral("vibration.nut"));
        QString error;
        QVERIFY2(test_support::writeSyntheticVideo(path, settings, nullptr, &error), qPrintable(error));
        VideoInfo info;
        LibavVideoAnalyzer analyzer({});
        QVERIFY2(analyzer.analyze(path, &info, &error, {}, {}), qPrintable(error));
        info.captureFrameRate = kFrameRate;
        info.captureFrameRateManual = true;

        project_data::SpectrumAnalysisRequest request;
        request.videoInfo = info;
        request.startFrame = 0;
        request.endFrameExclusive = kFrames;
        request.requestedGrid = QSize(16, 8);
        request.identity = QByteArray(64, 'a');
        const project_data::SpectrumResult result = SpectrumAnalysis::runAnalysis(request, {}, {});
        QVERIFY2(result.succeeded, qPrintable(result.errorMessage));
        QVERIFY(!result.candidates.empty());
        // The first candidate is taken as the peak from here on. The tolerance is far below the
        // bin width of 0.46875 Hz, so a neighbouring bin cannot pass.
        QVERIFY(qAbs(result.candidates.front().frequencyHz - kFrequency) < 1e-9);

        // The snapshot as the spectrum controller takes it.
        m_snapshot.result = result;
        // One cell per site, in the order of the sites.
        for (const project_data::SpectrumSite& site : result.sites)
            m_snapshot.cells.push_back(exportCellFrom(site));
        const project_data::FrequencyCandidate& peak = result.candidates.front();
        int reference = 0;
        while (reference < int(result.sites.size()) && !result.sites[size_t(reference)].hasAcceptedSegment())
            ++reference;
        m_snapshot.phaseSamples =
            SpectrumAnalysis::relativePhase(result.sites, reference, 0, kFrameRate, peak.frequencyHz, {});
        m_snapshot.logo = QImage(32, 32, QImage::Format_ARGB32_Premultiplied);
        m_snapshot.logo.fill(QColor(20, 130, 210));
        m_snapshot.version = QStringLiteral("0.3.37 build 74");
        m_snapshot.createdAt = QDateTime::currentDateTime();
        m_snapshot.lowerHz = peak.lowerHz;
        m_snapshot.upperHz = peak.upperHz;
        m_snapshot.phaseFrequencyHz = peak.frequencyHz;
        m_snapshot.phaseReferenceSite = reference;
        m_snapshot.hasPhaseCalculation = !m_snapshot.phaseSamples.empty();
        // Both flags follow from whether the relative phase gave any samples. A phase map is
        // refused without hasPhase, so the set-up fails below when there are none.
        m_snapshot.hasPhase = m_snapshot.hasPhaseCalculation;
        m_snapshot.hasPowerMap = true;
        QVERIFY(m_snapshot.hasPhase);
    }

    void jsonCarriesTheFrequency()
    {
        // A missing or unreadable file gives an empty object here, and an absent number below
        // reads as 0, so a failed export ends in a failed comparison.
        const QJsonObject json = QJsonDocument::fromJson(exportFile(AnalysisJson, "json")).object();
        QCOMPARE(json["candidates"].toArray().at(0).toObject()["frequencyHz"].toDouble(), kFrequency);
        int valid = 0;
        for (const QJsonValue& value : json["cells"].toArray()) {
            const QJsonObject cell = value.toObject();
            if (!cell["powerValid"].toBool())
                continue;
            ++valid;
            QCOMPARE(cell["localPeakHz"].toDouble(), kFrequency);
        }
        // Without this check the loop would also pass when no cell has a valid power.
        QVERIFY(valid > 0);
        QVERIFY(json.contains("phase"));
    }

    void spectrumCsvPeaksAtTheFrequency()
    {
        const QList<QList<QByteArray>> rows = csvRows(exportFile(SpectrumCsv, "csv"));
        // Starts below 0 so that a first row of power 0 is still taken. A later row of equal power
        // does not replace an earlier one.
        double bestPower = -1.0;
        double bestFrequency = 0.0;
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const double power = rows[i].at(1).toDouble();
            if (power > bestPower) {
                bestPower = power;
                bestFrequency = rows[i].at(0).toDouble();
            }
        }
        // The exported powers are relative to the strongest one, so the greatest is 1.
        QCOMPARE(bestPower, 1.0);
        QCOMPARE(bestFrequency, kFrequency);
    }

    void cellCsvShowsTheLocalPeak()
    {
        const QList<QList<QByteArray>> rows = csvRows(exportFile(CellCsv, "csv"));
        // One header row, then one row per cell. Column 12 holds the validity flag and column 14
        // the local peak in Hz.
        QCOMPARE(rows.size(), int(m_snapshot.cells.size()) + 1);
        int valid = 0;
        for (qsizetype i = 1; i < rows.size(); ++i) {
            if (rows[i].at(12) != "1")
                continue;
            ++valid;
            QCOMPARE(rows[i].at(14).toDouble(), kFrequency);
        }
        QVERIFY(valid > 0);
    }

    void reportsNameThePeak()
    {
        const QString heading = QStringLiteral("Peak at %1 Hz").arg(AnalysisReport::formatNumber(kFrequency, 5));
        QCOMPARE(heading, QStringLiteral("Peak at 12.1875 Hz"));
        exportFile(PdfReport, "pdf");
        // The text is checked only where pdftotext is found; the file name "-" makes it write to
        // standard output.
        if (!tool("pdftotext").isEmpty()) {
            QByteArray text;
            QVERIFY(runTool(tool("pdftotext"), {m_dir.filePath(QStringLiteral("export.pdf")), QStringLiteral("-")}, &text));
            QVERIFY(QString::fromUtf8(text).contains(heading));
        }
        QList<ZipEntry> entries;
        // The heading is searched for in the raw XML of the document, so it has to stand there
        // unbroken, not split over several runs of text.
        QVERIFY(readStoredZip(exportFile(DocxReport, "docx"), &entries));
        bool found = false;
        for (const ZipEntry& entry : entries)
            found = found || (entry.name == QLatin1String("word/document.xml") && entry.data.contains(heading.toUtf8()));
        QVERIFY(found);
    }

    void figuresDecodeAtTheirSizes_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        // The first frame is 241 x 161: fitted to 1572 x 1050 on a canvas 150 px taller.
        QTest::addRow("spectrum") << int(SpectrumPng) << QSize(1600, 734);
        // 1050 x 241 / 161 = 1571.7, rounded to 1572, and 1050 + 150 = 1200 for the height of the
        // canvas.
        QTest::addRow("power map") << int(PowerMapPng) << QSize(1572, 1200);
        QTest::addRow("phase map") << int(PhaseMapPng) << QSize(1572, 1200);
    }

    void figuresDecodeAtTheirSizes()
    {
        QFETCH(int, format);
        QFETCH(QSize, size);
        const QImage image = QImage::fromData(exportFile(format, "png"), "PNG");
        QCOMPARE(image.size(), size);
    }

private:
    QByteArray exportFile(int format, const char* extension)
    {
        // Both CSV formats share export.csv, as the PNG formats share export.png: a later export
        // replaces the earlier file, so the bytes are read back at once.
        const QString path = m_dir.filePath(QStringLiteral("export.") + QLatin1String(extension));
        const QString message = AnalysisReport::writeAnalysisExport(path, format, m_snapshot);
        if (!message.isEmpty())
            qWarning("%s", qPrintable(message));
        return readAll(path);
    }

    QTemporaryDir m_dir;
    AnalysisExportSnapshot m_snapshot;
};

QTEST_MAIN(TestAnalysisExportPhysics)
#include "tst_analysis_export_physics.moc"

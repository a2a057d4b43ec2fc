// The spectrum controller's analysis export: refusals, the run on the pool and its messages,
// suggested report names, and a real analysis exported in all eight formats.

#include "document_tools.h"
#include "stored_zip_reader.h"

#include "app/controllers/spectrum_controller.h"
#include "reporting/analysis_export_format.h"
#include "reporting/number_format.h"
#include "tests/app/workflow_fixture.h"
#include "tests/spectrum/spectrum_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace vexo;
using namespace vexo::reporting;
using namespace vexo::reporting::test;
using vexo::ui::controllers::SpectrumController;

namespace {

// Drives the spectrum controller from a generated vibration clip through analysis to export, and
// checks return values, messages, signals and the written files. The clip is written once and
// shared, while each test and each data row gets a fresh workflow and controller. Most tests call
// analyse() first, because an export is refused without a finished analysis. Exports run in the
// background, so the tests wait on the busy state before they read a message or a file. The tone
// lies exactly on a transform bin, which lets its frequency be followed unchanged into the
// exported formats.
constexpr int kWaitMs = 120000;
constexpr double kRate = 100.0;
constexpr double kFrequency = 20.0 * kRate / 256.0; // 7.8125 Hz, on bin 20 of the 256-point transform

// Every refusal tested here gives this one text, whatever its cause, so the tests tell the causes
// apart only by their input.
const QString kRefusal =
    QStringLiteral("Choose an available export format for the current analysis and a local file.");

} // namespace

class TestSpectrumExportEntry : public QObject {
    Q_OBJECT

private:
    // Holds the clip and all exported files for the whole run and removes itself at the end. File
    // names are shared between tests, so a new test should pick its own.
    QTemporaryDir m_dir;
    QString m_clip;
    std::unique_ptr<test_app::Workflow> m_workflow;
    // Keeps pointers to parts of the workflow, so it must be destroyed before it. The declaration
    // order ensures that as well, since members are destroyed in reverse.
    std::unique_ptr<SpectrumController> m_spectrum;

    // Valid only between init() and cleanup(); outside them the pointer is null.
    SpectrumController& spectrum() { return *m_spectrum; }

    // A finished real analysis of the vibration clip with the first candidate's band selected.
    void analyse()
    {
        QString error;
        QVERIFY2(test_app::openClip(*m_workflow, m_clip, &error), qPrintable(error));
        QVERIFY(spectrum().startAnalysis(kRate, 0, 2));
        // Analysis runs asynchronously, and qWaitFor keeps processing events so that its
        // completion can arrive.
        QVERIFY(QTest::qWaitFor([&] { return !spectrum().busy(); }, kWaitMs));
        QVERIFY2(spectrum().ready(), qPrintable(spectrum().errorMessage()));
        // Must precede the call to front() below, which is undefined on an empty container.
        QVERIFY(!spectrum().result().candidates.empty());
        QVERIFY(qAbs(spectrum().result().candidates.front().frequencyHz - kFrequency) < 1e-9);
        // Polled rather than checked once, because exporting may become possible only after the
        // analysis itself has stopped being busy.
        QTRY_VERIFY_WITH_TIMEOUT(spectrum().canExportReport(), kWaitMs);
    }

    // Returns the final message, so one comparison in the caller covers the whole export. A
    // refusal gets a prefix and a timeout its own text, so neither can match a success message,
    // and the failure output says which one occurred.
    QString exportAndWait(int format, const QString& name, bool logarithmic = true)
    {
        const QString path = m_dir.filePath(name);
        if (!spectrum().exportAnalysis(QUrl::fromLocalFile(path), format, logarithmic))
            return QStringLiteral("refused: ") + spectrum().reportMessage();
        // exportAnalysis returns once the run has started, so the file may be read only after the
        // busy state has ended.
        if (!QTest::qWaitFor([&] { return !spectrum().reportBusy(); }, kWaitMs))
            return QStringLiteral("timed out");
        return spectrum().reportMessage();
    }

private slots:
    // Runs once before all tests. The tone is placed on bin 20 of 256 samples, which at 100 Hz is
    // 20 * 100 / 256 = 7.8125 Hz, the value analyse() looks for.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        test_spectrum::MotionClip clip;
        clip.displacement = test_spectrum::binTones({{20.0, 0.3}}, 256);
        VideoInfo info;
        QString error;
        m_clip = m_dir.filePath(QStringLiteral("vibration.nut"));
        QVERIFY2(test_spectrum::writeMotionClip(m_clip, clip, &info, &error), qPrintable(error));
    }

    // Runs before every test and every data row, so no selection, result or remembered export
    // folder carries over.
    void init()
    {
        m_workflow = std::make_unique<test_app::Workflow>();
        m_spectrum = std::make_unique<SpectrumController>(
            &m_workflow->session, &m_workflow->fragment, &m_workflow->settings, &m_workflow->runtime,
            &m_workflow->playback, m_workflow->preview.get(), m_workflow->exporter.get());
    }

    // The controller goes first because it points into the workflow.
    void cleanup()
    {
        m_spectrum.reset();
        m_workflow.reset();
    }

    void refusedWithoutAnAnalysis()
    {
        // Both spies are read directly after the call, without running the event loop, so the
        // refusal has to emit its signals before it returns.
        QSignalSpy report(&spectrum(), &SpectrumController::reportChanged);
        QSignalSpy state(&spectrum(), &SpectrumController::stateChanged);
        QVERIFY(!spectrum().exportAnalysis(QUrl::fromLocalFile(m_dir.filePath("a.json")), AnalysisJson, true));
        QCOMPARE(spectrum().reportMessage(), kRefusal);
        QCOMPARE(report.count(), 1);
        QCOMPARE(state.count(), 1); // forwarded
        QVERIFY(!spectrum().reportBusy());
    }

    // The formats are numbered 0 to 7, so 8 and -1 are the nearest values outside. Each of the
    // other rows breaks a single condition, while the rest of the request stays acceptable.
    void refusals_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("clearBand");
        const QUrl local = QUrl::fromLocalFile(QStringLiteral("/tmp/vexo-export-refusal.json"));
        QTest::addRow("format 8") << local << 8 << false;
        QTest::addRow("format -1") << local << -1 << false;
        QTest::addRow("not a local file") << QUrl(QStringLiteral("https://example.com/a.json")) << int(AnalysisJson)
                                          << false;
        // A relative URL has no scheme, so it does not count as a local file even though it looks
        // like a path.
        QTest::addRow("relative path") << QUrl(QStringLiteral("exports/a.json")) << int(AnalysisJson) << false;
        // System calls end a path at the first NUL, so such a name would write to the shorter path
        // before it instead of the one requested.
        QTest::addRow("nul in path")
            << QUrl::fromLocalFile(QStringLiteral("/tmp/vexo-export-refusal.json") + QChar(0) + QStringLiteral(".txt"))
            << int(AnalysisJson) << false;
        QTest::addRow("phase map without a phase result") << local << int(PhaseMapPng) << false;
        QTest::addRow("power map without a map") << local << int(PowerMapPng) << true;
    }

    void refusals()
    {
        QFETCH(QUrl, url);
        QFETCH(int, format);
        QFETCH(bool, clearBand);
        analyse();
        if (clearBand) {
            // Clearing the band removes the power map, the condition that the last row needs.
            spectrum().setSelectedBand(0.0, 0.0);
            QVERIFY(!spectrum().mapAvailable());
        }
        // The phase map row depends on this: analyse() leaves the phase uncalculated.
        QVERIFY(!spectrum().phaseAvailable());
        // Created after analyse(), so that the signals of the analysis itself are not counted.
        QSignalSpy report(&spectrum(), &SpectrumController::reportChanged);
        QVERIFY(!spectrum().exportAnalysis(url, format, true));
        QCOMPARE(spectrum().reportMessage(), kRefusal);
        QCOMPARE(report.count(), 1);
        QVERIFY(!spectrum().reportBusy());
    }

    // The runner reports success with an empty string and failure with a text that is shown
    // unchanged. Exceptions end in one general message, whether or not they derive from
    // std::exception.
    void runMessages_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("message");
        QTest::addRow("writer succeeds") << 0 << QStringLiteral("Analysis export saved: %1");
        QTest::addRow("writer refuses") << 1 << QStringLiteral("The report cannot replace the source video.");
        QTest::addRow("writer throws a standard exception") << 2
            << QStringLiteral("The analysis export failed because of a resource or document error.");
        QTest::addRow("writer throws something else") << 3
            << QStringLiteral("The analysis export failed because of a resource or document error.");
    }

    void runMessages()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, message);
        analyse();
        // Starts with no permits, so the runner blocks until the test releases it. This holds the
        // export in its busy state for as long as the checks need, without timing. The runner must
        // be on another thread, or the wait would never end.
        QSemaphore gate;
        reporting::AnalysisExportSnapshot seen;
        // Replaces the real writer, so run.csv is never written. The lambda refers to local
        // variables, which must outlive the run; the wait for the busy state to end sees to that.
        spectrum().setExportRunner([&](const QString&, int, const reporting::AnalysisExportSnapshot& snapshot) {
            gate.acquire();
            // Stored before any throw, so the snapshot can be checked for all four behaviours. The
            // test reads it only after the run has ended.
            seen = snapshot;
            if (behaviour == 2)
                throw std::bad_alloc();
            // An int is not a std::exception, so a handler for that type alone would miss it.
            if (behaviour == 3)
                throw 42;
            return behaviour == 1 ? QStringLiteral("The report cannot replace the source video.") : QString();
        });
        const QString path = m_dir.filePath(QStringLiteral("run.csv"));
        QSignalSpy report(&spectrum(), &SpectrumController::reportChanged);
        QVERIFY(spectrum().exportAnalysis(QUrl::fromLocalFile(path), SpectrumCsv, false));
        QVERIFY(spectrum().reportBusy());
        QVERIFY(!spectrum().canExportReport());
        QCOMPARE(spectrum().reportMessage(), QStringLiteral("Saving analysis export…"));
        QCOMPARE(report.count(), 1);
        // A second export is refused while the first runs.
        QVERIFY(!spectrum().exportAnalysis(QUrl::fromLocalFile(path), SpectrumCsv, false));
        // Only now may the runner go on; the busy state, the progress message and the second
        // refusal had to be checked first.
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(!spectrum().reportBusy(), kWaitMs);
        // Only the success text has a place for the path. Calling arg() on the others would find
        // no marker and print a warning.
        QCOMPARE(spectrum().reportMessage(), behaviour == 0 ? message.arg(path) : message);
        QVERIFY(spectrum().canExportReport());

        // The snapshot the task received.
        QVERIFY(!seen.logo.isNull());
        QCOMPARE(seen.version, QStringLiteral("0.3.37 build 74"));
        QCOMPARE(seen.lowerHz, spectrum().selectedLowerFrequencyHz());
        QCOMPARE(seen.upperHz, spectrum().selectedUpperFrequencyHz());
        // The snapshot carries one cell per diagnostic site, and the next check rules out that
        // both are simply empty.
        QCOMPARE(int(seen.cells.size()), int(spectrum().diagnosticSites().size()));
        QVERIFY(!seen.cells.empty());
        QCOMPARE(seen.hasPowerMap, spectrum().mapAvailable());
        QVERIFY(!seen.hasPhase);
        QVERIFY(!seen.hasPhaseCalculation);
        // False because the export above was started with false as its last argument.
        QVERIFY(!seen.logarithmicColors);
        QVERIFY(seen.createdAt.isValid());
    }

    void suggestedNames()
    {
        analyse();
        const QString folder = QFileInfo(m_clip).absolutePath();
        // Only the report formats get a suggested name; a CSV gives an empty URL.
        QCOMPARE(spectrum().suggestedAnalysisFileUrl(SpectrumCsv), QUrl());
        // Two names of the same second taken: the next free number is 3. The second may turn
        // between the calls; then the stamp differs and the case is tried again.
        bool checked = false;
        for (int attempt = 0; attempt < 5 && !checked; ++attempt) {
            const QString first = spectrum().suggestedAnalysisFileUrl(PdfReport).toLocalFile();
            QVERIFY2(QRegularExpression(QStringLiteral("/report_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.pdf$"))
                         .match(first).hasMatch(),
                     qPrintable(first));
            QCOMPARE(QFileInfo(first).absolutePath(), folder);
            // Drops the four characters of ".pdf" so that numbered variants can be built from the
            // same stamp.
            const QString stem = first.chopped(4);
            // Opening for writing creates an empty file, and the temporary object closes it at
            // once. Existence alone is what makes a name count as taken.
            QVERIFY(QFile(first).open(QIODevice::WriteOnly));
            QVERIFY(QFile(stem + QStringLiteral("_2.pdf")).open(QIODevice::WriteOnly));
            const QString next = spectrum().suggestedAnalysisFileUrl(PdfReport).toLocalFile();
            // True only if both suggestions fell into the same second. Otherwise the files are
            // removed and the next attempt starts afresh.
            if (next.startsWith(stem)) {
                QCOMPARE(next, stem + QStringLiteral("_3.pdf"));
                checked = true;
                // The report carries the stamped time; a non-report suggestion drops it.
                const QDateTime stamped = spectrum().exportSnapshot(PdfReport, true).createdAt;
                // Skips the seven characters of "report_", which leaves just the time stamp.
                QCOMPARE(stamped.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")),
                         QFileInfo(stem).fileName().mid(7));
                // The stamp belongs to reports in general, so the DOCX snapshot takes the time
                // from the PDF suggestion.
                QCOMPARE(spectrum().exportSnapshot(DocxReport, true).createdAt, stamped);
                // The checks below need a strictly later time, so the clock must have moved past
                // the stamp first.
                QVERIFY(QTest::qWaitFor([&] { return QDateTime::currentDateTime() > stamped; }, kWaitMs));
                QVERIFY(spectrum().exportSnapshot(AnalysisJson, true).createdAt > stamped);
                // This suggestion is made for its side effect as well: it discards the stamp, so
                // the PDF snapshot after it uses the current time again.
                QCOMPARE(spectrum().suggestedAnalysisFileUrl(CellCsv), QUrl());
                QVERIFY(spectrum().exportSnapshot(PdfReport, true).createdAt > stamped);
            }
            // Frees the names again, for the next attempt and for later tests that use the same
            // folder.
            QFile::remove(first);
            QFile::remove(stem + QStringLiteral("_2.pdf"));
        }
        QVERIFY(checked);
        const QUrl docx = spectrum().suggestedAnalysisFileUrl(DocxReport);
        QVERIFY(docx.toLocalFile().endsWith(QLatin1String(".docx")));
    }

    // An export dialog without a suggested name starts in the folder of the last export of this
    // run while that folder exists, else in the source video's folder.
    void exportFolder()
    {
        // No video is open yet, so there is no folder to offer.
        QCOMPARE(spectrum().analysisExportFolderUrl(), QUrl());
        analyse();
        const QUrl videoFolder = QUrl::fromLocalFile(QFileInfo(m_clip).absolutePath());
        QCOMPARE(spectrum().analysisExportFolderUrl(), videoFolder);
        // The space and the # test the URL conversion: an unescaped # would start a fragment and
        // cut the folder name short.
        const QString elsewhere = m_dir.filePath(QStringLiteral("exports #1"));
        QVERIFY(QDir().mkpath(elsewhere));
        QCOMPARE(exportAndWait(SpectrumCsv, QStringLiteral("exports #1/spectrum.csv")),
                 QStringLiteral("Analysis export saved: ") + elsewhere + QStringLiteral("/spectrum.csv"));
        QCOMPARE(spectrum().analysisExportFolderUrl(), QUrl::fromLocalFile(elsewhere));
        // A refused export changes nothing; a folder removed since falls back to the video's.
        QVERIFY(!spectrum().exportAnalysis(QUrl(QStringLiteral("http://127.0.0.1/a.csv")), SpectrumCsv, true));
        QCOMPARE(spectrum().analysisExportFolderUrl(), QUrl::fromLocalFile(elsewhere));
        QVERIFY(QDir(elsewhere).removeRecursively());
        QCOMPARE(spectrum().analysisExportFolderUrl(), videoFolder);
    }

    // A real analysis exported in every format carries the detected frequency.
    void allFormatsOfARealAnalysis()
    {
        analyse();
        QVERIFY(spectrum().mapAvailable());
        // Takes the index of the first accepted site as the phase reference; -1 remains if there
        // is none, and the check after the loop then stops the test.
        int reference = -1;
        for (const QVariant& site : spectrum().diagnosticSites()) {
            if (site.toMap().value(QStringLiteral("accepted")).toBool()) {
                reference = site.toMap().value(QStringLiteral("index")).toInt();
                break;
            }
        }
        QVERIFY(reference >= 0);
        spectrum().setPhaseReferenceSite(reference);
        // The reference site must be set first. The calculation runs in the background, so the
        // result is checked only once phaseBusy() is false.
        spectrum().calculatePhaseMap();
        QTRY_VERIFY_WITH_TIMEOUT(!spectrum().phaseBusy(), kWaitMs);
        QVERIFY2(spectrum().phaseAvailable(), qPrintable(spectrum().phaseMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(spectrum().canExportReport(), kWaitMs);

        const QString saved = QStringLiteral("Analysis export saved: %1");
        const QString heading = QStringLiteral("Peak at %1 Hz").arg(AnalysisReport::formatNumber(kFrequency, 5));
        // Pins the text itself, so that a change in the number format shows up here and not as a
        // missing heading in the documents.
        QCOMPARE(heading, QStringLiteral("Peak at 7.8125 Hz"));

        QCOMPARE(exportAndWait(PdfReport, "report.pdf"), saved.arg(m_dir.filePath("report.pdf")));
        // The text check is skipped where pdftotext is not installed; the export itself is still
        // checked. The argument "-" sends the text to standard output.
        if (!tool("pdftotext").isEmpty()) {
            QByteArray text;
            QVERIFY(runTool(tool("pdftotext"), {m_dir.filePath("report.pdf"), QStringLiteral("-")}, &text));
            QVERIFY(QString::fromUtf8(text).contains(heading));
            QVERIFY(QString::fromUtf8(text).contains(QStringLiteral("Relative phase map")));
        }

        QCOMPARE(exportAndWait(DocxReport, "report.docx"), saved.arg(m_dir.filePath("report.docx")));
        QList<ZipEntry> entries;
        // A DOCX file is a ZIP archive, and its text lies in word/document.xml. The heading must
        // be in that entry, not just anywhere in the archive.
        QVERIFY(readStoredZip(readAll(m_dir.filePath("report.docx")), &entries));
        bool inDocument = false;
        for (const ZipEntry& entry : entries)
            inDocument = inDocument || (entry.name == "word/document.xml" && entry.data.contains(heading.toUtf8()));
        QVERIFY(inDocument);

        QCOMPARE(exportAndWait(AnalysisJson, "analysis.json"), saved.arg(m_dir.filePath("analysis.json")));
        const QJsonObject json = QJsonDocument::fromJson(readAll(m_dir.filePath("analysis.json"))).object();
        // 7.8125 is 125 / 16 and exact in binary, so it survives the way through decimal text. The
        // raw bytes are searched too, to see that it is written in its short form.
        QCOMPARE(json["candidates"].toArray().at(0).toObject()["frequencyHz"].toDouble(), kFrequency);
        QVERIFY(json["hasPhase"].toBool());
        QVERIFY(readAll(m_dir.filePath("analysis.json")).contains(QByteArray::number(kFrequency)));

        QCOMPARE(exportAndWait(SpectrumCsv, "spectrum.csv"), saved.arg(m_dir.filePath("spectrum.csv")));
        const QList<QList<QByteArray>> spectrumRows = csvRows(readAll(m_dir.filePath("spectrum.csv")));
        double best = -1.0;
        double bestHz = 0.0;
        // Starts at 1 to skip the header row. The strict comparison keeps the first of equal
        // maxima, and the strongest bin must be the tone's.
        for (qsizetype i = 1; i < spectrumRows.size(); ++i) {
            if (spectrumRows[i].at(1).toDouble() > best) {
                best = spectrumRows[i].at(1).toDouble();
                bestHz = spectrumRows[i].at(0).toDouble();
            }
        }
        QCOMPARE(bestHz, kFrequency);

        QCOMPARE(exportAndWait(CellCsv, "cells.csv"), saved.arg(m_dir.filePath("cells.csv")));
        const QList<QList<QByteArray>> cellRows = csvRows(readAll(m_dir.filePath("cells.csv")));
        int valid = 0;
        for (qsizetype i = 1; i < cellRows.size(); ++i) {
            // Only rows marked 1 in column 12 are expected to carry the frequency in column 14.
            // Both indexes count from zero and depend on the column order.
            if (cellRows[i].at(12) != "1")
                continue;
            ++valid;
            QCOMPARE(cellRows[i].at(14).toDouble(), kFrequency);
        }
        // Without this the loop would also pass if no row were valid.
        QVERIFY(valid > 0);

        // The first analysed frame is 203 x 121: maps fit it into 1600 x 954 under a 150 px legend.
        const QList<std::tuple<int, QString, QSize>> figures = {
            {int(SpectrumPng), QStringLiteral("spectrum.png"), QSize(1600, 734)},
            {int(PowerMapPng), QStringLiteral("power.png"), QSize(1600, 1104)},
            {int(PhaseMapPng), QStringLiteral("phase.png"), QSize(1600, 1104)},
        };
        // For the maps, 121 * 1600 / 203 rounds to 954, and the legend makes it 1104. The
        // spectrum's 734 means a chart with one row of labels.
        for (const auto& [format, name, size] : figures) {
            QCOMPARE(exportAndWait(format, name), saved.arg(m_dir.filePath(name)));
            // Naming the format makes Qt decode the bytes as PNG whatever the file is called.
            // Unreadable data gives a null image of size 0 x 0, which fails the comparison.
            QCOMPARE(QImage::fromData(readAll(m_dir.filePath(name)), "PNG").size(), size);
        }
    }
};

// Supplies the application object and with it the event loop that the waits above rely on.
QTEST_MAIN(TestSpectrumExportEntry)
#include "tst_spectrum_export_entry.moc"

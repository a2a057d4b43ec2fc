// The spectrum and cell CSV tables as written by the export: encoding, line ends, number
// text, and cell rows that agree with the JSON cells of the same analysis.

#include "analysis_fixture.h"

#include "reporting/analysis_csv.h"
#include "reporting/analysis_export_format.h"
#include "reporting/analysis_export_writer.h"
#include "reporting/analysis_results_json.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace vexo;
using namespace vexo::reporting;
using namespace vexo::reporting::test;

namespace {

// Three bytes long, which is why the tests drop it with mid(3) before they split the lines.
const QByteArray kBom("\xEF\xBB\xBF");
// The 22 columns are addressed by position further down, for instance 12 for power_valid and 20
// for phase_reason, so a new or moved column shifts those indexes.
const QByteArray kCellHeader(
    "point,cell_x,cell_y,cell_width,cell_height,sample_x,sample_y,signal_accepted,valid_samples,gaps,"
    "segment_start_s,segment_duration_s,power_valid,relative_band_power,local_peak_hz,phase_valid,phase_degrees,"
    "phase_fit_fraction,phase_start_s,phase_duration_s,phase_reason,power_reason");

// The file's lines without their "\r\n"; fails the test when a line lacks it.
QList<QByteArray> crlfLines(const QByteArray& body)
{
    QList<QByteArray> lines;
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype end = body.indexOf("\r\n", at);
        // The search for "\r\n" runs past a lone "\r" or "\n", so the piece in between is checked
        // for both. Otherwise "a\nb\r\n" would count as one line. A last line without its ending
        // is caught by end < 0. The marker text replaces all lines, so the caller's comparison
        // fails.
        if (end < 0 || body.mid(at, end - at).contains('\n') || body.mid(at, end - at).contains('\r'))
            return {"<line without CRLF>"};
        lines.append(body.mid(at, end - at));
        at = end + 2;
    }
    return lines;
}

} // namespace

class TestAnalysisCsv : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and data row, so changes to the snapshot do
    // not carry over. The directory lives as long as the test object and is shared.
    void init()
    {
        m_snapshot = AnalysisFixture().snapshot();
        QVERIFY(m_dir.isValid());
    }

    void numberRule_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::addRow("half") << 0.5 << QStringLiteral("0.5");
        // Seventeen significant digits are enough to read back exactly the same double, at the
        // price of showing its rounding error.
        QTest::addRow("tenth with 17 digits") << 0.1 << QStringLiteral("0.10000000000000001");
        QTest::addRow("whole") << 240.0 << QStringLiteral("240");
        QTest::addRow("small") << 1e-05 << QStringLiteral("1.0000000000000001e-05");
        QTest::addRow("negative") << -180.0 << QStringLiteral("-180");
        QTest::addRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QString();
        QTest::addRow("infinity") << -std::numeric_limits<double>::infinity() << QString();
    }

    void numberRule()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(AnalysisReport::csvNumber(value), text);
    }

    void numberField_data()
    {
        QTest::addColumn<QJsonValue>("member");
        QTest::addColumn<QString>("text");
        QTest::addRow("integer") << QJsonValue(480) << QStringLiteral("480");
        QTest::addRow("double") << QJsonValue(0.25) << QStringLiteral("0.25");
        QTest::addRow("null") << QJsonValue(QJsonValue::Null) << QString();
        // Text that looks like a number is not converted; only a JSON number produces output.
        QTest::addRow("string") << QJsonValue(QStringLiteral("1.5")) << QString();
        QTest::addRow("boolean") << QJsonValue(true) << QString();
        QTest::addRow("missing") << QJsonValue(QJsonValue::Undefined) << QString();
    }

    void numberField()
    {
        QFETCH(QJsonValue, member);
        QFETCH(QString, text);
        QJsonObject cell;
        // The undefined row leaves the key out, so the lookup meets an object without that member.
        if (!member.isUndefined())
            cell.insert(QStringLiteral("value"), member);
        QCOMPARE(AnalysisReport::csvNumberField(cell, "value"), text);
    }

    void spectrumTable()
    {
        m_snapshot.result.spectrum = {0.0, 0.1, std::numeric_limits<double>::quiet_NaN(), 1.0};
        m_snapshot.result.binWidthHz = 0.1;
        const QByteArray bytes = exportBytes(SpectrumCsv, QStringLiteral("spectrum.csv"));
        QVERIFY(bytes.startsWith(kBom + "frequency_hz"));
        const QList<QByteArray> lines = crlfLines(bytes.mid(3));
        // Frequencies are bin index times bin width, and 3 * 0.1 is 0.30000000000000004 in binary
        // floating point. The NaN power leaves its field empty but keeps the comma.
        QCOMPARE(lines, (QList<QByteArray>{"frequency_hz,relative_power", "0,0", "0.10000000000000001,0.10000000000000001",
                                           "0.20000000000000001,", "0.30000000000000004,1"}));
    }

    void cellTableAgreesWithTheJsonCells()
    {
        // A mix of cases: rejected signal, weak power, a missing rate, invalid phase samples.
        m_snapshot.result.siteSpectra[2] = AnalysisFixture::siteSpectrum(m_snapshot.cells[2].cell, 3.0, 1.0);
        m_snapshot.cells[1].signalAccepted = false;
        // Has to come after the change to index 2: once the rejected cell's spectrum is gone, the
        // spectrum of cell 2 sits at index 1 and list positions no longer match the cell numbers.
        m_snapshot.result.siteSpectra.erase(m_snapshot.result.siteSpectra.begin() + 1);
        m_snapshot.phaseSamples[3].valid = false;
        m_snapshot.phaseSamples[3].reason = 3;
        m_snapshot.phaseSamples[3].quality = 0.12;
        // An interval without length has no start or duration to report, so both fields of this
        // cell are expected to be empty.
        m_snapshot.phaseSamples[4].intervalLength = 0;
        // Leaves cells 6 and 7 without a phase sample.
        m_snapshot.phaseSamples.resize(6);

        const QByteArray bytes = exportBytes(CellCsv, QStringLiteral("cells.csv"));
        QVERIFY(bytes.startsWith(kBom + "point"));
        const QList<QByteArray> lines = crlfLines(bytes.mid(3));
        QCOMPARE(lines.first(), kCellHeader);
        const QJsonArray cells = AnalysisReport::cellsJson(m_snapshot);
        QCOMPARE(lines.size(), cells.size() + 1);

        // Formats JSON numbers with the 17 digits of the CSV rule; null, missing and other
        // non-numeric values become an empty field.
        const auto number = [](const QJsonValue& value) {
            return value.isDouble() ? QString::number(value.toDouble(), 'g', 17) : QString();
        };
        const auto flag = [](const QJsonValue& value) { return value.toBool() ? QStringLiteral("1") : QStringLiteral("0"); };
        for (int i = 0; i < cells.size(); ++i) {
            const QJsonObject c = cells.at(i).toObject();
            const QJsonObject r = c["cell"].toObject();
            const QStringList expected = {
                QString::number(c["point"].toInt()), number(r["x"]), number(r["y"]), number(r["width"]),
                number(r["height"]), number(c["sampleX"]), number(c["sampleY"]), flag(c["signalAccepted"]),
                number(c["validSamples"]), number(c["gaps"]), number(c["segmentStartSeconds"]),
                number(c["segmentDurationSeconds"]), flag(c["powerValid"]), number(c["relativeBandPower"]),
                number(c["localPeakHz"]), flag(c["phaseValid"]), number(c["phaseDegrees"]), number(c["phaseQuality"]),
                number(c["phaseStartSeconds"]), number(c["phaseDurationSeconds"]), c["phaseReason"].toString(),
                c["powerReason"].toString()};
            QCOMPARE(QString::fromUtf8(lines[i + 1]).split(QLatin1Char(',')), expected);
        }
        // Spot checks of the row texts themselves.
        QCOMPARE(lines[2].split(',').at(21), QByteArray("signal_unavailable"));
        // Cell 2 has 3.0 / 9, about 0.33, in each band bin against a floor of 1.0, so its power is
        // invalid and both power and peak are empty.
        QCOMPARE(lines[3].split(',').mid(12, 3), (QList<QByteArray>{"0", "", ""}));
        QCOMPARE(lines[3].split(',').at(21), QByteArray("weak_band_power"));
        // The fit fraction stays although the phase is invalid and its degrees are empty. The
        // interval start of 30 appears as 31 / 240 s, and its 240 samples at 240 fps last 1 s.
        QCOMPARE(lines[4].split(',').mid(15, 6), (QList<QByteArray>{"0", "", "0.12", "0.12916666666666668", "1", "weak_fit"}));
        QCOMPARE(lines[5].split(',').mid(18, 2), (QList<QByteArray>{"", ""}));
        QCOMPARE(lines[8].split(',').at(20), QByteArray("unavailable"));
        QCOMPARE(lines[1].split(',').at(8), QByteArray("990"));
    }

    void withoutPhaseCalculation()
    {
        m_snapshot.hasPhaseCalculation = false;
        m_snapshot.phaseSamples.clear();
        const QList<QByteArray> lines = crlfLines(exportBytes(CellCsv, QStringLiteral("cells.csv")).mid(3));
        // One header line and the eight cells of the default grid.
        QCOMPARE(lines.size(), 9);
        // Columns 15 to 20 are the phase columns. They stay in place when nothing was calculated,
        // with the reason in the last one.
        for (int i = 1; i < lines.size(); ++i)
            QCOMPARE(lines[i].split(',').mid(15, 6), (QList<QByteArray>{"0", "", "", "", "", "not_calculated"}));
    }

    void withoutCells()
    {
        m_snapshot.cells.clear();
        // With no cells the file still carries the mark and a complete header line with its
        // ending.
        QCOMPARE(exportBytes(CellCsv, QStringLiteral("empty.csv")), kBom + kCellHeader + "\r\n");
    }

private:
    // Writes through the real export and reads the file back. A failed export logs its message and
    // returns no bytes, so the caller's comparison fails.
    QByteArray exportBytes(int format, const QString& name)
    {
        const QString path = m_dir.filePath(name);
        const QString message = AnalysisReport::writeAnalysisExport(path, format, m_snapshot);
        if (!message.isEmpty()) {
            qWarning("%s", qPrintable(message));
            return {};
        }
        QFile file(path);
        // Opened without text mode, because line-end translation could hide the "\r" that the
        // tests look for.
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    AnalysisExportSnapshot m_snapshot;
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestAnalysisCsv)
#include "tst_analysis_csv.moc"

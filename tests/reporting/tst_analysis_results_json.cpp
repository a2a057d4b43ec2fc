// The analysis results JSON: members, constants, the cell records with their band power and
// relative phase, and the file as an independent parser reads it.

#include "analysis_fixture.h"
#include "document_tools.h"

#include "reporting/analysis_export_format.h"
#include "reporting/analysis_export_writer.h"
#include "reporting/analysis_results_json.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace vexo;
using namespace vexo::reporting;
using namespace vexo::reporting::test;

namespace {

// The tests write this into numeric fields to check that they come out as JSON null, because JSON
// has no literal for NaN.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds the whole cell array again on each call, so a test sees the snapshot as it is at that
// moment, including changes made just before. An index past the end gives an empty object, not a
// crash, and the comparisons that follow then fail on missing members.
QJsonObject cellAt(const AnalysisExportSnapshot& snapshot, int index)
{
    return AnalysisReport::cellsJson(snapshot).at(index).toObject();
}

// QJsonObject returns its keys sorted, so the expected lists must be in ascending order. Comparing
// the full list catches an added or renamed member as well as a missing one.
QStringList keysOf(const QJsonObject& object)
{
    return object.keys();
}

} // namespace

// Qt Test calls the private slots one by one. A slot whose name ends in _data supplies the rows
// for the slot without that suffix, which runs once per row and reads the columns by name with
// QFETCH. The column names and types in both must therefore agree.
class TestAnalysisResultsJson : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and again before each data row, so tests may change
    // m_snapshot freely without affecting one another.
    void init() { m_snapshot = AnalysisFixture().snapshot(); }

    // Checks the exact set of members first and the values afterwards. The order matters because a
    // missing member reads as 0, false or an empty string, and a failed QCOMPARE leaves the
    // function at once.
    void topLevelMembers()
    {
        const QJsonObject json = AnalysisReport::analysisResultsJson(m_snapshot);
        QCOMPARE(keysOf(json),
                 (QStringList{
                     "acceptedSites", "algorithm", "analysisHeight", "analysisWidth", "application", "binWidthHz",
                     "candidates", "captureFps", "captureFpsManual", "cells", "colorFloor", "created",
                     "endFrameExclusive", "fftSize", "gridColumns", "gridRows", "hasPhase", "hasPhaseCalculation",
                     "hasPowerMap", "identity", "logarithmicColors", "lowerHz", "minimumDisplayedBandPower",
                     "nominalPlaybackFps", "phase", "phaseAlgorithm", "phaseConvention", "powerNormalization",
                     "requestedColumns", "requestedRows", "roiNormalized", "sampleCount", "schemaVersion",
                     "selectedSites", "sourceFile", "sourceHeight", "sourceWidth", "spectrum", "spectrumColumns",
                     "spectrumNormalization", "startFrameZeroBased", "timeOrigin", "unresolvedPeaks", "upperHz",
                     "version", "windowResolutionHz"}));
        QCOMPARE(json["acceptedSites"].toInt(), 8);
        QCOMPARE(json["algorithm"].toString(), QStringLiteral("phase-spectrum-3"));
        QCOMPARE(json["analysisWidth"].toInt(), 512);
        QCOMPARE(json["analysisHeight"].toInt(), 288);
        QCOMPARE(json["application"].toString(), QStringLiteral("vexo-motion"));
        // The expected 0.5 differs from captureFps / fftSize = 240 / 64 = 3.75, so this member
        // cannot be replaced by a value computed from those two.
        QCOMPARE(json["binWidthHz"].toDouble(), 0.5);
        QCOMPARE(json["captureFps"].toDouble(), 240.0);
        QCOMPARE(json["captureFpsManual"].toBool(), true);
        QCOMPARE(json["colorFloor"].toDouble(), 0.0001);
        QCOMPARE(json["created"].toString(), QStringLiteral("2026-12-26T10:15:30"));
        // The end is exclusive: frames 12 to 1011 make 1012 - 12 = 1000 frames. The sampleCount
        // expected below is 999, one less than the number of frames.
        QCOMPARE(json["endFrameExclusive"].toInteger(), qint64(1012));
        QCOMPARE(json["fftSize"].toInt(), 64);
        // The grid is 32 by 16, which would be 512 positions, yet the report holds 8 cell records.
        // Readers must take the number of cells from the array, not from the grid members.
        QCOMPARE(json["gridColumns"].toInt(), 32);
        QCOMPARE(json["gridRows"].toInt(), 16);
        QCOMPARE(json["identity"].toString(),
                 QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"));
        QCOMPARE(json["lowerHz"].toDouble(), 10.0);
        QCOMPARE(json["upperHz"].toDouble(), 14.0);
        QCOMPARE(json["minimumDisplayedBandPower"].toDouble(), 0.0001);
        QCOMPARE(json["nominalPlaybackFps"].toDouble(), 30.0);
        QCOMPARE(json["phaseAlgorithm"].toString(), QStringLiteral("relative-phase-1"));
        QCOMPARE(json["phaseConvention"].toString(), QStringLiteral("positive_leads_reference_in_cos_omega_t_plus_phi"));
        QCOMPARE(json["powerNormalization"].toString(), QStringLiteral("maximum_accepted_site_in_selected_band"));
        QCOMPARE(json["requestedColumns"].toInt(), 32);
        QCOMPARE(json["requestedRows"].toInt(), 16);
        // Comparing the whole object also fixes its member set, so an extra member in the
        // rectangle fails here too.
        QCOMPARE(json["roiNormalized"].toObject(), (QJsonObject{{"height", 1}, {"width", 1}, {"x", 0}, {"y", 0}}));
        QCOMPARE(json["sampleCount"].toInt(), 999);
        QCOMPARE(json["schemaVersion"].toInt(), 1);
        QCOMPARE(json["selectedSites"].toInt(), 8);
        QCOMPARE(json["sourceFile"].toString(), QStringLiteral("pump-bearing.mp4"));
        QCOMPARE(json["sourceWidth"].toInt(), 1920);
        QCOMPARE(json["sourceHeight"].toInt(), 1080);
        QCOMPARE(json["spectrumColumns"].toArray(), (QJsonArray{"frequencyHz", "relativePower"}));
        QCOMPARE(json["spectrumNormalization"].toString(), QStringLiteral("maximum_aggregate_spectral_bin"));
        QCOMPARE(json["startFrameZeroBased"].toInteger(), qint64(12));
        QCOMPARE(json["timeOrigin"].toString(), QStringLiteral("seconds_from_fragment_start"));
        QCOMPARE(json["unresolvedPeaks"].toBool(), true);
        QCOMPARE(json["version"].toString(), QStringLiteral("0.3.37 build 74"));
        QCOMPARE(json["windowResolutionHz"].toDouble(), 0.24);
        QCOMPARE(json["cells"].toArray().size(), 8);

        // The second candidate is the one whose stability was not evaluated. It still carries a
        // stability of 0.0, so stabilityEvaluated is what tells a reader that this zero is not a
        // measurement.
        const QJsonArray candidates = json["candidates"].toArray();
        QCOMPARE(candidates.size(), 2);
        QCOMPARE(candidates.at(1).toObject(),
                 (QJsonObject{{"contrastDb", 6.25}, {"frequencyHz", 4.5}, {"lowerHz", 4.0}, {"relativePower", 0.0125},
                              {"spatialSupport", 0.125}, {"stability", 0.0}, {"stabilityEvaluated", false},
                              {"upperHz", 5.0}}));
    }

    // Both indexes are above the 32-bit limits (2147483647 signed, 4294967295 unsigned), so
    // passing them through an int anywhere on the way would change them.
    void largeFrameIndexesStay64Bit()
    {
        m_snapshot.result.request.startFrame = qint64(5000000000);
        m_snapshot.result.request.endFrameExclusive = qint64(5000000007);
        const QJsonObject json = AnalysisReport::analysisMetadataJson(m_snapshot);
        QCOMPARE(json["startFrameZeroBased"].toInteger(), qint64(5000000000));
        QCOMPARE(json["endFrameExclusive"].toInteger(), qint64(5000000007));
        // The text is checked as well as the value, because only the text shows whether the number
        // is written with all its digits rather than in exponent form.
        const QByteArray text = QJsonDocument(json).toJson();
        QVERIFY(text.contains("\"endFrameExclusive\": 5000000007"));
    }

    // Without a usable frame size the grid is reported as -1 by -1, so a reader can tell an
    // invalid grid from a real one. An empty candidate list gives an empty array.
    void invalidGridAndNoCandidates()
    {
        m_snapshot.result.request.videoInfo.frameSize = QSize();
        m_snapshot.result.candidates.clear();
        const QJsonObject json = AnalysisReport::analysisResultsJson(m_snapshot);
        QCOMPARE(json["gridColumns"].toInt(), -1);
        QCOMPARE(json["gridRows"].toInt(), -1);
        QCOMPARE(json["candidates"].toArray(), QJsonArray());
    }

    // Axis 0 is named X and the other values tried, 1 and 7, are named Y. The reference is stored
    // zero-based and reported one-based: 2 becomes 3, and -1, meaning no reference, becomes 0. In
    // the last row the name and number are placeholders, since the test returns before using them.
    void phaseGroup_data()
    {
        QTest::addColumn<bool>("calculated");
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("reference");
        QTest::addColumn<QString>("axisName");
        QTest::addColumn<int>("oneBased");
        QTest::addRow("X with a reference") << true << 0 << 2 << QStringLiteral("X") << 3;
        QTest::addRow("Y without a reference") << true << 1 << -1 << QStringLiteral("Y") << 0;
        QTest::addRow("other axis values read Y") << true << 7 << 0 << QStringLiteral("Y") << 1;
        QTest::addRow("no phase calculation") << false << 0 << 2 << QString() << 0;
    }

    void phaseGroup()
    {
        QFETCH(bool, calculated);
        QFETCH(int, axis);
        QFETCH(int, reference);
        QFETCH(QString, axisName);
        QFETCH(int, oneBased);
        m_snapshot.hasPhaseCalculation = calculated;
        m_snapshot.phaseAxis = axis;
        m_snapshot.phaseReferenceSite = reference;
        const QJsonObject json = AnalysisReport::analysisMetadataJson(m_snapshot);
        // Without a calculation the phase member is left out altogether rather than written as
        // null, so readers should test hasPhaseCalculation or the presence of the member.
        QCOMPARE(json.contains("phase"), calculated);
        QCOMPARE(json["hasPhaseCalculation"].toBool(), calculated);
        // There is no phase object to compare in this case, so the row ends here.
        if (!calculated)
            return;
        QCOMPARE(json["phase"].toObject(),
                 (QJsonObject{{"axis", axisName}, {"frequencyHz", 12.0}, {"maximumPhaseDriftDegrees", 30},
                              {"minimumAmplitudeRadians", 1e-06}, {"minimumFitFraction", 0.3},
                              {"minimumPeriodsPerHalf", 4}, {"minimumSamples", 128},
                              {"referencePointOneBased", oneBased}}));
    }

    // Each entry pairs a frequency with a power, the frequency being the bin index times
    // binWidthHz: with 0.5 Hz bins, index 2 gives 1 Hz. A NaN power turns into null but keeps its
    // pair, so later bins do not move to a wrong position.
    void spectrumPairs()
    {
        m_snapshot.result.spectrum = {0.0, 0.25, kNaN};
        const QJsonArray spectrum = AnalysisReport::analysisResultsJson(m_snapshot)["spectrum"].toArray();
        QCOMPARE(spectrum, (QJsonArray{QJsonArray{0, 0.0}, QJsonArray{0.5, 0.25}, QJsonArray{1, QJsonValue::Null}}));
    }

    // Checks one complete cell record, with power and phase both valid. Index 1 is used rather
    // than 0 so that mistakes in offsets and one-based numbering show up in the values.
    void usableCell()
    {
        const QJsonObject cell = cellAt(m_snapshot, 1);
        QCOMPARE(keysOf(cell), (QStringList{"cell", "gaps", "localPeakHz", "phaseDegrees", "phaseDurationSeconds",
                                            "phaseQuality", "phaseReason", "phaseStartSeconds", "phaseValid", "point",
                                            "powerReason", "powerValid", "relativeBandPower", "sampleX", "sampleY",
                                            "segmentDurationSeconds", "segmentStartSeconds", "signalAccepted",
                                            "validSamples"}));
        // Points are numbered from 1, so index 1 is point 2.
        QCOMPARE(cell["point"].toInt(), 2);
        QCOMPARE(cell["cell"].toObject(), (QJsonObject{{"height", 0.5}, {"width", 0.25}, {"x", 0.25}, {"y", 0.0}}));
        // The sample position is the centre of the rectangle: 0.25 + 0.25 / 2 = 0.375 across and 0
        // + 0.5 / 2 = 0.25 down.
        QCOMPARE(cell["sampleX"].toDouble(), 0.375);
        QCOMPARE(cell["sampleY"].toDouble(), 0.25);
        QCOMPARE(cell["signalAccepted"].toBool(), true);
        QCOMPARE(cell["validSamples"].toInt(), 989);
        QCOMPARE(cell["gaps"].toInt(), 1);
        // Start index 1 begins at (1 + 1) / 240 s; 480 samples last 2 s.
        QCOMPARE(cell["segmentStartSeconds"].toDouble(), 2.0 / 240.0);
        QCOMPARE(cell["segmentDurationSeconds"].toDouble(), 2.0);
        QCOMPARE(cell["powerValid"].toBool(), true);
        QCOMPARE(cell["powerReason"].toString(), QStringLiteral("usable"));
        // Band sums 1 + i over 8 sites: site 1 is 2 / 8 of the strongest.
        QVERIFY(qAbs(cell["relativeBandPower"].toDouble() - 2.0 / 8.0) < 1e-12);
        QCOMPARE(cell["localPeakHz"].toDouble(), 12.0);
        QCOMPARE(cell["phaseValid"].toBool(), true);
        QCOMPARE(cell["phaseDegrees"].toDouble(), -125.0);
        QCOMPARE(cell["phaseQuality"].toDouble(), 0.55);
        QCOMPARE(cell["phaseReason"].toString(), QStringLiteral("usable"));
        // The phase interval has its own start and duration, apart from those of the segment: here
        // 11 / 240 s and 1 s, against 2 / 240 s and 2 s.
        QCOMPARE(cell["phaseStartSeconds"].toDouble(), 11.0 / 240.0);
        QCOMPARE(cell["phaseDurationSeconds"].toDouble(), 1.0);
    }

    // A segment starting at index 0 begins at (0 + 1) / 240 s = 0.0041666... s, not at zero, which
    // pins down the one-frame offset at its lowest index.
    void segmentTimes()
    {
        m_snapshot.cells[0].segmentStart = 0;
        m_snapshot.cells[0].segmentLength = 480;
        const QJsonObject cell = cellAt(m_snapshot, 0);
        QCOMPARE(cell["segmentStartSeconds"].toDouble(), 0.004166666666666667);
        QCOMPARE(cell["segmentDurationSeconds"].toDouble(), 2.0);
        // Without a frame rate, sample counts cannot be turned into seconds. The times must become
        // null instead of the result of a division by zero.
        m_snapshot.result.request.videoInfo.captureFrameRate = 0.0;
        const QJsonObject noRate = cellAt(m_snapshot, 0);
        QVERIFY(noRate["segmentStartSeconds"].isNull());
        QVERIFY(noRate["segmentDurationSeconds"].isNull());
        QVERIFY(noRate["phaseStartSeconds"].isNull());
    }

    // The rows show the order of decisions: a missing calculation comes first, then a missing
    // sample for the cell, then the reason code of the sample. hasQuality says that a sample is
    // available to the cell, and hasTimes that its interval length is also positive.
    void phaseCases_data()
    {
        QTest::addColumn<bool>("calculated");
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("reason");
        QTest::addColumn<double>("quality");
        QTest::addColumn<int>("intervalLength");
        QTest::addColumn<QString>("reasonName");
        QTest::addColumn<bool>("hasQuality");
        QTest::addColumn<bool>("hasTimes");
        // The samples here are present and valid, yet nothing of them may reach the report,
        // because the calculation flag outranks them.
        QTest::addRow("not calculated") << false << 8 << true << 0 << 0.9 << 240 << QStringLiteral("not_calculated")
                                        << false << false;
        QTest::addRow("calculated, no sample for the cell") << true << 0 << true << 0 << 0.9 << 240
                                                            << QStringLiteral("unavailable") << false << false;
        QTest::addRow("weak fit keeps its quality") << true << 8 << false << 3 << 0.12 << 240
                                                    << QStringLiteral("weak_fit") << true << true;
        // A negative length removes both times but leaves the quality, here 0.0, as a number
        // rather than null.
        QTest::addRow("short overlap") << true << 8 << false << 2 << 0.0 << -5 << QStringLiteral("short_overlap")
                                       << true << false;
        QTest::addRow("unstable phase") << true << 8 << false << 4 << 0.8 << 240 << QStringLiteral("unstable_phase")
                                        << true << true;
        // A code without a name of its own, here 7, falls back to "unavailable". Unlike the row
        // with no sample, quality and times are still reported, so the reason text alone does not
        // tell the two apart.
        QTest::addRow("unknown reason") << true << 8 << false << 7 << 0.4 << 240 << QStringLiteral("unavailable")
                                        << true << true;
        // An interval length of 0 drops the times only; the phase itself stays valid and usable.
        QTest::addRow("valid without an interval") << true << 8 << true << 0 << 0.95 << 0 << QStringLiteral("usable")
                                                   << true << false;
    }

    void phaseCases()
    {
        QFETCH(bool, calculated);
        QFETCH(int, samples);
        QFETCH(bool, valid);
        QFETCH(int, reason);
        QFETCH(double, quality);
        QFETCH(int, intervalLength);
        QFETCH(QString, reasonName);
        QFETCH(bool, hasQuality);
        QFETCH(bool, hasTimes);
        m_snapshot.hasPhaseCalculation = calculated;
        // With a size of 0 the loop below has nothing to change, and all cells are then without a
        // sample.
        m_snapshot.phaseSamples.resize(size_t(samples));
        for (project_data::RelativePhaseSample& sample : m_snapshot.phaseSamples) {
            sample.valid = valid;
            sample.reason = reason;
            sample.quality = quality;
            sample.intervalLength = intervalLength;
        }
        for (const QJsonValue& value : AnalysisReport::cellsJson(m_snapshot)) {
            const QJsonObject cell = value.toObject();
            QCOMPARE(cell["phaseReason"].toString(), reasonName);
            // The valid column alone is not enough: the first two rows set it to true while no
            // sample is used, so the expected value also needs hasQuality.
            QCOMPARE(cell["phaseValid"].toBool(), hasQuality && valid);
            QCOMPARE(cell["phaseDegrees"].isNull(), !(hasQuality && valid));
            QCOMPARE(cell["phaseQuality"].isNull(), !hasQuality);
            if (hasQuality)
                QCOMPARE(cell["phaseQuality"].toDouble(), quality);
            QCOMPARE(cell["phaseStartSeconds"].isNull(), !hasTimes);
            QCOMPARE(cell["phaseDurationSeconds"].isNull(), !hasTimes);
        }
    }

    // Samples 0 to 2 serve cells 0 to 2. From index 3 on, a cell must report "unavailable" instead
    // of reading past the end of the shorter list.
    void fewerPhaseSamplesThanCells()
    {
        m_snapshot.phaseSamples.resize(3);
        const QJsonArray cells = AnalysisReport::cellsJson(m_snapshot);
        QCOMPARE(cells.at(2).toObject()["phaseReason"].toString(), QStringLiteral("usable"));
        QCOMPARE(cells.at(3).toObject()["phaseReason"].toString(), QStringLiteral("unavailable"));
        QVERIFY(cells.at(3).toObject()["phaseQuality"].isNull());
    }

    // Samples belong to cells by position, whatever their geometry says.
    void phaseSamplesMatchByPosition()
    {
        // After the swap, the rectangle that came with sample 0 sits on sample 5. Cell 0 must
        // still show the 33 degrees set on sample 0, so a lookup by rectangle would fail here.
        std::swap(m_snapshot.phaseSamples[0].cell, m_snapshot.phaseSamples[5].cell);
        m_snapshot.phaseSamples[0].phaseDegrees = 33.0;
        QCOMPARE(cellAt(m_snapshot, 0)["phaseDegrees"].toDouble(), 33.0);
    }

    // A rejected signal gives "signal_unavailable" even with the map flag set. For an accepted
    // one, usable band power wins whatever the flag says. The flag matters only when the power is
    // not valid: it selects "weak_band_power" when set and "no_valid_band" when not.
    void powerCases_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("hasPowerMap");
        QTest::addColumn<double>("noiseFloor");
        QTest::addColumn<bool>("spectrumPresent");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("powerValid");
        QTest::addRow("usable") << true << true << 1e-6 << true << QStringLiteral("usable") << true;
        QTest::addRow("usable without the map flag") << true << false << 1e-6 << true << QStringLiteral("usable") << true;
        QTest::addRow("weak band power") << true << true << 1.0 << true << QStringLiteral("weak_band_power") << false;
        QTest::addRow("weak band power without a map") << true << false << 1.0 << true << QStringLiteral("no_valid_band")
                                                       << false;
        QTest::addRow("rejected signal") << false << true << 1e-6 << false << QStringLiteral("signal_unavailable")
                                         << false;
    }

    void powerCases()
    {
        QFETCH(bool, accepted);
        QFETCH(bool, hasPowerMap);
        QFETCH(double, noiseFloor);
        QFETCH(bool, spectrumPresent);
        QFETCH(QString, reason);
        QFETCH(bool, powerValid);
        m_snapshot.hasPowerMap = hasPowerMap;
        m_snapshot.cells[4].signalAccepted = accepted;
        // The usable and weak rows differ only in the noise floor, 1e-6 against 1.0. Without a
        // spectrum the row is erased, which moves the later rows down by one; this does no harm
        // because rows are matched to cells by rectangle, not by index.
        if (spectrumPresent)
            m_snapshot.result.siteSpectra[4] = AnalysisFixture::siteSpectrum(m_snapshot.cells[4].cell, 5.0, noiseFloor);
        else
            m_snapshot.result.siteSpectra.erase(m_snapshot.result.siteSpectra.begin() + 4);
        const QJsonObject cell = cellAt(m_snapshot, 4);
        QCOMPARE(cell["powerReason"].toString(), reason);
        QCOMPARE(cell["powerValid"].toBool(), powerValid);
        // Relative power and local peak are either both numbers or both null, following
        // powerValid.
        QCOMPARE(cell["relativeBandPower"].isNull(), !powerValid);
        QCOMPARE(cell["localPeakHz"].isNull(), !powerValid);
    }

    // Covers a lower edge of 0, edges in the wrong order and a NaN edge. NaN needs a row of its
    // own because comparisons such as lower > upper are false for it, so an order check alone
    // would let it through.
    void invalidSelectedBandGivesNoRows_data()
    {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addRow("lower edge 0") << 0.0 << 14.0;
        QTest::addRow("lower above upper") << 14.0 << 10.0;
        QTest::addRow("NaN edge") << kNaN << 14.0;
    }

    void invalidSelectedBandGivesNoRows()
    {
        QFETCH(double, lower);
        QFETCH(double, upper);
        m_snapshot.lowerHz = lower;
        m_snapshot.upperHz = upper;
        // With the flag left on, cells without valid power would report "weak_band_power", as in
        // powerCases, and the reason expected below would not appear.
        m_snapshot.hasPowerMap = false;
        for (const QJsonValue& value : AnalysisReport::cellsJson(m_snapshot)) {
            QCOMPARE(value.toObject()["powerReason"].toString(), QStringLiteral("no_valid_band"));
            QCOMPARE(value.toObject()["powerValid"].toBool(), false);
        }
        const QJsonObject json = AnalysisReport::analysisMetadataJson(m_snapshot);
        // Only the NaN edge turns into null. Edges that are finite but unusable, such as 0 or 14
        // above 10, are still written as numbers.
        QCOMPARE(json["lowerHz"].isNull(), !std::isfinite(lower));
    }

    // Band rows belong to the first row whose rectangle is equal up to 12 significant digits.
    void bandRowsMatchByFuzzyRectangle()
    {
        // This is a reference, so the edits and the insertion below change the snapshot that
        // cellAt reads.
        std::vector<project_data::SiteSpectrum>& spectra = m_snapshot.result.siteSpectra;
        // Cell 0 starts at x 0: a row 1e-13 off still matches; cell 1 at x 0.25 with a relative
        // difference of 1e-13 matches, 1e-9 does not.
        spectra[0].cell.moveLeft(1e-13);
        // moveLeft shifts the rectangle without changing its size. A purely relative comparison
        // would suit this cell but not cell 0, since 0 and 1e-13 differ completely in relative
        // terms; a change to the matching must keep both cases working.
        spectra[1].cell.moveLeft(0.25 * (1 + 1e-13));
        spectra[2].cell.moveLeft(0.5 * (1 + 1e-9));
        QCOMPARE(cellAt(m_snapshot, 0)["powerValid"].toBool(), true);
        QCOMPARE(cellAt(m_snapshot, 1)["powerValid"].toBool(), true);
        QCOMPARE(cellAt(m_snapshot, 2)["powerValid"].toBool(), false);
        // A cell for which no row matches gets the same reason as one whose row is too weak.
        QCOMPARE(cellAt(m_snapshot, 2)["powerReason"].toString(), QStringLiteral("weak_band_power"));

        // Two rows for cell 3: the first (invalid) decides; it leaves the defaults.
        project_data::SiteSpectrum weak = AnalysisFixture::siteSpectrum(m_snapshot.cells[3].cell, 3.0, 1.0);
        // Inserting at the front puts the weak row ahead of the row already there for cell 3. The
        // search stops at the first match, so the later row is not used as a fallback.
        spectra.insert(spectra.begin(), weak);
        const QJsonObject cell = cellAt(m_snapshot, 3);
        QCOMPARE(cell["powerValid"].toBool(), false);
        QVERIFY(cell["relativeBandPower"].isNull());
        QCOMPARE(cell["powerReason"].toString(), QStringLiteral("weak_band_power"));
    }

    // The file itself: indented, keys ascending in every object, nulls for non-finite
    // numbers, accepted by a parser that rejects NaN.
    void fileReadsBackStrictly()
    {
        // These three changes put a null in three different places: a spectrum power, a candidate
        // value and a cell's phase. The script further down reads back exactly these.
        m_snapshot.result.spectrum[3] = kNaN;
        m_snapshot.result.candidates[0].contrastDb = std::numeric_limits<double>::infinity();
        m_snapshot.phaseSamples[1].valid = false;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("analysis.json"));
        // An empty string is the success result of the writer.
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, AnalysisJson, m_snapshot), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Checks the four-space indentation and the key order together, as "acceptedSites" sorts
        // first among the top-level members.
        QVERIFY(bytes.startsWith("{\n    \"acceptedSites\": 8,\n"));
        QVERIFY(bytes.endsWith("}\n"));
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        // The two can be equal only because the report object already holds null where the
        // snapshot has NaN or infinity, so nothing changes on the way through the text.
        QCOMPARE(QJsonDocument::fromJson(bytes).object(), AnalysisReport::analysisResultsJson(m_snapshot));

        // The checks above need no outside tool and have already run when a missing Python skips
        // the rest.
        const QString python = systemPython();
        if (python.isEmpty())
            QSKIP("python3 is installed by scripts/setup");
        QByteArray output;
        QByteArray errors;
        // Python's json module accepts NaN and Infinity by default, so parse_constant is set to
        // raise on them. The pairs hook receives the members in file order, before they become a
        // dict, which lets it check the order at all nesting levels. With -c the path arrives as
        // sys.argv[1]. An exception makes the run fail, and its error output becomes the test
        // message.
        QVERIFY2(runTool(python, {QStringLiteral("-c"), QStringLiteral(
            "import sys, json\n"
            "def reject(name):\n"
            "    raise ValueError('non-standard constant ' + name)\n"
            "def ordered(pairs):\n"
            "    keys = [k for k, _ in pairs]\n"
            "    if keys != sorted(keys):\n"
            "        raise ValueError('keys out of order: %r' % keys)\n"
            "    return dict(pairs)\n"
            "with open(sys.argv[1], encoding='utf-8') as f:\n"
            "    data = json.load(f, parse_constant=reject, object_pairs_hook=ordered)\n"
            "print(json.dumps([data['spectrum'][3], data['candidates'][0]['contrastDb'], data['colorFloor'],\n"
            "                  data['cells'][1]['phaseDegrees'], len(data['cells'])]))\n"), path},
                         &output, &errors),
                 errors.constData());
        // Bin 3 lies at 3 * 0.5 = 1.5 Hz with a null power. Then follow the null contrast, the
        // colour floor, the null phase of cell 1 and the 8 cells, in the order in which the script
        // prints them.
        QCOMPARE(QJsonDocument::fromJson(output).array(),
                 (QJsonArray{QJsonArray{1.5, QJsonValue::Null}, QJsonValue::Null, 0.0001, QJsonValue::Null, 8}));
    }

private:
    // Replaced by init() before each run; the tests change it in place and then pass it to the
    // report functions.
    AnalysisExportSnapshot m_snapshot;
};

// The class is declared in a .cpp file, so the generated moc file has to be included below it;
// without that the meta-object code for Q_OBJECT would be missing at link time.
QTEST_MAIN(TestAnalysisResultsJson)
#include "tst_analysis_results_json.moc"

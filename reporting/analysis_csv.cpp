/*
 * Writes an analysis snapshot as CSV, one table for the spectrum and one for the cells, each with
 * its header row first. Spectrum rows come straight from the result, while cell rows are read back
 * from the objects built by cellsJson, so that function's key names must match the ones used here.
 * Missing or non-finite measurements become empty fields, and flags become 1 or 0.
 */
#include "analysis_csv.h"

#include "analysis_results_json.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QTextStream>

#include <cmath>

namespace vexo::reporting::AnalysisReport {

namespace {

const QLatin1StringView kLineEnd("\r\n");

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString csvNumber(double value)
{
    // 17 significant digits let a double be read back exactly, so 0.1 appears as
    // 0.10000000000000001. QString::number ignores the locale, so a decimal comma cannot split a
    // field.
    return std::isfinite(value) ? QString::number(value, 'g', 17) : QString();
}

QString csvNumberField(const QJsonObject& cell, const char* name)
{
    const QJsonValue value = cell.value(QLatin1StringView(name));
    return value.isDouble() ? csvNumber(value.toDouble()) : QString();
}

void writeSpectrumCsv(QTextStream& stream, const AnalysisExportSnapshot& snapshot)
{
    const project_data::SpectrumResult& result = snapshot.result;
    stream << "frequency_hz,relative_power" << kLineEnd;
    for (size_t i = 0; i < result.spectrum.size(); ++i) {
        // Frequency follows from the index: with bins 0.25 Hz wide, bin 4 is written as 1 Hz.
        stream << csvNumber(static_cast<double>(i) * result.binWidthHz) << ',' << csvNumber(result.spectrum[i])
               << kLineEnd;
    }
}

void writeCellCsv(QTextStream& stream, const AnalysisExportSnapshot& snapshot)
{
    // The column order must match the fields list below; phase_fit_fraction is filled from
    // "phaseQuality".
    stream << "point,cell_x,cell_y,cell_width,cell_height,sample_x,sample_y,signal_accepted,valid_samples,gaps,"
              "segment_start_s,segment_duration_s,power_valid,relative_band_power,local_peak_hz,phase_valid,"
              "phase_degrees,phase_fit_fraction,phase_start_s,phase_duration_s,phase_reason,power_reason"
           << kLineEnd;
    const QJsonArray cells = cellsJson(snapshot);
    for (const QJsonValue& value : cells) {
        const QJsonObject cell = value.toObject();
        const QJsonObject rect = cell.value(QLatin1StringView("cell")).toObject();
        const QStringList fields = {
            QString::number(cell.value(QLatin1StringView("point")).toInt()),
            csvNumber(rect.value(QLatin1StringView("x")).toDouble()),
            csvNumber(rect.value(QLatin1StringView("y")).toDouble()),
            csvNumber(rect.value(QLatin1StringView("width")).toDouble()),
            csvNumber(rect.value(QLatin1StringView("height")).toDouble()),
            csvNumberField(cell, "sampleX"),
            csvNumberField(cell, "sampleY"),
            flag(cell.value(QLatin1StringView("signalAccepted")).toBool()),
            csvNumberField(cell, "validSamples"),
            csvNumberField(cell, "gaps"),
            csvNumberField(cell, "segmentStartSeconds"),
            csvNumberField(cell, "segmentDurationSeconds"),
            flag(cell.value(QLatin1StringView("powerValid")).toBool()),
            csvNumberField(cell, "relativeBandPower"),
            csvNumberField(cell, "localPeakHz"),
            flag(cell.value(QLatin1StringView("phaseValid")).toBool()),
            csvNumberField(cell, "phaseDegrees"),
            csvNumberField(cell, "phaseQuality"),
            csvNumberField(cell, "phaseStartSeconds"),
            csvNumberField(cell, "phaseDurationSeconds"),
            cell.value(QLatin1StringView("phaseReason")).toString(),
            cell.value(QLatin1StringView("powerReason")).toString(),
        };
        // Fields are joined without quoting, so the reason texts must contain no commas, quotes or
        // line breaks.
        stream << fields.join(QLatin1Char(',')) << kLineEnd;
    }
}

} // namespace vexo::reporting::AnalysisReport

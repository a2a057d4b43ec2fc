#pragma once

#include "analysis_export_snapshot.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRectF>

namespace vexo::reporting::AnalysisReport {

// The top-level object of the analysis results JSON without "spectrumColumns", "spectrum",
// "candidates" and "cells": metadata, settings and the fixed conventions.
QJsonObject analysisMetadataJson(const AnalysisExportSnapshot& snapshot);

// {"height", "width", "x", "y"} of a normalised rectangle.
QJsonObject rectJson(const QRectF& rect);

// One object per export cell, in order, with its band power in the band selected in the
// interface and its relative phase sample (matched by position). Also the source of the
// cell CSV table.
QJsonArray cellsJson(const AnalysisExportSnapshot& snapshot);

// The complete results document: the metadata with the spectrum, candidates and cells.
QJsonObject analysisResultsJson(const AnalysisExportSnapshot& snapshot);

} // namespace vexo::reporting::AnalysisReport

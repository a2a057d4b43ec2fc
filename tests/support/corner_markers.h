#pragma once

#include "synthetic_video_writer.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace vexo::test_support {

// Rotation fixture: an upright picture with four distinctly coloured corner blocks (top-left red,
// top-right green, bottom-left blue, bottom-right yellow) on grey. A video is written with its
// pixels turned and rotation metadata that turns them back, so a reader that honours the
// metadata shows the corners where they belong:
//
//   SyntheticVideoSettings settings;
//   settings.container = "matroska";                 // tag-only files cannot be mp4/mov
//   applyCornerMarkerRotation(settings, QSize(64, 48), RotationForm::RotateTag, 90);
//   ... decode the first frame, rotate as the reader does ...
//   QVERIFY2(checkCornerMarkers(image, &failure), qPrintable(failure));

enum class RotationForm {
    DisplayMatrix, // display-matrix side data (counter-clockwise angle -clockwiseDegrees)
    RotateTag,     // legacy "rotate" tag (clockwise degrees)
};

QImage cornerMarkerImage(const QSize& uprightSize);

// Paints the coded picture: the upright image turned counter-clockwise by clockwiseDegrees,
// so that turning it clockwise by clockwiseDegrees for display stands it upright again.
FramePainter cornerMarkerPainter(const QSize& uprightSize, int clockwiseDegrees);

// Sets the coded size (swapped for 90 and 270), the painter and the rotation metadata in the
// given form. clockwiseDegrees is 0, 90, 180 or 270: how the picture must be turned for display.
void applyCornerMarkerRotation(SyntheticVideoSettings& settings, const QSize& uprightSize, RotationForm form,
                               int clockwiseDegrees);

// True when the four corners carry their colours in the upright places; otherwise failure (when
// not null) describes what was found, e.g. "top-left blue, top-right red, ...".
bool checkCornerMarkers(const QImage& image, QString* failure);

} // namespace vexo::test_support

/*
 * Draws and recognises a picture with a differently coloured block in each corner, so that a test
 * can tell whether a decoded frame was turned upright. applyCornerMarkerRotation() sets up a
 * synthetic video whose stored frames are turned back and whose metadata asks for the opposite
 * turn. checkCornerMarkers() then examines the resulting image. Drawing and checking share
 * cornerBlock() and the marker table, so both agree on where each colour belongs.
 */
#include "corner_markers.h"

#include <QColor>
#include <QPainter>
#include <QStringList>
#include <QTransform>

#include <array>

namespace vexo::test_support {

namespace {

struct Marker {
    const char* name;
    QColor colour;
};

// Indexed by corner, in the same order as kCornerNames. The closest two colours, red and yellow,
// are about 190 apart, so the match radius of 60 in classify() can fit only one of them.
const std::array<Marker, 4> kMarkers = {{
    {"red", QColor(220, 30, 30)},
    {"green", QColor(30, 200, 30)},
    {"blue", QColor(30, 30, 220)},
    {"yellow", QColor(230, 220, 30)},
}};

const std::array<const char*, 4> kCornerNames = {"top-left", "top-right", "bottom-left", "bottom-right"};

// A quarter of the shorter side: 64x48 gives 12. Sides of at least 8 pixels keep the blocks from
// overlapping, given the minimum of 4.
int blockSize(const QSize& size)
{
    return qMax(4, qMin(size.width(), size.height()) / 4);
}

// Odd corners are on the right and corners 2 and 3 at the bottom, which gives the order of the two
// tables.
QRect cornerBlock(const QSize& size, int corner)
{
    const int block = blockSize(size);
    const int x = (corner % 2 == 0) ? 0 : size.width() - block;
    const int y = (corner < 2) ? 0 : size.height() - block;
    return QRect(x, y, block, block);
}

QString classify(const QImage& image, const QRect& block)
{
    // Trims a quarter from each side, so a 12-pixel block is averaged over its central 6x6 and
    // pixels blurred at the edges do not count.
    const QRect inner = block.adjusted(block.width() / 4, block.height() / 4, -block.width() / 4, -block.height() / 4);
    double r = 0, g = 0, b = 0;
    int count = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            r += qRed(pixel);
            g += qGreen(pixel);
            b += qBlue(pixel);
            ++count;
        }
    }
    if (count == 0)
        return QStringLiteral("none");
    r /= count;
    g /= count;
    b /= count;
    for (const Marker& marker : kMarkers) {
        const double dr = r - marker.colour.red(), dg = g - marker.colour.green(), db = b - marker.colour.blue();
        // Compares squared distances, which avoids a square root. An average that fits no marker
        // is reported as its rgb value.
        if (dr * dr + dg * dg + db * db < 60.0 * 60.0)
            return QString::fromLatin1(marker.name);
    }
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRound(r)).arg(qRound(g)).arg(qRound(b));
}

} // namespace

QImage cornerMarkerImage(const QSize& uprightSize)
{
    QImage image(uprightSize, QImage::Format_RGBA8888);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    for (int corner = 0; corner < 4; ++corner)
        painter.fillRect(cornerBlock(uprightSize, corner), kMarkers[std::size_t(corner)].colour);
    return image;
}

FramePainter cornerMarkerPainter(const QSize& uprightSize, int clockwiseDegrees)
{
    // QTransform::rotate turns clockwise on screen (y points down); the coded picture is the
    // upright one turned back, counter-clockwise.
    const QImage coded = cornerMarkerImage(uprightSize)
                             .transformed(QTransform().rotate(-clockwiseDegrees))
                             .convertToFormat(QImage::Format_RGBA8888);
    // The picture is captured by value and outlives this call. It replaces the frame whole,
    // whatever the frame number, so the video size has to match the coded picture.
    return [coded](QImage& image, int) { image = coded; };
}

void applyCornerMarkerRotation(SyntheticVideoSettings& settings, const QSize& uprightSize, RotationForm form,
                               int clockwiseDegrees)
{
    // A quarter turn exchanges the sides: 64x48 upright at 90 degrees is stored as 48x64, while
    // 180 keeps 64x48.
    const bool swapped = clockwiseDegrees % 180 != 0;
    settings.width = swapped ? uprightSize.height() : uprightSize.width();
    settings.height = swapped ? uprightSize.width() : uprightSize.height();
    settings.painter = cornerMarkerPainter(uprightSize, clockwiseDegrees);
    // Both forms are cleared first, so reused settings never carry two rotations at once.
    settings.displayMatrixDegrees.reset();
    settings.rotateTag.clear();
    // The two forms have opposite signs: 90 degrees clockwise is -90 in the display matrix but
    // "90" in the tag.
    if (form == RotationForm::DisplayMatrix)
        settings.displayMatrixDegrees = -double(clockwiseDegrees);
    else
        settings.rotateTag = QString::number(clockwiseDegrees);
}

// Returns true when all four corners show their own colour. failure may be null and is left
// untouched on success.
bool checkCornerMarkers(const QImage& image, QString* failure)
{
    if (image.isNull()) {
        if (failure != nullptr)
            *failure = QStringLiteral("null image");
        return false;
    }
    QStringList found;
    bool upright = true;
    for (int corner = 0; corner < 4; ++corner) {
        const QString colour = classify(image, cornerBlock(image.size(), corner));
        upright = upright && colour == QLatin1String(kMarkers[std::size_t(corner)].name);
        // Every corner is recorded even after a mismatch, so the message shows the whole layout. A
        // frame left a quarter turn clockwise reads blue, red, yellow, green.
        found << QStringLiteral("%1 %2").arg(QLatin1String(kCornerNames[std::size_t(corner)]), colour);
    }
    if (!upright && failure != nullptr)
        *failure = QStringLiteral("%1x%2: %3").arg(image.width()).arg(image.height()).arg(found.join(QStringLiteral(", ")));
    return upright;
}

} // namespace vexo::test_support

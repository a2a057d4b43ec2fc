/*
 * Writes a frame number into the top of an image as black and white cells and reads it back after
 * lossy coding. Painting and decoding share the same cell geometry and check nibble, so a change
 * to either must serve both directions. Decoding returns -1 rather than a doubtful number.
 */
#include "frame_index_code.h"

#include <QColor>

namespace vexo::test_support {

namespace {

constexpr int kColumns = 8;
constexpr int kRows = 3;
// The 24 cells hold these 20 index bits plus a 4-bit check.
constexpr int kIndexBits = 20;

int checkNibble(qint64 index)
{
    int sum = 0;
    for (int shift = 0; shift < kIndexBits; shift += 4)
        sum += int((index >> shift) & 0xF);
    // The XOR gives index 0 the check value 10, so an all-dark band, which reads as word 0, is
    // rejected.
    return (sum ^ 0xA) & 0xF;
}

QRect cellRect(const QSize& size, int cell)
{
    const QRect band = frameIndexBand(size);
    const int cellWidth = band.width() / kColumns;
    const int cellHeight = band.height() / kRows;
    return QRect((cell % kColumns) * cellWidth, (cell / kColumns) * cellHeight, cellWidth, cellHeight);
}

double meanLuma(const QImage& image, const QRect& rect)
{
    double sum = 0.0;
    int count = 0;
    // QRect's bottom() and right() are the last pixels inside, hence the inclusive bounds.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            sum += 0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel);
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

} // namespace

QRect frameIndexBand(const QSize& size)
{
    // Integer division leaves spare columns outside the band: a width of 100 gives 12-pixel cells
    // and a band of 96.
    const int cellWidth = size.width() / kColumns;
    const int cellHeight = qMax(4, size.height() / 10);
    return QRect(0, 0, cellWidth * kColumns, cellHeight * kRows);
}

void paintFrameIndex(QImage& image, qint64 index)
{
    Q_ASSERT(index >= 0 && index <= kMaxEncodedFrameIndex);
    const quint32 word = quint32(index) | (quint32(checkNibble(index)) << kIndexBits);
    for (int cell = 0; cell < kColumns * kRows; ++cell) {
        // Bit 0 is the top left cell, running row by row; the check fills the last four cells of
        // the third row.
        const bool one = (word >> cell) & 1u;
        const QColor colour = one ? QColor(235, 235, 235) : QColor(20, 20, 20);
        const QRect rect = cellRect(image.size(), cell);
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                image.setPixelColor(x, y, colour);
    }
}

qint64 decodeFrameIndex(const QImage& image)
{
    // At this minimum size cells are 4x4 pixels, leaving 2x2 to sample after the inset below.
    if (image.isNull() || image.width() < kColumns * 4 || image.height() < kRows * 4)
        return -1;
    quint32 word = 0;
    for (int cell = 0; cell < kColumns * kRows; ++cell) {
        const QRect rect = cellRect(image.size(), cell);
        // Only the inner half of a cell: block edges blur under lossy coding.
        const QRect inner = rect.adjusted(rect.width() / 4, rect.height() / 4, -rect.width() / 4,
                                          -rect.height() / 4);
        const double luma = meanLuma(image, inner);
        // Painted levels are 235 and 20; a mean from 96 to 160 is too ambiguous and rejects the
        // whole frame.
        if (luma > 160.0)
            word |= 1u << cell;
        else if (luma >= 96.0)
            return -1;
    }
    const qint64 index = word & ((1u << kIndexBits) - 1u);
    if (int(word >> kIndexBits) != checkNibble(index))
        return -1;
    return index;
}

} // namespace vexo::test_support

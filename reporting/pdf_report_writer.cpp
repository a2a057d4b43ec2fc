/*
 * Lays out report blocks on A4 pages by moving one vertical cursor down the page and starting a
 * new page when the next piece does not fit. Each piece is measured with the font it will be drawn
 * in, so the order is set font, shrink, measure, break if needed, draw. A page start leaves its
 * own footer font in the painter, so code that goes on drawing text must set its font again.
 * Failures clear a flag that is reported once the whole document has been walked.
 */
#include "pdf_report_writer.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace vexo::reporting::AnalysisReport {

namespace {

// Layout sizes are in points, which holds because the writer is set to 72 dpi.
constexpr double kLeft = 57.0;
constexpr double kTopOfText = 80.0;
constexpr double kSpacing = 12.0;
constexpr double kParagraphExtra = 10.0;
constexpr double kOrdinaryImageHeight = 330.0;
constexpr double kMinimumRowHeight = 26.0;
constexpr double kCellInset = 6.0;

// Measuring and drawing must share the same flags, or the wrapped text would not match the
// measured height.
const int kTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
const int kCellFlags = Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignVCenter;

const QColor kFooterColor(80, 85, 93);
const QColor kCellBorder(217, 217, 217);
const QColor kHeaderFill(220, 231, 244);
const QColor kEvenRowFill(245, 247, 250);

QFont pdfFont(double pointSize, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

// One rendering pass: the painter's state plus the page cursor.
class PdfRenderer {
public:
    // Page size is read here once, so the page layout must be set before the painter begins. The
    // 65 points kept free at the bottom hold the footer, which starts 38 points above the edge.
    PdfRenderer(QPdfWriter& writer, QPainter& painter, const ReportDocument& document)
        : m_writer(writer), m_painter(painter), m_document(document),
          m_width(painter.device()->width() - 2 * kLeft),
          m_bottom(painter.device()->height() - 65.0), m_deviceHeight(painter.device()->height())
    {
    }

    // A failed block does not stop the pass; the later blocks are still drawn and the result is
    // false.
    bool render()
    {
        startPage();
        for (size_t i = 0; i < m_document.blocks.size(); ++i) {
            if (i > 0)
                startPage();
            renderBlock(m_document.blocks[i], i == 0);
        }
        return m_ok;
    }

private:
    void setParagraphFont() { m_painter.setFont(pdfFont(11, false)); }

    void startPage()
    {
        // The painter begins on a page that already exists, so a new one is requested only from
        // the second call on.
        if (m_page > 0 && !m_writer.newPage()) {
            m_ok = false;
            return;
        }
        ++m_page;
        m_painter.setPen(Qt::black);
        const QSizeF logoSize = QSizeF(m_document.logo.size()).scaled(24, 24, Qt::KeepAspectRatio);
        m_painter.drawImage(QRectF(QPointF(kLeft, 29), logoSize), m_document.logo);
        m_painter.setFont(pdfFont(12, true));
        m_painter.drawText(QRectF(kLeft + 32, 29, m_width - 32, 24), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("vexo-motion"));
        m_painter.setFont(pdfFont(9, false));
        m_painter.setPen(kFooterColor);
        const QRectF footer(kLeft, m_deviceHeight - 38, m_width, 18);
        m_painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("vexo-motion ") + m_document.version);
        m_painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                           QCoreApplication::translate("AnalysisReport", "Page") + QStringLiteral(" %1").arg(m_page));
        // Restores black so that the footer grey does not carry over into the page's text.
        m_painter.setPen(Qt::black);
        m_y = kTopOfText;
    }

    void renderBlock(const ReportBlock& block, bool first)
    {
        m_painter.setFont(pdfFont(first ? 18 : 15, true));
        shrinkFontToWidth(m_painter, block.heading, m_width);
        const double h =
            m_painter.boundingRect(QRectF(kLeft, m_y, m_width, 1000), kTextFlags, block.heading).height();
        m_painter.drawText(QRectF(kLeft, m_y, m_width, h + kSpacing), kTextFlags, block.heading);
        m_y += h + kSpacing;
        setParagraphFont();

        // On a figure page only the heading and the image are drawn; the block's texts and rows
        // are ignored.
        if (block.fillPage) {
            drawBlockImage(block);
            return;
        }
        if (block.imageFirst)
            drawBlockImage(block);
        drawTexts(block.paragraphs);
        if (!block.imageFirst && !block.image.isNull()) {
            drawBlockImage(block);
            setParagraphFont();
        }
        if (!block.rows.empty())
            drawTable(block.rows);
        if (!block.notes.isEmpty()) {
            m_y += kSpacing;
            drawTexts(block.notes);
        }
    }

    // Paragraphs and notes alike; a text taller than a whole page's free space ends the list.
    void drawTexts(const QStringList& texts)
    {
        for (const QString& text : texts) {
            // Set anew for each text, because the previous one may have shrunk the font.
            setParagraphFont();
            shrinkFontToWidth(m_painter, text, m_width);
            double h = m_painter.boundingRect(QRectF(kLeft, m_y, m_width, 2000), kTextFlags, text).height()
                + kParagraphExtra;
            if (m_y + h > m_bottom) {
                startPage();
                // The same font and shrinking as before the break keep the measured h valid.
                setParagraphFont();
                shrinkFontToWidth(m_painter, text, m_width);
            }
            // True only when the text did not fit even after the page break above.
            if (h > m_bottom - m_y) {
                m_ok = false;
                return;
            }
            m_painter.drawText(QRectF(kLeft, m_y, m_width, h), kTextFlags, text);
            m_y += h;
        }
    }

    void drawBlockImage(const ReportBlock& block)
    {
        if (block.image.isNull())
            return;
        // A figure page takes all the space left under the heading, less the spacing added after
        // the image.
        const double limit = block.fillPage ? std::max(m_bottom - m_y - kSpacing, 1.0) : kOrdinaryImageHeight;
        // Scales up as well as down: with a width of 480 and a limit of 330, a 1920 x 1080 image
        // becomes 480 x 270.
        const QSizeF scaled = QSizeF(block.image.size()).scaled(m_width, limit, Qt::KeepAspectRatio);
        if (m_y + scaled.height() + kSpacing > m_bottom)
            startPage();
        m_painter.drawImage(QRectF(kLeft + (m_width - scaled.width()) / 2, m_y, scaled.width(), scaled.height()),
                            block.image);
        m_y += scaled.height() + kSpacing;
        setParagraphFont();
    }

    // Leaves one font for the whole row: each cell can only shrink it further, so the cell with
    // the widest word decides. Must run before tableRowHeight, which measures with the painter's
    // current font.
    void setTableRowFont(const QStringList& row, bool bold)
    {
        m_painter.setFont(pdfFont(10, bold));
        for (qsizetype k = 0; k < std::min<qsizetype>(row.size(), m_columns); ++k)
            shrinkFontToWidth(m_painter, row[k], m_columnWidth - 2 * kCellInset);
    }

    double tableRowHeight(const QStringList& row) const
    {
        double height = kMinimumRowHeight;
        for (qsizetype k = 0; k < std::min<qsizetype>(row.size(), m_columns); ++k) {
            const QRectF bounds = m_painter.boundingRect(QRectF(0, 0, m_columnWidth - 2 * kCellInset, 1000),
                                                         kCellFlags, row[k]);
            height = std::max(height, bounds.height() + 2 * kCellInset);
        }
        return height;
    }

    // Index 0 gets the header look; after it, odd rows are white and even rows tinted. The font is
    // set again here because a repeated header may have replaced the one used for measuring.
    void drawRow(const QStringList& row, size_t index)
    {
        setTableRowFont(row, index == 0);
        const double height = tableRowHeight(row);
        const QColor fill = index == 0 ? kHeaderFill : (index % 2 == 1 ? QColor(Qt::white) : kEvenRowFill);
        for (qsizetype k = 0; k < m_columns; ++k) {
            const QRectF cell(kLeft + k * m_columnWidth, m_y, m_columnWidth, height);
            m_painter.fillRect(cell, fill);
            m_painter.setPen(kCellBorder);
            m_painter.setBrush(Qt::NoBrush);
            m_painter.drawRect(cell);
            m_painter.setPen(Qt::black);
            m_painter.drawText(cell.adjusted(kCellInset, kCellInset, -kCellInset, -kCellInset), kCellFlags,
                               k < row.size() ? row[k] : QString());
        }
        m_y += height;
    }

    void drawTable(const std::vector<QStringList>& rows)
    {
        // The first row fixes the column count: extra cells in later rows are left out and short
        // rows get empty cells. Rows must not be empty, which renderBlock checks.
        m_columns = rows.front().size();
        m_columnWidth = m_width / std::max<qsizetype>(m_columns, 1);
        for (size_t j = 0; j < rows.size(); ++j) {
            setTableRowFont(rows[j], j == 0);
            if (m_y + tableRowHeight(rows[j]) > m_bottom) {
                startPage();
                // A continuation page starts with the header again; a break before the header
                // itself needs no repetition.
                if (j > 0)
                    drawRow(rows.front(), 0);
            }
            drawRow(rows[j], j);
        }
    }

    QPdfWriter& m_writer;
    QPainter& m_painter;
    const ReportDocument& m_document;
    const double m_width;
    const double m_bottom;
    const double m_deviceHeight;
    double m_y = kTopOfText;
    // Stays 0 until the first page is started, then holds the number printed in the footer.
    int m_page = 0;
    // Once cleared it is never set again.
    bool m_ok = true;
    // Set by drawTable before a row is measured or drawn.
    qsizetype m_columns = 0;
    double m_columnWidth = 0.0;
};

} // namespace

void shrinkFontToWidth(QPainter& painter, const QString& text, double availableWidth)
{
    const QFontMetricsF metrics(painter.font(), painter.device());
    double widest = 0.0;
    qsizetype start = -1;
    // Runs one step past the end so that the last word is closed like the others: in "ab cd" the
    // words end at i = 2 and i = 5.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (!space && start < 0)
            start = i;
        if (space && start >= 0) {
            widest = std::max(widest, metrics.horizontalAdvance(text.mid(start, i - start)));
            start = -1;
        }
    }
    if (availableWidth > 0 && widest > availableWidth) {
        QFont font = painter.font();
        // At 12 points, with a widest word of 200 and 100 available, the size becomes 12 x 0.5 x
        // 0.98 = 5.88.
        font.setPointSizeF(font.pointSizeF() * availableWidth / widest * 0.98);
        painter.setFont(font);
    }
}

bool writePdfReport(QIODevice* device, const ReportDocument& document)
{
    if (device == nullptr || document.logo.isNull())
        return false;

    QPdfWriter writer(device);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     document.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setTitle(document.title);
    writer.setCreator(QStringLiteral("vexo-motion ") + document.version);

    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool rendered = PdfRenderer(writer, painter, document).render();
    // The painter is ended first, so the PDF is closed even when rendering failed.
    return painter.end() && rendered;
}

} // namespace vexo::reporting::AnalysisReport

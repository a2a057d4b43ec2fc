// The PDF rendering of a report document: structure checked by qpdf, metadata and pages by
// poppler, text flow, repeated table headers and the font shrink.

#include "document_tools.h"
#include "report_document_fixture.h"

#include "reporting/pdf_report_writer.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vexo::reporting;
using namespace vexo::reporting::test;

namespace {

// Renders small report documents to real PDF files and inspects them with outside tools. Each test
// builds blocks with the helpers below and passes them to PdfFixture::render, which writes the
// file, then collects the document information and the text of each page. Tests look at that text
// for page breaks, table headers and footers, and ask for word boxes where size or position
// matters. The fixture is made anew before each test, and without the tools the tests are skipped.
// The font shrinking test paints on an image and needs no PDF.
QImage filledImage(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Supplies a small filled logo, because the writer refuses a document whose logo is null.
ReportDocument documentWith(std::vector<ReportBlock> blocks, bool landscape = false)
{
    return reportDocument(std::move(blocks), filledImage(48, 32, QColor(20, 130, 210)), landscape);
}

// The first entry in rows is the header. Data rows are named row1, row2 and so on, so a test can
// tell from the page text which rows landed where and whether one is missing.
ReportBlock tableBlock(const QString& heading, const QStringList& paragraphs, int dataRows)
{
    ReportBlock block = textBlock(heading, paragraphs);
    block.rows.push_back({QStringLiteral("Frequency Hz"), QStringLiteral("Relative peak power"),
                          QStringLiteral("Band power, %"), QStringLiteral("Contrast dB"),
                          QStringLiteral("Spatial support")});
    for (int j = 1; j <= dataRows; ++j) {
        block.rows.push_back({QStringLiteral("row%1").arg(j), QStringLiteral("0.5"), QStringLiteral("12.5"),
                              QStringLiteral("20.25"), QStringLiteral("0.75")});
    }
    // The comma after Contrast matters: the column header reads "Contrast dB", so a search for
    // "Contrast, dB" finds this note and not the header.
    block.notes = {QStringLiteral("Contrast, dB: how strongly the peak stands above the background.")};
    return block;
}

// What one rendering left behind. ok is the writer's own result; path is set even when the file
// could not be opened, and pages can hold text although ok is false.
struct Rendered {
    bool ok = false;
    QString path;
    QByteArray info;
    QStringList pages; // pdftotext text per page
};

// Owns the temporary folder, so rendered files exist only as long as the fixture does.
class PdfFixture {
public:
    PdfFixture() : m_dir(new QTemporaryDir) {}

    bool toolsPresent() const
    {
        return !tool("pdfinfo").isEmpty() && !tool("pdftotext").isEmpty() && !tool("qpdf").isEmpty();
    }

    // Writing to the same name replaces the earlier file, so a test that renders in a loop must be
    // done with one result's file before the next call. The tools run even if the writer reported
    // failure, since one test needs the pages of such a file.
    Rendered render(const ReportDocument& document, const QString& name = QStringLiteral("report.pdf"))
    {
        Rendered rendered;
        rendered.path = m_dir->filePath(name);
        QFile file(rendered.path);
        if (!file.open(QIODevice::WriteOnly))
            return rendered;
        rendered.ok = AnalysisReport::writePdfReport(&file, document);
        // The file must be closed first, so that all buffered data is on disk when the tools read
        // it.
        file.close();
        runTool(tool("pdfinfo"), {rendered.path}, &rendered.info);
        QByteArray text;
        runTool(tool("pdftotext"), {QStringLiteral("-layout"), rendered.path, QStringLiteral("-")}, &text);
        // pdftotext ends each page with a form feed, so splitting leaves an empty piece after the
        // last page. It is removed below, or the page count would be one too high.
        rendered.pages = QString::fromUtf8(text).split(QLatin1Char('\f'));
        if (!rendered.pages.isEmpty() && rendered.pages.last().trimmed().isEmpty())
            rendered.pages.removeLast();
        return rendered;
    }

    bool qpdfAccepts(const QString& path, QByteArray* report) const
    {
        return runTool(tool("qpdf"), {QStringLiteral("--check"), path}, report, report);
    }

    // Words with their boxes, from pdftotext -bbox.
    struct Word {
        QString text;
        QRectF box;
        int page = 0;
    };

    // Reads the boxes in points, measured from the top left of the page. Words come in the order
    // of the tool's output and keep its encoding, so an ampersand would stay an entity.
    QList<Word> words(const QString& path) const
    {
        QByteArray html;
        runTool(tool("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")}, &html);
        QList<Word> list;
        int page = 0;
        // Matches either the start of a page or a complete word. Taking both in one pass keeps
        // them in order, which is how a word gets its page number.
        const QRegularExpression pattern(QStringLiteral(
            R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
        for (auto it = pattern.globalMatch(QString::fromUtf8(html)); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            // A page tag has no captured numbers; it only advances the counter, so pages count
            // from 1.
            if (match.captured(0).startsWith(QLatin1String("<page"))) {
                ++page;
                continue;
            }
            const double x0 = match.captured(1).toDouble();
            const double y0 = match.captured(2).toDouble();
            list.append({match.captured(5), QRectF(QPointF(x0, y0), QPointF(match.captured(3).toDouble(),
                                                                              match.captured(4).toDouble())),
                         page});
        }
        return list;
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Paragraph page text without the running header and footer lines.
QStringList bodyLines(const QString& page)
{
    QStringList lines;
    for (const QString& line : page.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Lines are compared after trimming, because the layout mode indents them. The footer is
        // recognised by how it starts, as its page number varies.
        if (trimmed.isEmpty() || trimmed == QLatin1String("vexo-motion") || trimmed.startsWith(QLatin1String("vexo-motion 0.3")))
            continue;
        lines << trimmed;
    }
    return lines;
}

} // namespace

class TestPdfReportWriter : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function, so files from one test cannot affect another. Skipping here
    // skips the test that would follow.
    void init()
    {
        m_fixture = std::make_unique<PdfFixture>();
        if (!m_fixture->toolsPresent())
            QSKIP("qpdf and poppler-utils are installed by scripts/setup");
    }

    // A null logo and a null device are both refused with false. The buffer must stay empty, which
    // means the check comes before the first byte of output.
    void refusalsWriteNothing()
    {
        ReportDocument document = documentWith({textBlock(QStringLiteral("a"), {QStringLiteral("b")})});
        document.logo = QImage();
        QByteArray storage;
        QBuffer buffer(&storage);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(!AnalysisReport::writePdfReport(&buffer, document));
        QVERIFY(storage.isEmpty());
        QVERIFY(!AnalysisReport::writePdfReport(nullptr, documentWith({})));
    }

    // No blocks still gives a valid file with one page that carries the footer.
    void emptyDocumentIsOnePage()
    {
        const Rendered pdf = m_fixture->render(documentWith({}));
        QVERIFY(pdf.ok);
        QByteArray report;
        QVERIFY2(m_fixture->qpdfAccepts(pdf.path, &report), report.constData());
        QCOMPARE(pdfInfoField(pdf.info, QStringLiteral("Pages")), QStringLiteral("1"));
        QCOMPARE(pdf.pages.size(), 1);
        QVERIFY(pdf.pages[0].contains(QStringLiteral("Page 1")));
        QVERIFY(pdf.pages[0].contains(QStringLiteral("vexo-motion 0.3.37 build 74")));
    }

    void metadataPagesAndHeadings_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QString>("pageSize");
        QTest::addRow("portrait") << false << QStringLiteral("595 x 842 pts (A4)");
        QTest::addRow("landscape") << true << QStringLiteral("842 x 595 pts (A4)");
    }

    // Each of the six blocks is short enough for one page and starts a new one, so page n must
    // open with the heading of block n. The mix covers plain text, a table, a page-filling image
    // and an image with text.
    void metadataPagesAndHeadings()
    {
        QFETCH(bool, landscape);
        QFETCH(QString, pageSize);
        ReportBlock figure;
        figure.heading = QStringLiteral("Spectrum chart page");
        figure.image = filledImage(1600, 680, Qt::white);
        figure.fillPage = true;
        ReportBlock imageText = textBlock(QStringLiteral("Figure with text"), {QStringLiteral("Below the figure.")});
        imageText.image = filledImage(400, 300, Qt::gray);
        const std::vector<ReportBlock> blocks = {
            textBlock(QStringLiteral("Vidizi spectrum analysis report"), {QStringLiteral("Source video: a.mp4")}),
            textBlock(QStringLiteral("Analysis settings"), {QStringLiteral("Grid: 32 × 16")}),
            tableBlock(QStringLiteral("Spectrum and frequency candidates"), {QStringLiteral("Power is normalized.")}, 3),
            figure, imageText, textBlock(QStringLiteral("Interpretation and limitations"), {QStringLiteral("Last.")})};
        const Rendered pdf = m_fixture->render(documentWith(blocks, landscape));
        QVERIFY(pdf.ok);
        QByteArray report;
        QVERIFY2(m_fixture->qpdfAccepts(pdf.path, &report), report.constData());
        QCOMPARE(pdfInfoField(pdf.info, QStringLiteral("Title")), QStringLiteral("Vidizi spectrum analysis report"));
        QCOMPARE(pdfInfoField(pdf.info, QStringLiteral("Creator")), QStringLiteral("vexo-motion 0.3.37 build 74"));
        QCOMPARE(pdfInfoField(pdf.info, QStringLiteral("Page size")), pageSize);
        QCOMPARE(pdf.pages.size(), int(blocks.size()));
        for (int n = 0; n < pdf.pages.size(); ++n) {
            QVERIFY2(pdf.pages[n].contains(QStringLiteral("Page %1").arg(n + 1)), qPrintable(pdf.pages[n]));
            // The heading must be the topmost text under the running header. first() needs at
            // least one body line, so a page with nothing but header and footer would break the
            // test here.
            QVERIFY(bodyLines(pdf.pages[n]).first().startsWith(blocks[n].heading));
        }
        QVERIFY(pdf.pages[2].contains(QStringLiteral("Contrast, dB")));
        QVERIFY(pdf.pages[4].indexOf(QStringLiteral("Below the figure.")) >= 0);

        // The first heading at 18 pt, the others at 15 pt: word box heights scale alike.
        const QList<PdfFixture::Word> words = m_fixture->words(pdf.path);
        // Exact word matches on pages 1 and 2, where each word occurs once, in the heading. A box
        // height depends on the font, so only the ratio is compared: 18 / 15 = 1.2.
        double titleHeight = 0;
        double headingHeight = 0;
        for (const PdfFixture::Word& word : words) {
            if (word.page == 1 && word.text == QLatin1String("Vidizi"))
                titleHeight = word.box.height();
            if (word.page == 2 && word.text == QLatin1String("Analysis"))
                headingHeight = word.box.height();
        }
        // Also protects the division below from a heading that was not found.
        QVERIFY(headingHeight > 0);
        QVERIFY2(qAbs(titleHeight / headingHeight - 18.0 / 15.0) < 0.02,
                 qPrintable(QStringLiteral("%1 / %2").arg(titleHeight).arg(headingHeight)));
    }

    // Eighty rows need at least three pages. Every page must show the header once, before its
    // rows.
    void longTableRepeatsItsHeader()
    {
        const Rendered pdf = m_fixture->render(
            documentWith({tableBlock(QStringLiteral("Spectrum and frequency candidates"), {QStringLiteral("Intro.")}, 80)}));
        QVERIFY(pdf.ok);
        QVERIFY(pdf.pages.size() >= 3);
        int lastRow = 0;
        for (int n = 0; n < pdf.pages.size(); ++n) {
            QCOMPARE(pdf.pages[n].count(QStringLiteral("Frequency Hz")), 1);
            // The header comes before the page's first data row.
            const qsizetype header = pdf.pages[n].indexOf(QStringLiteral("Frequency Hz"));
            const QRegularExpression row(QStringLiteral("row(\\d+)\\b"));
            const QRegularExpressionMatch first = row.match(pdf.pages[n]);
            QVERIFY(first.hasMatch());
            QVERIFY(header < first.capturedStart());
            // lastRow carries over from the previous page, so the first row here must be the next
            // number. A row lost or drawn twice at a page break fails at this point.
            QCOMPARE(first.captured(1).toInt(), lastRow + 1);
            for (auto it = row.globalMatch(pdf.pages[n]); it.hasNext();)
                lastRow = it.next().captured(1).toInt();
        }
        QCOMPARE(lastRow, 80);
        // The notes follow the table, so they belong on the page where it ends.
        QVERIFY(pdf.pages.last().contains(QStringLiteral("Contrast, dB")));
    }

    // Paragraphs that leave too little room for the header row push the table to the next
    // page, where its header appears once.
    void breakBeforeTheHeaderRowDoesNotRepeatIt()
    {
        bool found = false;
        // How many lines fit depends on the fonts, so the count of paragraphs is raised until the
        // header alone no longer fits on page 1.
        for (int fillers = 20; fillers < 60 && !found; ++fillers) {
            QStringList paragraphs;
            for (int k = 1; k <= fillers; ++k)
                paragraphs << QStringLiteral("filler%1").arg(k);
            const Rendered pdf = m_fixture->render(
                documentWith({tableBlock(QStringLiteral("Table"), paragraphs, 3)}));
            QVERIFY(pdf.ok);
            // Everything still fits, or the header did; more filler is needed.
            if (pdf.pages.size() < 2 || pdf.pages[0].contains(QStringLiteral("Frequency Hz")))
                continue;
            // The line break after the name makes sure that the last filler is matched in full at
            // the end of its line.
            if (!pdf.pages[0].contains(QStringLiteral("filler%1 ").arg(fillers).trimmed() + QLatin1Char('\n')))
                break; // the paragraphs themselves spilled over: no break right before the header
            found = true;
            QVERIFY2(!pdf.pages[1].contains(QStringLiteral("filler")), qPrintable(pdf.pages[1]));
            QVERIFY(pdf.pages[1].indexOf(QStringLiteral("Frequency Hz")) < pdf.pages[1].indexOf(QStringLiteral("row1")));
            QCOMPARE(pdf.pages[1].count(QStringLiteral("Frequency Hz")), 1);
            QVERIFY(pdf.pages[1].contains(QStringLiteral("row3")));
        }
        // Without this the test would pass when the loop never met the case it is about.
        QVERIFY(found);
    }

    // The 200 lines are joined into a single paragraph that is taller than a page. The writer
    // reports failure and leaves out the rest of that block, but goes on with the next one, and
    // the file remains valid.
    void overlongParagraphFailsButTheRestIsDrawn()
    {
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("line %1").arg(i);
        const Rendered pdf = m_fixture->render(documentWith(
            {textBlock(QStringLiteral("Too long"), {lines.join(QLatin1Char('\n')), QStringLiteral("skipped too")}),
             textBlock(QStringLiteral("Still drawn"), {QStringLiteral("after the failure")})}));
        QVERIFY(!pdf.ok);
        const QString all = pdf.pages.join(QLatin1Char('\f'));
        QVERIFY(!all.contains(QStringLiteral("line 199")));
        QVERIFY(!all.contains(QStringLiteral("skipped too")));
        QVERIFY(all.contains(QStringLiteral("after the failure")));
        QByteArray report;
        QVERIFY2(m_fixture->qpdfAccepts(pdf.path, &report), report.constData());
    }

    void wideWordShrinksTheFont()
    {
        // 9 + 40 + 3 = 52 characters without a place to break, too wide for the line at normal
        // size.
        const QString word = QStringLiteral("Frequency") + QString(40, QLatin1Char('X')) + QStringLiteral("End");
        const Rendered pdf = m_fixture->render(
            documentWith({textBlock(QStringLiteral("Heading"), {QStringLiteral("short ") + word})}));
        QVERIFY(pdf.ok);
        const QList<PdfFixture::Word> words = m_fixture->words(pdf.path);
        bool seen = false;
        for (const PdfFixture::Word& w : words) {
            // The box text equals the whole word only if it was not split over two lines.
            if (w.text == word) {
                seen = true;
                QVERIFY(w.box.left() >= 56.5);
                // The text area is 595 - 114 = 481 points wide and starts at 57, so its right edge
                // is at 538. Half a point is allowed on both sides.
                QVERIFY2(w.box.right() <= 57 + (595 - 114) + 0.5, qPrintable(QString::number(w.box.right())));
            }
        }
        QVERIFY2(seen, "the word was broken");
    }

    void shrinkFontToWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("available");
        QTest::addColumn<bool>("shrinks");
        QTest::addRow("fits") << QStringLiteral("short words only") << 400.0 << false;
        QTest::addRow("widest word too wide") << QStringLiteral("a Supercalifragilistic b") << 60.0 << true;
        // Each word is measured by itself; a tab must part them just as a space does.
        QTest::addRow("tab separates words") << QStringLiteral("word\tword") << 60.0 << false;
        // Scaling to a width of 0 would give a font size of 0, so the font must be left as it is.
        QTest::addRow("no width") << QStringLiteral("Supercalifragilistic") << 0.0 << false;
    }

    void shrinkFontToWidth()
    {
        QFETCH(QString, text);
        QFETCH(double, available);
        QFETCH(bool, shrinks);
        QImage canvas(10, 10, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(11);
        painter.setFont(font);
        // Measured for the painter's own device, so that the widths match those at which the text
        // would be drawn.
        const QFontMetricsF metrics(painter.font(), painter.device());
        double widest = 0;
        for (const QString& w : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(w));

        AnalysisReport::shrinkFontToWidth(painter, text, available);
        // The size is scaled by available / widest and then by 0.98 as a small reserve. A word 120
        // wide in a space of 60 would go from 11 to 11 * 0.5 * 0.98 = 5.39 points.
        if (shrinks)
            QCOMPARE(painter.font().pointSizeF(), 11.0 * available / widest * 0.98);
        else
            QCOMPARE(painter.font().pointSizeF(), 11.0);
    }

private:
    // Replaced in init(), which also removes the folder of the test before.
    std::unique_ptr<PdfFixture> m_fixture;
};

// Fonts and painting need a GUI application object, even though no window is opened.
QTEST_MAIN(TestPdfReportWriter)
#include "tst_pdf_report_writer.moc"

// The DOCX package of a report: parts, their order and exact WordprocessingML, and acceptance
// by python-docx and LibreOffice.

#include "document_tools.h"
#include "report_document_fixture.h"
#include "stored_zip_reader.h"

#include "reporting/docx_report_writer.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace vexo::reporting;
using namespace vexo::reporting::test;

namespace {

// Builds small report documents, has the writer turn them into DOCX packages in memory, and
// compares the parts inside with exact expected values. The helpers form one path: block builders
// fill a document, package() writes it, members() unpacks the archive, and member() and
// attributeValues() pull out a part and its attributes for the assertions. Failures along that
// path surface as empty lists or byte arrays, which the comparisons then reject. The last tests
// write real files instead and hand them to python-docx and LibreOffice, skipping when those tools
// are absent. The tests share no state beyond the constant list of fixed part names.
QImage filledImage(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // The diagonal keeps the picture from being one flat colour. It ends at width - 1 and height -
    // 1, the last valid pixel of a zero-based image.
    painter.drawLine(0, 0, width - 1, height - 1);
    return image;
}

// Supplies the 64 x 64 logo without which the writer refuses a document, so tests that don't care
// about the logo still get a writable one. The blocks are moved into the document, and the page is
// portrait unless the caller asks for landscape.
ReportDocument documentWith(std::vector<ReportBlock> blocks, bool landscape = false)
{
    return reportDocument(std::move(blocks), filledImage(64, 64, QColor(20, 130, 210)), landscape);
}

// Makes a block with a picture and no paragraphs, rows or notes. fillPage selects the height
// limit: false caps the figure at 330 pt, true lets it grow to the larger page limit that
// drawingExtents() checks.
ReportBlock figureBlock(const QString& heading, const QImage& image, bool fillPage)
{
    ReportBlock block;
    block.heading = heading;
    block.image = image;
    block.fillPage = fillPage;
    return block;
}

// Makes a block with one paragraph, a table and one note. Row 0 is the header, so the table has
// dataRows + 1 rows; tableBlock(5, 3) gives 4 rows and 20 cells.
ReportBlock tableBlock(int columns, int dataRows)
{
    ReportBlock block;
    block.heading = QStringLiteral("Spectrum and frequency candidates");
    block.paragraphs = {QStringLiteral("Power is normalized within this analysis.")};
    QStringList header;
    for (int k = 0; k < columns; ++k)
        header << QStringLiteral("Column %1").arg(k + 1);
    block.rows.push_back(header);
    for (int j = 1; j <= dataRows; ++j) {
        QStringList row;
        // The value encodes its position: data row 2, zero-based column 3 gives 23. Values stay
        // distinct while there are at most ten columns.
        for (int k = 0; k < columns; ++k)
            row << QString::number(j * 10 + k);
        block.rows.push_back(row);
    }
    block.notes = {QStringLiteral("Contrast, dB: how strongly the peak stands out.")};
    return block;
}

// Writes into memory and returns whatever the buffer holds, even when the writer reports failure.
// The bytes alone don't tell success from failure, so a caller that needs to know passes ok.
QByteArray package(const ReportDocument& document, bool* ok = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const bool written = AnalysisReport::writeDocxReport(&buffer, document);
    if (ok != nullptr)
        *ok = written;
    return buffer.data();
}

// Returns the archive entries in stored order. A refused document and an archive that can't be
// read both give an empty list, so the caller's comparison of names or content fails instead of
// working on partial data.
QList<ZipEntry> members(const ReportDocument& document)
{
    bool ok = false;
    const QByteArray bytes = package(document, &ok);
    QList<ZipEntry> entries;
    if (!ok || !readStoredZip(bytes, &entries))
        return {};
    return entries;
}

// Looks a part up by its exact, case-sensitive name and returns the first match. A missing part
// gives an empty array, the same as an empty part; attributeValues() then yields an empty list,
// which can't match a non-empty expectation.
QByteArray member(const QList<ZipEntry>& entries, const QString& name)
{
    for (const ZipEntry& entry : entries) {
        if (entry.name == name)
            return entry.data;
    }
    return {};
}

QStringList names(const QList<ZipEntry>& entries)
{
    QStringList list;
    for (const ZipEntry& entry : entries)
        list << entry.name;
    return list;
}

// Attribute values of every element with the given name, in document order.
QStringList attributeValues(const QByteArray& xml, const QString& element, const QString& attribute)
{
    QXmlStreamReader reader(xml);
    QStringList values;
    // atEnd() also becomes true on a parse error, so malformed XML ends the loop and returns the
    // values gathered so far. That is why well-formedness is checked separately with wellFormed().
    while (!reader.atEnd()) {
        reader.readNext();
        // The name is compared with its prefix as written, such as w:tblW, and namespaces are not
        // resolved. An element without the attribute still adds an empty string, so the size of
        // the result counts elements; the w:b and w:tab checks rely on this.
        if (reader.isStartElement() && reader.qualifiedName() == element)
            values << reader.attributes().value(attribute).toString();
    }
    return values;
}

// Parts present in every package, in archive order. Figure images come after these, followed by
// word/document.xml and its relationships, so the tests append those names to this list. A part
// that is added, removed or moved in the writer has to be changed here too.
const QStringList kFixedEntries = {
    QStringLiteral("word/media/logo.png"),   QStringLiteral("[Content_Types].xml"),
    QStringLiteral("_rels/.rels"),           QStringLiteral("docProps/core.xml"),
    QStringLiteral("word/styles.xml"),       QStringLiteral("word/settings.xml"),
    QStringLiteral("word/header1.xml"),      QStringLiteral("word/_rels/header1.xml.rels"),
    QStringLiteral("word/footer1.xml"),
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without the suffix, which then runs once per row.
class TestDocxReportWriter : public QObject {
    Q_OBJECT

private slots:
    // A report without blocks is still valid: the body holds only the section properties, and the
    // relationships are the four fixed ones for styles, settings, header and footer. The figure
    // test skips exactly these four.
    void emptyDocumentIsACompletePackage()
    {
        const QList<ZipEntry> entries = members(documentWith({}));
        QCOMPARE(names(entries), (kFixedEntries + QStringList{QStringLiteral("word/document.xml"),
                                                              QStringLiteral("word/_rels/document.xml.rels")}));
        const QByteArray document = member(entries, QStringLiteral("word/document.xml"));
        QCOMPARE(childElements(document, QStringLiteral("w:body")), QStringList{QStringLiteral("w:sectPr")});
        const QByteArray relationships = member(entries, QStringLiteral("word/_rels/document.xml.rels"));
        QCOMPARE(attributeValues(relationships, QStringLiteral("Relationship"), QStringLiteral("Id")),
                 (QStringList{QStringLiteral("rStyles"), QStringLiteral("rSettings"), QStringLiteral("rHeader"),
                              QStringLiteral("rFooter")}));
        QCOMPARE(attributeValues(relationships, QStringLiteral("Relationship"), QStringLiteral("Target")),
                 (QStringList{QStringLiteral("styles.xml"), QStringLiteral("settings.xml"),
                              QStringLiteral("header1.xml"), QStringLiteral("footer1.xml")}));
        for (const ZipEntry& entry : entries) {
            // PNG parts are binary, so only the .xml and .rels parts go through the XML checks.
            if (!entry.name.endsWith(QLatin1String(".xml")) && !entry.name.endsWith(QLatin1String(".rels")))
                continue;
            QString error;
            QVERIFY2(wellFormed(entry.data, &error), qPrintable(entry.name + QLatin1String(": ") + error));
            // The trailing < in the expected prefix means the root element follows the declaration
            // directly, with no line break between them.
            QVERIFY2(entry.data.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><"),
                     qPrintable(entry.name));
        }
    }

    // Ties the three places that name a figure together: the media part, its relationship and the
    // r:embed reference in the body. Numbering starts at 1 and counts figures, not blocks, so the
    // chart in the second block is image1.
    void entriesAndRelationshipsOfFigures()
    {
        const QList<ZipEntry> entries = members(documentWith(
            {textBlock(QStringLiteral("Title"), {QStringLiteral("Text")}),
             figureBlock(QStringLiteral("Chart"), filledImage(1600, 680, Qt::white), true),
             figureBlock(QStringLiteral("Map"), filledImage(1000, 1200, Qt::gray), true)}));
        QCOMPARE(names(entries),
                 (kFixedEntries
                  + QStringList{QStringLiteral("word/media/image1.png"), QStringLiteral("word/media/image2.png"),
                                QStringLiteral("word/document.xml"),
                                QStringLiteral("word/_rels/document.xml.rels")}));
        // Decoding the stored PNG shows that the picture keeps its pixel size. Scaling to the page
        // is done only through the drawing extents.
        QCOMPARE(QImage::fromData(member(entries, QStringLiteral("word/media/image2.png"))).size(), QSize(1000, 1200));
        const QByteArray relationships = member(entries, QStringLiteral("word/_rels/document.xml.rels"));
        // mid(4) drops the fixed relationships, which come before those of the images.
        QCOMPARE(attributeValues(relationships, QStringLiteral("Relationship"), QStringLiteral("Id")).mid(4),
                 (QStringList{QStringLiteral("rImage1"), QStringLiteral("rImage2")}));
        QCOMPARE(attributeValues(relationships, QStringLiteral("Relationship"), QStringLiteral("Target")).mid(4),
                 (QStringList{QStringLiteral("media/image1.png"), QStringLiteral("media/image2.png")}));
        const QByteArray document = member(entries, QStringLiteral("word/document.xml"));
        QCOMPARE(attributeValues(document, QStringLiteral("a:blip"), QStringLiteral("r:embed")),
                 (QStringList{QStringLiteral("rImage1"), QStringLiteral("rImage2")}));

        // Drawing ids are unique across the header and the body.
        QStringList ids = attributeValues(document, QStringLiteral("wp:docPr"), QStringLiteral("id"))
            + attributeValues(member(entries, QStringLiteral("word/header1.xml")), QStringLiteral("wp:docPr"),
                              QStringLiteral("id"));
        // The body ids come first in the joined list, then the header logo's 10000. Body drawings
        // count up from 1, so the two ranges stay apart as long as a report has fewer than 10000
        // figures.
        QCOMPARE(ids, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("10000")}));
        QCOMPARE(attributeValues(document, QStringLiteral("wp:docPr"), QStringLiteral("name")),
                 (QStringList{QStringLiteral("Figure 1"), QStringLiteral("Figure 2")}));
    }

    // Expected sizes in EMU, where 1 pt is 12700 and 1 dxa, a twentieth of a point, is 635. A
    // figure is scaled to the content width, or to the height limit if it would then be too tall,
    // keeping its proportions. Fractions are cut off, not rounded: 9251950 * 680 / 1600 is
    // 3932078.75 and gives 3932078.
    void drawingExtents_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("fillPage");
        QTest::addColumn<QSize>("imageSize");
        // A value streamed into a row must have exactly the column's type, so the rows below wrap
        // their literals in qint64(); a plain int would be a type mismatch.
        QTest::addColumn<qint64>("cx");
        QTest::addColumn<qint64>("cy");
        // Portrait content 9638 dxa = 6120130 EMU wide; landscape 14570 dxa = 9251950 EMU.
        QTest::addRow("portrait figure limited by width") << false << false << QSize(1600, 900)
                                                          << qint64(6120130) << qint64(3442573);
        // 330 pt is 4191000 EMU. At full width this image would be 6120130 * 1200 / 1000 = 7344156
        // high, so the height limit wins and the width becomes 4191000 * 1000 / 1200 = 3492500.
        QTest::addRow("portrait figure limited by the 330 pt height") << false << false << QSize(1000, 1200)
                                                                       << qint64(3492500) << qint64(4191000);
        QTest::addRow("small figure is enlarged") << false << false << QSize(100, 50) << qint64(6120130)
                                                  << qint64(3060065);
        // The portrait page limit of 8183245 EMU is 12887 dxa. The space between the margins is
        // 16838 - 1417 - 1134 = 14287 dxa, so 1400 dxa, or 70 pt, stay free beside the figure.
        QTest::addRow("portrait page figure limited by height") << false << true << QSize(1000, 2000)
                                                                << qint64(4091622) << qint64(8183245);
        // The landscape limit of 5051425 EMU is 7955 dxa, again 1400 dxa less than the space
        // between the margins: 11906 - 1417 - 1134 = 9355. The width follows as 5051425 * 1920 /
        // 1080 = 8980311.
        QTest::addRow("landscape page figure limited by height") << true << true << QSize(1920, 1080)
                                                                 << qint64(8980311) << qint64(5051425);
        QTest::addRow("landscape page figure limited by width") << true << true << QSize(1600, 680)
                                                                << qint64(9251950) << qint64(3932078);
    }

    void drawingExtents()
    {
        QFETCH(bool, landscape);
        QFETCH(bool, fillPage);
        QFETCH(QSize, imageSize);
        QFETCH(qint64, cx);
        QFETCH(qint64, cy);
        const QList<ZipEntry> entries = members(documentWith(
            {figureBlock(QStringLiteral("Figure"), filledImage(imageSize.width(), imageSize.height(), Qt::white),
                         fillPage)},
            landscape));
        const QByteArray document = member(entries, QStringLiteral("word/document.xml"));
        // The size appears twice in a drawing, in wp:extent and in a:ext, and both must agree.
        // Comparing with a one-element list also proves that the body holds a single drawing.
        QCOMPARE(attributeValues(document, QStringLiteral("wp:extent"), QStringLiteral("cx")),
                 QStringList{QString::number(cx)});
        QCOMPARE(attributeValues(document, QStringLiteral("wp:extent"), QStringLiteral("cy")),
                 QStringList{QString::number(cy)});
        QCOMPARE(attributeValues(document, QStringLiteral("a:ext"), QStringLiteral("cx")),
                 QStringList{QString::number(cx)});
        QCOMPARE(attributeValues(document, QStringLiteral("a:ext"), QStringLiteral("cy")),
                 QStringList{QString::number(cy)});

        const QByteArray header = member(entries, QStringLiteral("word/header1.xml"));
        // The header logo is 300000 EMU wide, about 23.6 pt, whatever the page orientation or the
        // size of the body figure.
        QCOMPARE(attributeValues(header, QStringLiteral("wp:extent"), QStringLiteral("cx")),
                 QStringList{QStringLiteral("300000")});
    }

    // Sizes in dxa. Landscape swaps the page's width and height while the margins stay as they
    // are, so the content width is the page width less two side margins of 1134: 11906 - 2268 =
    // 9638 and 16838 - 2268 = 14570.
    void pageSetup_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<QString>("contentWidth");
        QTest::addRow("portrait") << false << QStringLiteral("11906") << QStringLiteral("16838")
                                  << QStringLiteral("portrait") << QStringLiteral("9638");
        QTest::addRow("landscape") << true << QStringLiteral("16838") << QStringLiteral("11906")
                                   << QStringLiteral("landscape") << QStringLiteral("14570");
    }

    void pageSetup()
    {
        QFETCH(bool, landscape);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, orientation);
        QFETCH(QString, contentWidth);
        const QList<ZipEntry> entries = members(documentWith({tableBlock(3, 1)}, landscape));
        const QByteArray document = member(entries, QStringLiteral("word/document.xml"));
        QCOMPARE(attributeValues(document, QStringLiteral("w:pgSz"), QStringLiteral("w:w")), QStringList{width});
        QCOMPARE(attributeValues(document, QStringLiteral("w:pgSz"), QStringLiteral("w:h")), QStringList{height});
        QCOMPARE(attributeValues(document, QStringLiteral("w:pgSz"), QStringLiteral("w:orient")),
                 QStringList{orientation});
        QCOMPARE(attributeValues(document, QStringLiteral("w:tblW"), QStringLiteral("w:w")),
                 QStringList{contentWidth});
        // The footer has two w:tab elements. The first defines the tab stop at the right edge of
        // the content; the second is the tab character in the text, which has no position and so
        // gives an empty string.
        QCOMPARE(attributeValues(member(entries, QStringLiteral("word/footer1.xml")), QStringLiteral("w:tab"),
                                 QStringLiteral("w:pos")),
                 (QStringList{contentWidth, QString()}));
        const QStringList margins = {QStringLiteral("1417"), QStringLiteral("1134"), QStringLiteral("1134"),
                                     QStringLiteral("1134"), QStringLiteral("567"),  QStringLiteral("567"),
                                     QStringLiteral("0")};
        QStringList actual;
        // One pgMar element gives one value per side, so the loop order must match the order of
        // the expected list. The same margins are expected in both orientations.
        for (const char* side : {"w:top", "w:right", "w:bottom", "w:left", "w:header", "w:footer", "w:gutter"})
            actual += attributeValues(document, QStringLiteral("w:pgMar"), QLatin1String(side));
        QCOMPARE(actual, margins);
        QCOMPARE(childElements(document, QStringLiteral("w:sectPr")),
                 (QStringList{QStringLiteral("w:headerReference"), QStringLiteral("w:footerReference"),
                              QStringLiteral("w:pgSz"), QStringLiteral("w:pgMar")}));
    }

    // Five columns share 9638 dxa. The division 9638 / 5 = 1927.6 is cut to 1927, so the columns
    // add up to 9635, three less than the table width. The grid and the 20 cells must carry the
    // same figure.
    void tableGridRowsAndShading()
    {
        const QList<ZipEntry> entries = members(documentWith({tableBlock(5, 3)}));
        const QByteArray document = member(entries, QStringLiteral("word/document.xml"));
        QCOMPARE(attributeValues(document, QStringLiteral("w:gridCol"), QStringLiteral("w:w")),
                 QStringList(5, QStringLiteral("1927")));
        QCOMPARE(attributeValues(document, QStringLiteral("w:tcW"), QStringLiteral("w:w")),
                 QStringList(20, QStringLiteral("1927")));
        QStringList fills;
        // One fill per row, repeated for its five cells: the header colour, then white and light
        // grey in turn, starting with white on the first data row.
        for (const char* fill : {"DCE7F4", "FFFFFF", "F5F7FA", "FFFFFF"})
            fills += QStringList(5, QLatin1String(fill));
        QCOMPARE(attributeValues(document, QStringLiteral("w:shd"), QStringLiteral("w:fill")), fills);
        // Index -1 asks childElements() for the children of all matching elements, with | between
        // one element and the next. Only the first row carries w:tblHeader, which repeats it on
        // later pages; w:cantSplit on all four rows keeps a row from breaking across pages.
        QCOMPARE(childElements(document, QStringLiteral("w:trPr"), -1),
                 (QStringList{QStringLiteral("w:cantSplit"), QStringLiteral("w:tblHeader"), QStringLiteral("|"),
                              QStringLiteral("w:cantSplit"), QStringLiteral("|"), QStringLiteral("w:cantSplit"),
                              QStringLiteral("|"), QStringLiteral("w:cantSplit")}));
        // Header cells bold, data cells not: five w:b, one per header cell.
        QCOMPARE(attributeValues(document, QStringLiteral("w:b"), QStringLiteral("w:val")).size(), 5);
        // Heading, paragraph, table, the empty paragraph after it, note, section.
        QCOMPARE(childElements(document, QStringLiteral("w:body")),
                 (QStringList{QStringLiteral("w:p"), QStringLiteral("w:p"), QStringLiteral("w:tbl"),
                              QStringLiteral("w:p"), QStringLiteral("w:p"), QStringLiteral("w:sectPr")}));
    }

    // Word enforces the schema's child sequences; these three are easy to get wrong.
    void childOrdersFollowTheSchema()
    {
        // Two columns and one data row are enough here: the table properties occur once, and the
        // four cells have the same structure, of which one is examined.
        const QList<ZipEntry> entries = members(documentWith({tableBlock(2, 1)}));
        const QByteArray styles = member(entries, QStringLiteral("word/styles.xml"));
        QCOMPARE(childElements(styles, QStringLiteral("w:pPr")),
                 (QStringList{QStringLiteral("w:widowControl"), QStringLiteral("w:suppressAutoHyphens"),
                              QStringLiteral("w:wordWrap"), QStringLiteral("w:spacing")}));
        QCOMPARE(childElements(styles, QStringLiteral("w:rPr")),
                 (QStringList{QStringLiteral("w:rFonts"), QStringLiteral("w:sz"), QStringLiteral("w:color")}));
        QCOMPARE(childElements(styles, QStringLiteral("w:styles")),
                 (QStringList{QStringLiteral("w:docDefaults"), QStringLiteral("w:style"), QStringLiteral("w:style"),
                              QStringLiteral("w:style"), QStringLiteral("w:style")}));
        QCOMPARE(attributeValues(styles, QStringLiteral("w:style"), QStringLiteral("w:styleId")),
                 (QStringList{QStringLiteral("Normal"), QStringLiteral("Title"), QStringLiteral("Heading1"),
                              QStringLiteral("Small")}));

        const QByteArray document = member(entries, QStringLiteral("word/document.xml"));
        QCOMPARE(childElements(document, QStringLiteral("w:tblCellMar")),
                 (QStringList{QStringLiteral("w:top"), QStringLiteral("w:left"), QStringLiteral("w:bottom"),
                              QStringLiteral("w:right")}));
        QCOMPARE(childElements(document, QStringLiteral("w:tblPr")),
                 (QStringList{QStringLiteral("w:tblW"), QStringLiteral("w:tblBorders"), QStringLiteral("w:tblLayout"),
                              QStringLiteral("w:tblCellMar")}));
        QCOMPARE(childElements(document, QStringLiteral("w:tcPr")),
                 (QStringList{QStringLiteral("w:tcW"), QStringLiteral("w:shd"), QStringLiteral("w:vAlign")}));
        // Paragraph properties in document order: heading, paragraph, then the first cell.
        QCOMPARE(childElements(document, QStringLiteral("w:pPr"), 2),
                 (QStringList{QStringLiteral("w:spacing"), QStringLiteral("w:jc")}));
    }

    // The first block's heading gets the Title style and no page break, so the report doesn't
    // begin with a blank page. Later headings use Heading1 and break before themselves, which
    // makes two breaks for three blocks. A block without paragraphs still gets its heading and
    // break.
    void headingsStartPages()
    {
        const QList<ZipEntry> entries = members(documentWith(
            {textBlock(QStringLiteral("Report"), {QStringLiteral("a")}),
             textBlock(QStringLiteral("Settings"), {QStringLiteral("b"), QStringLiteral("c")}),
             textBlock(QStringLiteral("Limits"), {})}));
        const QByteArray document = member(entries, QStringLiteral("word/document.xml"));
        QCOMPARE(attributeValues(document, QStringLiteral("w:pStyle"), QStringLiteral("w:val")),
                 (QStringList{QStringLiteral("Title"), QStringLiteral("Normal"), QStringLiteral("Heading1"),
                              QStringLiteral("Normal"), QStringLiteral("Normal"), QStringLiteral("Heading1")}));
        QCOMPARE(document.count("<w:pageBreakBefore/>"), 2);
        QVERIFY(document.indexOf("<w:pageBreakBefore/>") > document.indexOf("Report"));
    }

    void figureBeforeOrAfterParagraphs()
    {
        ReportBlock after = figureBlock(QStringLiteral("After"), filledImage(40, 20, Qt::white), false);
        after.paragraphs = {QStringLiteral("text")};
        // The copy shares heading, image and text, so apart from the heading, which is replaced,
        // imageFirst is the only difference between the two blocks.
        ReportBlock before = after;
        before.heading = QStringLiteral("Before");
        before.imageFirst = true;
        const QList<ZipEntry> entries = members(documentWith({after, before}));
        const QByteArray document = member(entries, QStringLiteral("word/document.xml"));
        const qsizetype firstText = document.indexOf(">text<");
        const qsizetype secondText = document.indexOf(">text<", firstText + 1);
        const qsizetype firstDrawing = document.indexOf("<w:drawing>");
        const qsizetype secondDrawing = document.indexOf("<w:drawing>", firstDrawing + 1);
        // The blocks are written in order, so the expected sequence is text, drawing, drawing,
        // text. Searching for >text< with its brackets matches a complete run of text and not a
        // part of a longer string.
        QVERIFY(firstText < firstDrawing);
        QVERIFY(secondDrawing < secondText);
    }

    // XML 1.0 forbids control characters below 0x20 other than tab, line feed and carriage return,
    // even as character references. They can't be escaped and are replaced one for one, so 0x01
    // and 0x1F between two letters give two spaces.
    void escapedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::addRow("markup characters") << QStringLiteral("A & B < C > \"D\"")
                                           << QStringLiteral("A &amp; B &lt; C &gt; &quot;D&quot;");
        QTest::addRow("control characters become spaces")
            << (QStringLiteral("a") + QChar(0x01) + QChar(0x1F) + QStringLiteral("b"))
            << QStringLiteral("a  b");
        QTest::addRow("line feed, carriage return and tab stay") << QStringLiteral("a\nb\rc\td")
                                                                 << QStringLiteral("a\nb\rc\td");
        QTest::addRow("non-ASCII unchanged") << QStringLiteral("1–2 Hz · 0°") << QStringLiteral("1–2 Hz · 0°");
    }

    void escapedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(AnalysisReport::docxEscapedText(text), escaped);
    }

    // Puts the same string through a heading, a paragraph, a table cell, the title and the
    // version, so that a place where text is inserted without escaping shows up as a part that
    // doesn't parse.
    void specialCharactersCannotBreakTheXml()
    {
        const QString nasty = QStringLiteral("R&D <b> ") + QChar(0x07) + QStringLiteral(" \"quoted\" ]]>");
        ReportBlock table = tableBlock(2, 1);
        // Row 0 is the header, so this is the first data cell.
        table.rows[1][0] = nasty;
        ReportDocument document = documentWith({textBlock(nasty, {nasty}), table});
        document.title = nasty;
        document.version = nasty;
        const QList<ZipEntry> entries = members(document);
        for (const ZipEntry& entry : entries) {
            if (entry.name.endsWith(QLatin1String(".png")))
                continue;
            QString error;
            QVERIFY2(wellFormed(entry.data, &error), qPrintable(entry.name + QLatin1String(": ") + error));
        }
        const QByteArray body = member(entries, QStringLiteral("word/document.xml"));
        // Three spaces stand between the tag and the quote: the one before the control character,
        // the one that replaces it and the one after it. The > in ]]> is escaped too, since that
        // sequence is not allowed in XML text.
        QVERIFY(body.contains("R&amp;D &lt;b&gt;   &quot;quoted&quot; ]]&gt;"));
        // The title and the creator are the only core properties, so the part carries no creation
        // or modification time.
        QCOMPARE(childElements(member(entries, QStringLiteral("docProps/core.xml")),
                               QStringLiteral("cp:coreProperties")),
                 (QStringList{QStringLiteral("dc:title"), QStringLiteral("dc:creator")}));
    }

    // The writer refuses by returning false and leaves the device's content as it was. The order
    // matters: the first refusal must write nothing, because the next case uses the same open
    // buffer and expects to find only its own byte in it.
    void refusals()
    {
        ReportDocument noLogo = documentWith({textBlock(QStringLiteral("a"), {})});
        noLogo.logo = QImage();
        QByteArray storage;
        QBuffer buffer(&storage);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(!AnalysisReport::writeDocxReport(&buffer, noLogo));
        QVERIFY(storage.isEmpty());

        // A device that already holds data: the archive writer refuses it.
        buffer.write("x");
        // An empty document is accepted on an empty device, as the first test shows, so here the
        // refusal comes from the device alone. The same holds for the null device below.
        QVERIFY(!AnalysisReport::writeDocxReport(&buffer, documentWith({})));
        QCOMPARE(storage, QByteArray("x"));
        QVERIFY(!AnalysisReport::writeDocxReport(nullptr, documentWith({})));
    }

    // Reads the package with an independent parser, which prints what it found as JSON for
    // comparison. The test is skipped if Python is missing or can't import docx.
    void pythonDocxReadsThePackage()
    {
        const QString python = systemPython();
        QByteArray probe;
        if (python.isEmpty() || !runTool(python, {QStringLiteral("-c"), QStringLiteral("import docx")}, &probe))
            QSKIP("python3-docx is installed by scripts/setup");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.docx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(AnalysisReport::writeDocxReport(
            &file, documentWith({textBlock(QStringLiteral("Vidizi spectrum analysis report"),
                                           {QStringLiteral("Source video: a.mp4")}),
                                 figureBlock(QStringLiteral("Chart"), filledImage(1600, 680, Qt::white), true),
                                 tableBlock(5, 4)},
                                true)));
        // Closing flushes the buffered bytes, so the Python process sees the whole archive.
        file.close();

        QByteArray output;
        QByteArray errors;
        QVERIFY2(runTool(python, {QStringLiteral("-c"), QStringLiteral(
            "import sys, json, docx\n"
            "d = docx.Document(sys.argv[1])\n"
            "s = d.sections[0]\n"
            "print(json.dumps({\n"
            "  'styles': [p.style.style_id for p in d.paragraphs],\n"
            "  'texts': [p.text for p in d.paragraphs],\n"
            "  'tables': [[c.text for c in r.cells] for t in d.tables for r in t.rows],\n"
            "  'shapes': [[i.width, i.height] for i in d.inline_shapes],\n"
            "  'page': [s.page_width, s.page_height, int(s.orientation)],\n"
            "  'title': d.core_properties.title,\n"
            "  'header': s.header.paragraphs[0].text,\n"
            "  'small': d.styles['Small'].style_id,\n"
            "}))\n"), path}, &output, &errors), errors.constData());
        const QJsonObject read = QJsonDocument::fromJson(output).object();
        QCOMPARE(read.value(QStringLiteral("title")).toString(), QStringLiteral("Vidizi spectrum analysis report"));
        // python-docx reports lengths in EMU, hence the factor 635 from dxa, and its orientation
        // value 1 means landscape.
        QCOMPARE(read.value(QStringLiteral("page")).toArray(),
                 (QJsonArray{16838 * 635, 11906 * 635, 1}));
        // Only the chart is listed because inline_shapes covers the body and not the logo in the
        // header. Its size is that of the same 1600 x 680 image in the landscape row of
        // drawingExtents_data().
        QCOMPARE(read.value(QStringLiteral("shapes")).toArray(), (QJsonArray{QJsonArray{9251950, 3932078}}));
        // The script flattens all tables into one list of rows, so this counts one header and four
        // data rows, not tables.
        QCOMPARE(read.value(QStringLiteral("tables")).toArray().size(), 5);
        QCOMPARE(read.value(QStringLiteral("tables")).toArray().at(0).toArray().at(4).toString(),
                 QStringLiteral("Column 5"));
        QCOMPARE(read.value(QStringLiteral("header")).toString(), QStringLiteral("  vexo-motion"));
        // Styles are found by their names; the footer's style must have one.
        QCOMPARE(read.value(QStringLiteral("small")).toString(), QStringLiteral("Small"));
        const QJsonArray styles = read.value(QStringLiteral("styles")).toArray();
        QCOMPARE(styles.first().toString(), QStringLiteral("Title"));
        QVERIFY(read.value(QStringLiteral("texts")).toArray().contains(QStringLiteral("Source video: a.mp4")));
    }

    // Every block on its own page when it fits one.
    void libreOfficeConvertsOnePagePerBlock_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addRow("portrait") << false;
        QTest::addRow("landscape") << true;
    }

    // Converts six blocks to PDF and expects six pages. The text block and the figure with the
    // same heading still take separate pages, because the page follows from the block and not from
    // its heading. The tools are looked up at run time, and the test is skipped without an office
    // program or pdfinfo.
    void libreOfficeConvertsOnePagePerBlock()
    {
        QFETCH(bool, landscape);
        const QString office = tool("soffice").isEmpty() ? tool("libreoffice") : tool("soffice");
        const QString pdfinfo = tool("pdfinfo");
        if (office.isEmpty() || pdfinfo.isEmpty())
            QSKIP("libreoffice-writer-nogui and poppler-utils are installed by scripts/setup");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.docx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        ReportBlock figureText = textBlock(QStringLiteral("Peak at 12.5 Hz"), {QStringLiteral("Displayed range.")});
        QVERIFY(AnalysisReport::writeDocxReport(
            &file,
            documentWith({figureBlock(QStringLiteral("Vidizi spectrum analysis report"),
                                      filledImage(1920, 1080, Qt::darkGray), true),
                          textBlock(QStringLiteral("Vidizi spectrum analysis report"),
                                    {QStringLiteral("Source video: a.mp4"), QStringLiteral("Source frame 1.")}),
                          tableBlock(5, 8), figureText,
                          figureBlock(QStringLiteral("Peak at 12.5 Hz"), filledImage(1600, 734, Qt::white), true),
                          figureBlock(QStringLiteral("Map"), filledImage(1000, 1200, Qt::gray), true)},
                         landscape)));
        file.close();

        QByteArray output;
        QByteArray errors;
        // A profile of its own inside the temporary directory keeps the conversion apart from the
        // user's settings and from an office instance that is already running. The option takes a
        // file URL, not a plain path.
        const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString();
        QVERIFY2(runTool(office, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                  QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                  QStringLiteral("--outdir"), dir.path(), path},
                         &output, &errors),
                 errors.constData());
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        // The office program may end without an error and yet produce nothing, so the PDF itself
        // is looked for and the program's output becomes the failure message.
        QVERIFY2(QFile::exists(pdf), output.constData());
        QVERIFY(runTool(pdfinfo, {pdf}, &output));
        QCOMPARE(pdfInfoField(output, QStringLiteral("Pages")), QStringLiteral("6"));
        const QString pageSize = pdfInfoField(output, QStringLiteral("Page size"));
        // pdfinfo gives the width first, in points: 16838 / 20 = 841.9 for landscape and 11906 /
        // 20 = 595.3 for portrait. Only the whole points are compared, which leaves room for the
        // converter's rounding.
        QVERIFY2(pageSize.startsWith(landscape ? QStringLiteral("841.") : QStringLiteral("595.")), qPrintable(pageSize));

        const QString pdftotext = tool("pdftotext");
        // The text checks are an extra: without pdftotext they are left out, and the page count
        // and size above still decide the test.
        if (!pdftotext.isEmpty()) {
            QVERIFY(runTool(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")}, &output));
            const QString text = QString::fromUtf8(output);
            QVERIFY(text.contains(QStringLiteral("vexo-motion 0.3.37 build 74")));
            // Each page's footer ends with its own number, pushed to the right by the tab.
            const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
            // pdftotext ends a page with a form feed, including the last one. Skipping empty parts
            // drops the empty piece after it, which would otherwise count as a seventh page.
            QCOMPARE(pages.size(), 6);
            for (int page = 1; page <= 6; ++page) {
                // The pattern wants at least three blanks between the footer text and the page
                // number, the trace of the right-aligned tab in the -layout output.
                // MultilineOption lets $ match at the end of a line instead of only at the end of
                // the page.
                const QRegularExpression footer(
                    QStringLiteral("\\S\\s{3,}Page %1[ \\t]*$").arg(page), QRegularExpression::MultilineOption);
                QVERIFY2(footer.match(pages.at(page - 1)).hasMatch(), qPrintable(pages.at(page - 1)));
            }
            // No character may stick to the page number. The pattern suits single-digit pages: in
            // "Page 10" the digits could split into 1 and 0, and the second would count as the
            // character that follows.
            QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("Page \\d+\\S"))), qPrintable(text));
        }
    }
};

// The class is declared in this source file, so its moc file is included here, after the
// definition it refers to.
QTEST_MAIN(TestDocxReportWriter)
#include "tst_docx_report_writer.moc"

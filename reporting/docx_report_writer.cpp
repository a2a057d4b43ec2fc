/*
 * Builds a Word file from a report document by writing its XML parts as strings and handing them
 * to the ZIP writer in one list. Small helpers each return a finished fragment (escaped text, run,
 * paragraph, drawing, table, relationship), and writeDocxReport joins them into parts. It walks
 * the blocks once, growing the body XML, the picture relationships and the archive entries side by
 * side, so a picture's number ties its file, its relationship and its drawing together. The device
 * is passed on in the last step, after the pictures have been encoded, so an earlier failure
 * leaves it untouched.
 */
#include "docx_report_writer.h"

#include <QBuffer>
#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace vexo::reporting::AnalysisReport {

namespace {

// The declared encoding has to agree with toUtf8 in appendTextEntry, which turns the parts into
// bytes.
const QString kXmlDeclaration =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");

// Declared on the root of each part built with rootStart. The fragment helpers use the prefixes w,
// r, wp, a and pic without declaring them, so a drawing placed under a root that lacks these would
// not be well-formed.
const QString kWordNamespaces = QStringLiteral(
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"");

const QString kOfficeRelationships =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kPictureNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture");

// Page geometry in twentieths of a point; pictures in EMU (635 per twentieth).
constexpr int kPageShort = 11906;
// The two page sides swap roles in landscape; see writeDocxReport.
constexpr int kPageLong = 16838;
// Left plus right page margin, 1134 each. It must change together with w:pgMar in the section
// properties, or tables and pictures no longer match the text width.
constexpr int kHorizontalMargins = 2268;
// The page margins account for 1417 + 1134 = 2551 of this, which leaves 1400 for the rest. If it
// is too small, a picture that fills the page moves to the next one, away from its heading.
constexpr int kFillPageReserve = 3951; // top and bottom margins, header, footer and heading
// An inch is 914400 EMU and 1440 twentieths of a point, and 914400 / 1440 = 635.
constexpr qint64 kEmuPerDxa = 635;
constexpr qint64 kOrdinaryImageHeightEmu = 4191000; // 330 pt
// Side of the square box into which the header logo is fitted.
constexpr qint64 kLogoEmu = 300000;

// The name is the prefixed element, such as w:hdr. The caller appends the matching end tag itself.
QString rootStart(const QString& name)
{
    return QLatin1Char('<') + name + kWordNamespaces + QLatin1Char('>');
}

// Defines the style ids that docxParagraph and the footer refer to: Normal, Title, Heading1 and
// Small. Sizes are in half points, so 22 is 11 pt and 36 is 18 pt; spacing is in twentieths of a
// point, so 160 after a paragraph is 8 pt. keepNext holds a heading on the same page as the
// paragraph after it.
QString stylesPart()
{
    // Paragraph defaults in schema order (widowControl, suppressAutoHyphens, wordWrap,
    // spacing): Word refuses a document whose children break the sequence.
    return kXmlDeclaration + rootStart(QStringLiteral("w:styles"))
        + QStringLiteral(
              "<w:docDefaults><w:rPrDefault><w:rPr>"
              "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>"
              "<w:sz w:val=\"22\"/><w:color w:val=\"000000\"/>"
              "</w:rPr></w:rPrDefault>"
              "<w:pPrDefault><w:pPr>"
              "<w:widowControl/><w:suppressAutoHyphens/><w:wordWrap w:val=\"false\"/>"
              "<w:spacing w:after=\"160\" w:line=\"260\" w:lineRule=\"auto\"/>"
              "</w:pPr></w:pPrDefault></w:docDefaults>"
              "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
              "<w:name w:val=\"Normal\"/></w:style>"
              "<w:style w:type=\"paragraph\" w:styleId=\"Title\">"
              "<w:name w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/>"
              "<w:pPr><w:keepNext/><w:spacing w:after=\"260\"/></w:pPr>"
              "<w:rPr><w:b/><w:sz w:val=\"36\"/></w:rPr></w:style>"
              "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\">"
              "<w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
              "<w:pPr><w:keepNext/><w:spacing w:after=\"240\"/></w:pPr>"
              "<w:rPr><w:b/><w:sz w:val=\"30\"/></w:rPr></w:style>"
              "<w:style w:type=\"paragraph\" w:styleId=\"Small\">"
              "<w:name w:val=\"Small\"/><w:basedOn w:val=\"Normal\"/><w:rPr><w:sz w:val=\"18\"/></w:rPr></w:style>"
              "</w:styles>");
}

// Word looks up the type of each part here. Pictures and relationship files are covered by their
// extension, but the other XML parts need an Override, because the xml default gives them a type
// Word does not recognise as a document part. A new part in writeDocxReport therefore needs an
// entry here as well.
QString contentTypesPart()
{
    const auto part = [](const char* name, const char* type) {
        return QStringLiteral("<Override PartName=\"%1\" ContentType=\"%2\"/>")
            .arg(QLatin1String(name), QLatin1String(type));
    };
    return kXmlDeclaration
        + QStringLiteral(
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Default Extension=\"png\" ContentType=\"image/png\"/>")
        + part("/word/document.xml",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")
        + part("/word/styles.xml",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml")
        + part("/word/settings.xml",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml")
        + part("/word/header1.xml",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml")
        + part("/word/footer1.xml",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml")
        + part("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml")
        + QStringLiteral("</Types>");
}

// Lays out a table of equal, fixed columns. The header argument serves just for counting columns;
// the header row that is drawn is rows[0], so the caller passes the first row both ways. Each row
// writes as many cells as it holds, so rows should be as long as the header to fit the grid.
QString tableXml(const QStringList& header, const std::vector<QStringList>& rows, int contentWidth)
{
    const qsizetype columns = header.size();
    // The lower bound of 1 avoids dividing by zero for an empty header. Integer division drops the
    // remainder: a width of 9638 over 3 columns gives 3212 each, 2 units short of the table width.
    const int columnWidth = contentWidth / static_cast<int>(std::max<qsizetype>(columns, 1));
    const QString width = QString::number(columnWidth);

    QString xml = QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"%1\" w:type=\"dxa\"/><w:tblBorders>")
                      .arg(contentWidth);
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        xml += QStringLiteral("<w:%1 w:val=\"single\" w:sz=\"4\" w:color=\"D9D9D9\"/>")
                   .arg(QLatin1String(side));
    // Cell margins in schema order (top, left, bottom, right).
    xml += QStringLiteral(
        "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar>"
        "<w:top w:w=\"80\" w:type=\"dxa\"/><w:left w:w=\"100\" w:type=\"dxa\"/>"
        "<w:bottom w:w=\"80\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/>"
        "</w:tblCellMar></w:tblPr><w:tblGrid>");
    for (qsizetype k = 0; k < columns; ++k)
        xml += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(width);
    xml += QStringLiteral("</w:tblGrid>");

    // Row 0 gets the blue header fill. After it the fills alternate, white for rows 1, 3, 5 and
    // light grey for 2, 4, 6. cantSplit keeps a row from breaking across pages.
    for (size_t j = 0; j < rows.size(); ++j) {
        const bool header = j == 0;
        const QString fill = header ? QStringLiteral("DCE7F4")
                                    : (j % 2 == 1 ? QStringLiteral("FFFFFF") : QStringLiteral("F5F7FA"));
        xml += QStringLiteral("<w:tr><w:trPr><w:cantSplit/>");
        // Makes Word repeat this row at the top of each page the table runs onto.
        if (header)
            xml += QStringLiteral("<w:tblHeader/>");
        xml += QStringLiteral("</w:trPr>");
        for (const QString& cell : rows[j]) {
            // w:shd needs its pattern (w:val); "clear" shows the fill alone. The cell
            // paragraph's spacing precedes jc as the schema orders them.
            xml += QStringLiteral(
                       "<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/>"
                       "<w:shd w:val=\"clear\" w:fill=\"%2\"/><w:vAlign w:val=\"center\"/></w:tcPr>"
                       "<w:p><w:pPr><w:spacing w:after=\"0\"/><w:jc w:val=\"center\"/></w:pPr>")
                       .arg(width, fill)
                + docxRun(cell, header) + QStringLiteral("</w:p></w:tc>");
        }
        xml += QStringLiteral("</w:tr>");
    }
    // The empty paragraph separates the table from what follows; Word would join two tables that
    // touch.
    return xml + QStringLiteral("</w:tbl><w:p/>");
}

} // namespace

// Control characters below 0x20, other than tab, line feed and carriage return, are not allowed in
// XML 1.0 even when escaped, and one of them would make the whole part unreadable. Each becomes a
// space, so the length stays the same until the markup characters are escaped.
QString docxEscapedText(const QString& text)
{
    QString cleaned = text;
    for (QChar& c : cleaned) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r')
            && c != QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return cleaned.toHtmlEscaped();
}

// xml:space keeps leading and trailing blanks, which the header and footer texts rely on, for
// instance the two spaces between the logo and the name. The text is escaped here, so callers pass
// it raw; escaping it beforehand would show the entities in the document.
QString docxRun(const QString& text, bool bold)
{
    return QStringLiteral("<w:r>") + (bold ? QStringLiteral("<w:rPr><w:b/></w:rPr>") : QString())
        + QStringLiteral("<w:t xml:space=\"preserve\">") + docxEscapedText(text)
        + QStringLiteral("</w:t></w:r>");
}

// The text goes through docxRun and is escaped there, but styleId enters an attribute as it is. It
// should be one of the ids defined in stylesPart.
QString docxParagraph(const QString& text, const QString& styleId, bool pageBreakBefore)
{
    return QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"%1\"/>").arg(styleId)
        + (pageBreakBefore ? QStringLiteral("<w:pageBreakBefore/>") : QString())
        + QStringLiteral("</w:pPr>") + docxRun(text, false) + QStringLiteral("</w:p>");
}

// Scales the image to the largest size that fits both limits with its proportions kept; small
// images are enlarged too. The image must not be null, since its width and height are divisors.
// The relationship id has to exist in the relationships of the part that holds the run, and
// drawingId should be unique in the document.
QString docxDrawingRun(const QString& relationshipId, int drawingId, const QImage& image,
                       qint64 maximumWidthEmu, qint64 maximumHeightEmu)
{
    // A 1600 x 1200 image on a portrait page has limits of 6120130 and 4191000 EMU, so the factors
    // are about 3825 and 3492.5. The smaller one wins and gives 5588000 x 4191000.
    const double scale = std::min(double(maximumWidthEmu) / image.width(),
                                  double(maximumHeightEmu) / image.height());
    const QString cx = QString::number(static_cast<qint64>(image.width() * scale));
    const QString cy = QString::number(static_cast<qint64>(image.height() * scale));
    const QString id = QString::number(drawingId);
    // The size appears twice, as the space reserved in the line (wp:extent) and as the size of the
    // picture itself (a:ext), and the two must agree.
    return QStringLiteral(
               "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
               "<wp:extent cx=\"%1\" cy=\"%2\"/><wp:docPr id=\"%3\" name=\"Figure %3\"/>"
               "<a:graphic><a:graphicData uri=\"%4\"><pic:pic>"
               "<pic:nvPicPr><pic:cNvPr id=\"0\" name=\"image.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
               "<pic:blipFill><a:blip r:embed=\"%5\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
               "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"%1\" cy=\"%2\"/></a:xfrm>"
               "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
               "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>")
        .arg(cx, cy, id, kPictureNamespace, relationshipId);
}

// An empty result is the failure signal, for a null image as well as for a failed encoding;
// callers test for it before they add an entry.
QByteArray encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

// The values go into attributes unescaped, so they must be free of markup characters. The target
// is relative to the folder of the part that owns the relationship: media/image1.png in the
// document's relationships means word/media/image1.png.
QString docxRelationship(const QString& id, const QString& type, const QString& target)
{
    return QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/>").arg(id, type, target);
}

// Takes finished elements from docxRelationship, joined into one string, and inserts them
// unchanged.
QString docxRelationshipsPart(const QString& relationships)
{
    return kXmlDeclaration
        + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">")
        + relationships + QStringLiteral("</Relationships>");
}

void appendTextEntry(QList<ZipEntry>* entries, const QString& path, const QString& text)
{
    entries->append(ZipEntry{path, text.toUtf8()});
}

// Collects the package in memory, fixed parts first, then the blocks, then the document part and
// its relationships, which depend on what the blocks added. Each false return before the last line
// happens with nothing written to the device.
bool writeDocxReport(QIODevice* device, const ReportDocument& document)
{
    // The page header draws the logo in every report and divides by its size, so there is no form
    // of the document without one.
    if (document.logo.isNull())
        return false;
    QByteArray logo = encodePng(document.logo);
    if (logo.isEmpty())
        return false;

    // Portrait gives a content width of 11906 - 2268 = 9638 and landscape 16838 - 2268 = 14570.
    // The height limit for pictures that fill the page shrinks the other way, from 12887 to 7955.
    const int pageWidth = document.landscape ? kPageLong : kPageShort;
    const int pageHeight = document.landscape ? kPageShort : kPageLong;
    const int contentWidth = pageWidth - kHorizontalMargins;
    const qint64 maximumWidthEmu = contentWidth * kEmuPerDxa;
    const qint64 fillPageHeightEmu = (pageHeight - kFillPageReserve) * kEmuPerDxa;
    // The office relationship types share one prefix and differ in the last word. The core
    // properties type belongs to the package namespace instead, which is why it is spelled out
    // below.
    const auto relationshipType = [](const char* word) {
        return kOfficeRelationships + QLatin1Char('/') + QLatin1String(word);
    };

    QList<ZipEntry> entries;
    entries.append(ZipEntry{QStringLiteral("word/media/logo.png"), std::move(logo)});
    appendTextEntry(&entries, QStringLiteral("[Content_Types].xml"), contentTypesPart());
    // The entry point of the package: a reader finds the main document and the core properties
    // through these two relationships.
    appendTextEntry(&entries, QStringLiteral("_rels/.rels"),
                    docxRelationshipsPart(
                        docxRelationship(QStringLiteral("rDoc"), relationshipType("officeDocument"),
                                         QStringLiteral("word/document.xml"))
                        + docxRelationship(QStringLiteral("rCore"),
                                           QStringLiteral("http://schemas.openxmlformats.org/package/2006/"
                                                          "relationships/metadata/core-properties"),
                                           QStringLiteral("docProps/core.xml"))));
    appendTextEntry(&entries, QStringLiteral("docProps/core.xml"),
                    kXmlDeclaration
                        + QStringLiteral("<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/"
                                         "package/2006/metadata/core-properties\" "
                                         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>")
                        + docxEscapedText(document.title) + QStringLiteral("</dc:title><dc:creator>vexo-motion ")
                        + docxEscapedText(document.version)
                        + QStringLiteral("</dc:creator></cp:coreProperties>"));
    appendTextEntry(&entries, QStringLiteral("word/styles.xml"), stylesPart());
    // updateFields asks Word to recalculate fields when the file is opened.
    appendTextEntry(&entries, QStringLiteral("word/settings.xml"),
                    kXmlDeclaration + rootStart(QStringLiteral("w:settings"))
                        + QStringLiteral("<w:autoHyphenation w:val=\"false\"/>"
                                         "<w:updateFields w:val=\"true\"/></w:settings>"));
    appendTextEntry(&entries, QStringLiteral("word/header1.xml"),
                    kXmlDeclaration + rootStart(QStringLiteral("w:hdr"))
                        + QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"100\"/></w:pPr>")
                        + docxDrawingRun(QStringLiteral("rLogo"), 10000, document.logo, kLogoEmu, kLogoEmu)
                        + docxRun(QStringLiteral("  vexo-motion"), true)
                        + QStringLiteral("</w:p></w:hdr>"));
    // Relationship ids are looked up per part, so the header needs its own file; an rLogo entry in
    // the document's relationships would not be found from header1.xml.
    appendTextEntry(&entries, QStringLiteral("word/_rels/header1.xml.rels"),
                    docxRelationshipsPart(docxRelationship(QStringLiteral("rLogo"), relationshipType("image"),
                                                           QStringLiteral("media/logo.png"))));
    // The right tab stop sits at the full content width, so the tab run pushes the page number
    // against the right margin. The 1 inside the PAGE field is the stored result, shown until Word
    // computes the real number.
    appendTextEntry(&entries, QStringLiteral("word/footer1.xml"),
                    kXmlDeclaration + rootStart(QStringLiteral("w:ftr"))
                        + QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Small\"/><w:tabs>"
                                         "<w:tab w:val=\"right\" w:pos=\"%1\"/></w:tabs></w:pPr>")
                              .arg(contentWidth)
                        + docxRun(QStringLiteral("vexo-motion ") + document.version, false)
                        + QStringLiteral("<w:r><w:tab/></w:r>")
                        + docxRun(QCoreApplication::translate("AnalysisReport", "Page") + QLatin1Char(' '),
                                  false)
                        + QStringLiteral("<w:fldSimple w:instr=\"PAGE\"><w:r><w:t>1</w:t></w:r></w:fldSimple>"
                                         "</w:p></w:ftr>"));

    QString body;
    QString imageRelationships;
    int pictures = 0;
    // Within a block the order is heading, paragraphs and picture (swapped by imageFirst), table,
    // notes. The first block takes the Title style without a page break, since a break there would
    // leave an empty first page.
    for (size_t i = 0; i < document.blocks.size(); ++i) {
        const ReportBlock& block = document.blocks[i];
        body += docxParagraph(block.heading, i == 0 ? QStringLiteral("Title") : QStringLiteral("Heading1"),
                              i > 0);
        // Called once per block, either before or after the picture.
        const auto appendParagraphs = [&] {
            for (const QString& paragraph : block.paragraphs)
                body += docxParagraph(paragraph, QStringLiteral("Normal"), false);
        };
        if (!block.imageFirst)
            appendParagraphs();
        if (!block.image.isNull()) {
            // One number names the relationship, the media file and the drawing. It counts
            // pictures, not blocks, so blocks without an image leave no gap.
            const int n = ++pictures;
            QByteArray png = encodePng(block.image);
            if (png.isEmpty())
                return false;
            const QString relationshipId = QStringLiteral("rImage%1").arg(n);
            const QString media = QStringLiteral("media/image%1.png").arg(n);
            entries.append(ZipEntry{QStringLiteral("word/") + media, std::move(png)});
            imageRelationships += docxRelationship(relationshipId, relationshipType("image"), media);
            body += QStringLiteral("<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>")
                + docxDrawingRun(relationshipId, n, block.image, maximumWidthEmu,
                                 block.fillPage ? fillPageHeightEmu : kOrdinaryImageHeightEmu)
                + QStringLiteral("</w:p>");
        }
        if (block.imageFirst)
            appendParagraphs();
        // The check also protects front(), which must not be called on an empty list.
        if (!block.rows.empty())
            body += tableXml(block.rows.front(), block.rows, contentWidth);
        for (const QString& note : block.notes)
            body += docxParagraph(note, QStringLiteral("Normal"), false);
    }

    // The section properties must be the last element of the body, after the final block, and
    // apply to the whole document. Word takes the page size from w and h, so these are already
    // swapped for landscape; orient alone would not turn the page.
    body += QStringLiteral(
                "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rHeader\"/>"
                "<w:footerReference w:type=\"default\" r:id=\"rFooter\"/>"
                "<w:pgSz w:w=\"%1\" w:h=\"%2\" w:orient=\"%3\"/>"
                "<w:pgMar w:top=\"1417\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" "
                "w:header=\"567\" w:footer=\"567\" w:gutter=\"0\"/></w:sectPr>")
                .arg(pageWidth)
                .arg(pageHeight)
                .arg(document.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    appendTextEntry(&entries, QStringLiteral("word/document.xml"),
                    kXmlDeclaration + rootStart(QStringLiteral("w:document")) + QStringLiteral("<w:body>")
                        + body + QStringLiteral("</w:body></w:document>"));
    // rHeader and rFooter are the ids used in the section properties above, and the rImage entries
    // are those gathered in the block loop. An id used in the body but absent here makes Word
    // report the file as damaged.
    appendTextEntry(
        &entries, QStringLiteral("word/_rels/document.xml.rels"),
        docxRelationshipsPart(
            docxRelationship(QStringLiteral("rStyles"), relationshipType("styles"), QStringLiteral("styles.xml"))
            + docxRelationship(QStringLiteral("rSettings"), relationshipType("settings"),
                               QStringLiteral("settings.xml"))
            + docxRelationship(QStringLiteral("rHeader"), relationshipType("header"), QStringLiteral("header1.xml"))
            + docxRelationship(QStringLiteral("rFooter"), relationshipType("footer"), QStringLiteral("footer1.xml"))
            + imageRelationships));

    return writeStoredZip(device, entries);
}

} // namespace vexo::reporting::AnalysisReport

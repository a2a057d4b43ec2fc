#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace vexo::reporting {

// One section of a report; the renderers put every block on a page of its own. A default
// block has empty texts and lists, a null image and both flags false.
struct ReportBlock {
    QString heading;
    QStringList paragraphs;
    QImage image;                   // null: no figure
    bool imageFirst = false;        // the figure comes before the paragraphs
    bool fillPage = false;          // a figure page: heading and image, the image takes the rest
    std::vector<QStringList> rows;  // table; the first row is the header and sets the column count
    QStringList notes;              // after the table
};

// The report shared by the PDF and DOCX renderers. The builder decides content and wording;
// the renderers decide only layout.
struct ReportDocument {
    QString title;
    QString version;
    QString created;                // ISO creation time text
    QImage logo;                    // both renderers refuse a null logo
    bool landscape = false;         // the source frame is wider than tall
    std::vector<ReportBlock> blocks;
};

} // namespace vexo::reporting

#pragma once

#include "reporting/report_document.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace vexo::reporting::test {

// A report document with fixed title, version and creation time around the given blocks.
inline ReportDocument reportDocument(std::vector<ReportBlock> blocks, const QImage& logo, bool landscape)
{
    ReportDocument document;
    document.title = QStringLiteral("Vidizi spectrum analysis report");
    document.version = QStringLiteral("0.3.37 build 74");
    document.created = QStringLiteral("2026-12-26T10:00:00");
    document.logo = logo;
    document.landscape = landscape;
    document.blocks = std::move(blocks);
    return document;
}

// A block of a heading and its paragraphs.
inline ReportBlock textBlock(const QString& heading, const QStringList& paragraphs)
{
    ReportBlock block;
    block.heading = heading;
    block.paragraphs = paragraphs;
    return block;
}

} // namespace vexo::reporting::test

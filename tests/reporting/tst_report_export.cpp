// PDF and DOCX reports of a real export: the writer decodes the source video, builds the
// document and renders it; qpdf, poppler, python-docx and LibreOffice read the results.

#include "analysis_fixture.h"
#include "document_tools.h"

#include "reporting/analysis_export_format.h"
#include "reporting/analysis_export_writer.h"
#include "reporting/report_builder.h"

#include "media/libav_video_analyzer.h"
#include "tests/support/synthetic_video_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vexo;
using namespace vexo::reporting;
using namespace vexo::reporting::test;

namespace {

// Turns line breaks and runs of spaces into single spaces, so a heading that wraps on the page
// still compares equal to the one-line heading of the document.
QString collapsed(const QString& text)
{
    return text.simplified();
}

// The page text without the running header ("vexo-motion") and footer.
QString pageBody(const QString& page)
{
    QString body = collapsed(page);
    // The prefix with its trailing space is 12 characters long. It is cut only at the very start,
    // so a page without the running header is returned whole.
    if (body.startsWith(QLatin1String("vexo-motion ")))
        body = body.mid(12);
    return body;
}

} // namespace

// Each test writes a small source video, exports a report through writeAnalysisExport and then
// reads the saved file with outside tools. The expectation is a ReportDocument built from the same
// snapshot, so these tests cover rendering and leave the exact wording to the builder tests.
// Missing tools lead to a skip, not a failure.
class TestReportExport : public QObject {
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the remaining tests, which all write into this directory.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The two rows cover both page orientations. Their different video widths also keep the PDF
    // names apart, because the width is part of the file name.
    void pdfReport_data()
    {
        QTest::addColumn<QSize>("videoSize");
        QTest::addColumn<QRectF>("roi");
        QTest::addColumn<QString>("pageSize");
        QTest::addRow("landscape source, whole frame") << QSize(640, 360) << QRectF(0, 0, 1, 1)
                                                       << QStringLiteral("842 x 595 pts (A4)");
        QTest::addRow("portrait source, region") << QSize(360, 640) << QRectF(0.2, 0.3, 0.5, 0.4)
                                                 << QStringLiteral("595 x 842 pts (A4)");
    }

    void pdfReport()
    {
        QFETCH(QSize, videoSize);
        QFETCH(QRectF, roi);
        QFETCH(QString, pageSize);
        if (tool("qpdf").isEmpty() || tool("pdfinfo").isEmpty() || tool("pdftotext").isEmpty())
            QSKIP("qpdf and poppler-utils are installed by scripts/setup");
        AnalysisExportSnapshot snapshot = snapshotFor(videoSize, roi);
        const QString path = m_dir.filePath(QStringLiteral("report-%1.pdf").arg(videoSize.width()));
        // An empty string means the export succeeded; otherwise the return value is the error
        // message.
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, PdfReport, snapshot), QString());

        QByteArray output;
        // Checks the structure of the file first, so that damage is reported as such and not as a
        // confusing text difference later.
        QVERIFY2(runTool(tool("qpdf"), {QStringLiteral("--check"), path}, &output), output.constData());
        QVERIFY(runTool(tool("pdfinfo"), {path}, &output));
        QCOMPARE(pdfInfoField(output, QStringLiteral("Title")), QStringLiteral("Vidizi spectrum analysis report"));
        QCOMPARE(pdfInfoField(output, QStringLiteral("Creator")), QStringLiteral("vexo-motion 0.3.37 build 74"));
        QCOMPARE(pdfInfoField(output, QStringLiteral("Page size")), pageSize);

        // One page per block, each beginning with its heading, each with its page number.
        const ReportDocument document = expectedDocument(snapshot);
        QVERIFY(runTool(tool("pdftotext"), {path, QStringLiteral("-")}, &output));
        // With "-" as target, pdftotext writes to standard output and ends each page with a form
        // feed. The split therefore leaves an empty piece after the last page, which is removed.
        // An empty page elsewhere stays in the list and breaks the count below.
        QStringList pages = QString::fromUtf8(output).split(QLatin1Char('\f'));
        if (pages.last().trimmed().isEmpty())
            pages.removeLast();
        // Has to come before the loop: QCOMPARE leaves the function on a mismatch, so the index
        // into document.blocks stays in range.
        QCOMPARE(pages.size(), int(document.blocks.size()));
        for (int n = 0; n < pages.size(); ++n) {
            const QString body = pageBody(pages[n]);
            QVERIFY2(body.startsWith(collapsed(document.blocks[size_t(n)].heading)), qPrintable(body.left(120)));
            // Page numbers start at 1 while n starts at 0.
            QVERIFY2(body.endsWith(QStringLiteral("vexo-motion 0.3.37 build 74 Page %1").arg(n + 1)),
                     qPrintable(body.right(80)));
        }
    }

    void docxReport()
    {
        AnalysisExportSnapshot snapshot = snapshotFor(QSize(640, 360), QRectF(0.25, 0.25, 0.5, 0.5));
        const QString path = m_dir.filePath(QStringLiteral("report.docx"));
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, DocxReport, snapshot), QString());
        const ReportDocument document = expectedDocument(snapshot);
        // Counts the blocks with an image, since each of them must become one inline picture in
        // the DOCX file.
        int figures = 0;
        for (const ReportBlock& block : document.blocks)
            figures += block.image.isNull() ? 0 : 1;

        const QString python = systemPython();
        QByteArray output;
        QByteArray errors;
        // If Python or the docx module is missing, only this part is passed over, without a skip,
        // so that the LibreOffice check below still runs.
        if (!python.isEmpty() && runTool(python, {QStringLiteral("-c"), QStringLiteral("import docx")}, &output)) {
            // The script collects paragraphs styled Title or Heading1 in file order and prints
            // them as JSON together with the picture and table counts.
            QVERIFY2(runTool(python, {QStringLiteral("-c"), QStringLiteral(
                "import sys, json, docx\n"
                "d = docx.Document(sys.argv[1])\n"
                "headings = [p.text for p in d.paragraphs if p.style.style_id in ('Title', 'Heading1')]\n"
                "print(json.dumps({'headings': headings, 'shapes': len(d.inline_shapes), 'tables': len(d.tables)}))\n"),
                                     path},
                             &output, &errors),
                     errors.constData());
            const QJsonObject read = QJsonDocument::fromJson(output).object();
            QStringList expected;
            for (const ReportBlock& block : document.blocks)
                expected << block.heading;
            QStringList headings;
            for (const QJsonValue& value : read.value(QStringLiteral("headings")).toArray())
                headings << value.toString();
            QCOMPARE(headings, expected);
            QCOMPARE(read.value(QStringLiteral("shapes")).toInt(), figures);
            // Only the spectrum block has rows, so the candidate table is the single table
            // expected.
            QCOMPARE(read.value(QStringLiteral("tables")).toInt(), 1);
        }

        // The program may be installed under either name; soffice is preferred when both exist.
        const QString office = tool("soffice").isEmpty() ? tool("libreoffice") : tool("soffice");
        if (office.isEmpty() || tool("pdfinfo").isEmpty())
            QSKIP("libreoffice-writer-nogui and poppler-utils are installed by scripts/setup");
        // The UserInstallation option expects a URL, not a path. A profile inside the temporary
        // directory keeps the run apart from the user's own settings and from an instance that is
        // already open.
        const QString profile = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("profile"))).toString();
        QVERIFY2(runTool(office, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                  QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                  QStringLiteral("--outdir"), m_dir.filePath(QStringLiteral("converted")), path},
                         &output, &errors),
                 errors.constData());
        // The converter keeps the base name and changes the extension, so report.docx becomes
        // report.pdf in the output directory.
        const QString pdf = m_dir.filePath(QStringLiteral("converted/report.pdf"));
        QVERIFY(runTool(tool("pdfinfo"), {pdf}, &output));
        // Equal counts show that every block starts a new page and that none spills onto a second
        // one.
        QCOMPARE(pdfInfoField(output, QStringLiteral("Pages")).toInt(), int(document.blocks.size()));
    }

    // Both renderers refuse a document without a logo; the export then saves nothing.
    void reportsWithoutLogoSaveNothing_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::addRow("PDF") << int(PdfReport) << QStringLiteral("nologo.pdf");
        QTest::addRow("DOCX") << int(DocxReport) << QStringLiteral("nologo.docx");
    }

    void reportsWithoutLogoSaveNothing()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        AnalysisExportSnapshot snapshot = snapshotFor(QSize(320, 240), QRectF(0, 0, 1, 1));
        // The logo is the only thing taken away, so the failure can be traced to it and not to the
        // video or the analysis data.
        snapshot.logo = QImage();
        const QString path = m_dir.filePath(name);
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, format, snapshot),
                 QStringLiteral("The export could not be written. No completed file was saved."));
        // The message alone is not enough: no partial file may remain under the requested name
        // either.
        QVERIFY(!QFile::exists(path));
    }

private:
    // Combines the fixture's analysis results with a real, decodable video, because the export
    // reads its source frame from the file. The results need not match the four synthetic frames.
    AnalysisExportSnapshot snapshotFor(const QSize& size, const QRectF& roi)
    {
        test_support::SyntheticVideoSettings settings;
        settings.width = size.width();
        settings.height = size.height();
        settings.frameCount = 4;
        const QString path = m_dir.filePath(QStringLiteral("source-%1x%2.mp4").arg(size.width()).arg(size.height()));
        QString error;
        test_support::SyntheticVideoOutput output;
        AnalysisExportSnapshot snapshot = AnalysisFixture().snapshot();
        // On failure the caller gets the plain fixture snapshot, without the requested region, and
        // the reason appears as a warning in the test log.
        if (!test_support::writeSyntheticVideo(path, settings, &output, &error)) {
            qWarning("%s", qPrintable(error));
            return snapshot;
        }
        VideoInfo info;
        LibavVideoAnalyzer analyzer({});
        if (!analyzer.analyze(path, &info, &error, {}, {}))
            qWarning("%s", qPrintable(error));
        // Set after analyze, which fills info, so that the manual capture rate of 240 fps is what
        // reaches the report.
        info.captureFrameRate = 240.0;
        info.captureFrameRateManual = true;
        snapshot.result.request.videoInfo = info;
        snapshot.result.request.roi = roi;
        return snapshot;
    }

    // Decodes the frame and builds the document with the report's own functions, which gives the
    // block list the rendered pages are compared with.
    ReportDocument expectedDocument(const AnalysisExportSnapshot& snapshot)
    {
        QString error;
        const QImage frame = AnalysisReport::reportSourceFrame(snapshot.result.request.videoInfo, &error);
        return AnalysisReport::buildReportDocument(snapshot, frame);
    }

    // Holds the videos, reports and converted files, and removes them when the test object is
    // destroyed.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestReportExport)
#include "tst_report_export.moc"

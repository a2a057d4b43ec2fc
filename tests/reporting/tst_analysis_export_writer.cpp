// The analysis export writer: its checks in order with their messages, the atomic save
// (a failed export changes nothing at the target), and the report picture decoded from the
// source video.

#include "analysis_fixture.h"

#include "reporting/analysis_export_format.h"
#include "reporting/analysis_export_writer.h"

#include "media/libav_video_analyzer.h"
#include "tests/support/frame_index_code.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/link_planting_racer.h"
#include "tests/support/long_file_names.h"
#include "tests/support/synthetic_video_writer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexo;
using namespace vexo::reporting;
using namespace vexo::reporting::test;

namespace {

// The expected messages are spelled out here and compared as whole texts, so a change of wording
// in the writer has to be made here too.
const QString kExtensionMessage =
    QStringLiteral("Choose a file with the extension required by the selected export format.");
// Expected for a failed analysis, for an empty spectrum and for a phase map without a phase result
// alike.
const QString kNoAnalysisMessage = QStringLiteral("No current analysis is available for this export.");
const QString kSourceMessage = QStringLiteral("The report cannot replace the source video.");
const QString kWriteFailedMessage = QStringLiteral("The export could not be written. No completed file was saved.");
// The argument is either the mismatch text below or the reason the video source gave. With an
// empty argument it serves as the prefix to look for.
const QString kFrameMessage = QStringLiteral("Cannot read the first source frame for the report: %1");
const QString kFrameMismatch = QStringLiteral("The decoded frame is unavailable or does not match the source.");
// Put at the target before an export that must be refused; finding these bytes afterwards shows
// that the target was not touched.
const QByteArray kPrevious("previous content that must survive");


// A file that cannot be opened and an empty file both give an empty array, so callers that must
// tell them apart check for existence as well.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the file or cuts an existing one to the new bytes. It follows a link at the path, which
// is why the tests make links after writing files or skip the write.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden and system entries are included so that a leftover staging folder or a dangling link
// cannot go unnoticed. The order by name lets two listings be compared directly.
QStringList listing(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Serves one scripted frame after a seek to 0, reporting no error text of its own.
class OneFrameSource final : public media::IVideoSource {
public:
    media::VideoFrame frame;
    // readFrame() returns this status and hands out the frame whatever the status is, so a reader
    // that looked only at the frame would wrongly accept one at the end of the stream.
    media::ReadStatus status = media::ReadStatus::Frame;
    // Set by close() so that a test can see whether the reader closed the source.
    bool closed = false;

    // Opening by path fails, so a frame can only be obtained through openPrepared() with the
    // record of the video.
    bool open(const QString&, QString*) override { return false; }
    bool openPrepared(const VideoInfo& info, QString*) override
    {
        m_info = info;
        return true;
    }
    void close() override { closed = true; }
    bool isOpen() const override { return true; }
    const VideoInfo& videoInfo() const override { return m_info; }
    bool seekToTimeUs(qint64, QString*) override { return true; }
    // Only frame 0 can be reached by index; a reader that asked for the first frame of an analysed
    // fragment would fail here.
    bool seekToFrame(qint64 index, QString*) override { return index == 0; }
    media::ReadStatus readFrame(media::VideoFrame* out, QString*) override
    {
        *out = frame;
        return status;
    }
    media::ReadStatus skipFrame(qint64*, qint64*, QString*) override { return media::ReadStatus::Error; }
    bool isCancelled() const override { return false; }

private:
    VideoInfo m_info;
};

// A user id that is not the test's (tests run as root, which may give files away).
constexpr uid_t kOtherUser = 12345;

// lstat() describes a link itself and not the file it points to. The mask keeps the set-user-ID,
// set-group-ID and sticky bits with the permission bits, and the failure value lies outside that
// range, so it cannot be taken for a real mode.
mode_t fileMode(const QString& path)
{
    struct stat state {};
    return ::lstat(QFile::encodeName(path).constData(), &state) == 0 ? state.st_mode & 07777 : mode_t(-1);
}

// Reads the owner of the entry itself, so a link planted by another user shows that user and not
// the owner of the linked file.
uid_t fileOwner(const QString& path)
{
    struct stat state {};
    return ::lstat(QFile::encodeName(path).constData(), &state) == 0 ? state.st_uid : uid_t(-1);
}

mode_t currentUmask()
{
    // The umask can only be read by setting it. It belongs to the whole process, so the next call
    // puts the old value back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// stagingOfOtherExports() starts this same executable with the option as its first argument, and
// main() then runs the export instead of the tests.
const char* const kExportChildOption = "--export-child";

// The other program of the killed-export case: a PDF report of a source whose record is that
// of a real video but whose file is a named pipe nobody writes, so the export stops at the
// source's first frame, with its private staging folder made, until the program is killed.
int runExportChild(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // The program name, the option, the export folder and the pipe. Code 2 marks a wrong call;
    // code 1 marks a failed preparation or an export that returned.
    if (arguments.size() != 4)
        return 2;
    const QString pipe = arguments.at(3);
    // The real video lies beside the pipe and so outside the export folder, whose contents the
    // parent compares.
    const QString video = pipe + QStringLiteral(".real.mp4");
    test_support::SyntheticVideoSettings settings;
    settings.width = 64;
    settings.height = 48;
    settings.frameCount = 3;
    QString error;
    VideoInfo info;
    if (!test_support::writeSyntheticVideo(video, settings, nullptr, &error)
        || !LibavVideoAnalyzer({}).analyze(video, &info, &error, {}, {})) {
        qWarning("export child: %s", qPrintable(error));
        return 1;
    }
    // Size, frame count and the rest of the record stay those of the real video; only the path is
    // switched, so the export gets past its checks and blocks on opening the pipe.
    info.filePath = pipe;
    AnalysisExportSnapshot snapshot = AnalysisFixture().snapshot();
    snapshot.result.request.videoInfo = info;
    const QString message = AnalysisReport::writeAnalysisExport(
        QDir(arguments.at(2)).filePath(QStringLiteral("report.pdf")), PdfReport, snapshot);
    // Reached only when the export returns by itself, which the parent does not expect; the
    // message then explains why.
    qWarning("export child: %s", qPrintable(message));
    return 1;
}

} // namespace

using Link = vexo::test_support::LinkPlantingRacer::Link;
// Makes the type usable as a column of test data, for QTest::addColumn() and QFETCH().
Q_DECLARE_METATYPE(Link)

enum class Setup { None, Failed, EmptySpectrum, NoPhase, NoPowerMap, SourceIsTarget, SourceByOtherPath, SourceByLink };
// Apart from None, the values stand for one change each that refusals() makes to the snapshot or
// the folder before it exports.
Q_DECLARE_METATYPE(Setup)

class TestAnalysisExportWriter : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so each row starts with an
    // empty folder and an unchanged snapshot and may alter both freely. Assigning the new folder
    // deletes the one before it.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_snapshot = AnalysisFixture().snapshot();
    }

    // The rows follow the checks of the writer: the extension for the format, then the analysis,
    // then the source video, then opening the file, then writing it. Some rows break two rules at
    // once, and the expected message shows which check comes first.
    void refusals_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("message");
        // The valid format indexes run from 0 to 7; one value on either side is refused with the
        // message for a wrong extension.
        QTest::addRow("index below 0") << -1 << "a.pdf" << Setup::None << kExtensionMessage;
        QTest::addRow("index above 7") << 8 << "a.png" << Setup::None << kExtensionMessage;
        QTest::addRow("index 8 even without an analysis") << 8 << "a.png" << Setup::Failed << kExtensionMessage;
        QTest::addRow("suffix of another format") << int(AnalysisJson) << "a.csv" << Setup::None << kExtensionMessage;
        // Only the last suffix counts, so .png in the middle of the name is not enough.
        QTest::addRow("suffix after the extension") << int(SpectrumPng) << "result.png.tmp" << Setup::None
                                                    << kExtensionMessage;
        QTest::addRow("no suffix") << int(SpectrumPng) << "result" << Setup::None << kExtensionMessage;
        // Cut at the NUL the name would be "nulrep", without the extension.
        QTest::addRow("NUL before the extension")
            << int(AnalysisJson) << QString("nulrep" + QString(QChar(0)) + ".json") << Setup::None
            << QStringLiteral("Cannot open the export file: Invalid argument");
        // The CSV format with a .json target that is also the source breaks two rules; the
        // extension is reported.
        QTest::addRow("extension before the source check") << int(SpectrumCsv) << "clip.json" << Setup::SourceIsTarget
                                                          << kExtensionMessage;
        QTest::addRow("analysis failed") << int(SpectrumCsv) << "a.csv" << Setup::Failed << kNoAnalysisMessage;
        QTest::addRow("empty spectrum") << int(SpectrumCsv) << "a.csv" << Setup::EmptySpectrum << kNoAnalysisMessage;
        // The analysis itself is good here; a phase map also needs hasPhase and otherwise counts
        // as having no analysis.
        QTest::addRow("phase map without a phase result") << int(PhaseMapPng) << "phase.png" << Setup::NoPhase
                                                          << kNoAnalysisMessage;
        QTest::addRow("no analysis before the source check") << int(AnalysisJson) << "clip.json" << Setup::Failed
                                                             << kNoAnalysisMessage;
        QTest::addRow("target is the source video") << int(AnalysisJson) << "clip.json" << Setup::SourceIsTarget
                                                    << kSourceMessage;
        // The paths differ as text but lead to the same file, so comparing the strings would miss
        // it.
        QTest::addRow("source by another path text") << int(AnalysisJson) << "sub/../clip.json"
                                                     << Setup::SourceByOtherPath << kSourceMessage;
        QTest::addRow("source through a link") << int(AnalysisJson) << "link.json" << Setup::SourceByLink
                                               << kSourceMessage;
        // The file at clip.pdf holds no video. If the first frame were read before the source
        // check, the frame message would appear instead.
        QTest::addRow("report over the source video") << int(PdfReport) << "clip.pdf" << Setup::SourceIsTarget
                                                      << kSourceMessage;
        // A message ending in a colon and a space is compared as a prefix only, because the
        // system's reason follows it.
        QTest::addRow("missing folder") << int(AnalysisJson) << "missing/a.json" << Setup::None
                                        << QStringLiteral("Cannot open the export file: ");
        // Unlike a missing phase result, a missing power map is noticed only while the picture is
        // being written, hence the general message.
        QTest::addRow("power map without a map") << int(PowerMapPng) << "power.png" << Setup::NoPowerMap
                                                 << kWriteFailedMessage;
    }

    void refusals()
    {
        QFETCH(int, format);
        QFETCH(QString, target);
        QFETCH(Setup, setup);
        QFETCH(QString, message);
        const QString path = m_dir->filePath(target);
        // The folder has to exist for sub/../clip.json to resolve, and it must still be empty at
        // the end.
        QDir(m_dir->path()).mkdir(QStringLiteral("sub"));

        // The source video is named with the export's own extension, or the suffix check
        // would refuse first.
        const QString source = m_dir->filePath(QFileInfo(target).fileName() == QLatin1String("link.json")
                                                   ? QStringLiteral("clip.json")
                                                   : QFileInfo(target).fileName());
        switch (setup) {
        case Setup::Failed:
            m_snapshot.result.succeeded = false;
            break;
        case Setup::EmptySpectrum:
            m_snapshot.result.spectrum.clear();
            break;
        case Setup::NoPhase:
            m_snapshot.hasPhase = false;
            break;
        case Setup::NoPowerMap:
            m_snapshot.hasPowerMap = false;
            break;
        case Setup::SourceIsTarget:
        case Setup::SourceByOtherPath:
            m_snapshot.result.request.videoInfo.filePath = source;
            break;
        // The file holding the previous content is the source, and the target is a link to it.
        // Both have to exist before the export, as the link can only be recognised by resolving
        // it.
        case Setup::SourceByLink:
            QVERIFY(writeFile(source, kPrevious));
            QVERIFY(QFile::link(source, path));
            m_snapshot.result.request.videoInfo.filePath = source;
            break;
        case Setup::None:
            break;
        }
        // The link case has its files already, and in the missing folder no file can be made. In
        // the other rows the target gets its old content here.
        if (setup != Setup::SourceByLink && QFileInfo(path).dir().exists())
            QVERIFY(writeFile(path, kPrevious));
        // Taken after the preparation, so any difference afterwards comes from the export, such as
        // a staging folder left behind.
        const QStringList before = listing(m_dir->path());

        const QString result = AnalysisReport::writeAnalysisExport(path, format, m_snapshot);
        // The prefix alone is not enough: a reason has to follow it.
        if (message.endsWith(QLatin1String(": ")))
            QVERIFY2(result.startsWith(message) && result.size() > message.size(), qPrintable(result));
        else
            QCOMPARE(result, message);
        QCOMPARE(listing(m_dir->path()), before);
        QCOMPARE(listing(m_dir->filePath(QStringLiteral("sub"))), QStringList());
        if (QFileInfo::exists(path))
            QCOMPARE(contents(path), kPrevious);
    }

    // The extension is compared without regard to case, and the file keeps the spelling the user
    // chose.
    void acceptedTargets_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("target");
        QTest::addRow("upper-case PNG") << int(SpectrumPng) << "result.PNG";
        QTest::addRow("mixed-case JSON") << int(AnalysisJson) << "Result.Json";
        QTest::addRow("spectrum CSV") << int(SpectrumCsv) << "spectrum.csv";
        QTest::addRow("cell CSV") << int(CellCsv) << "cells.CSV";
    }

    // A successful export replaces an existing file completely and leaves nothing else.
    void acceptedTargets()
    {
        QFETCH(int, format);
        QFETCH(QString, target);
        const QString path = m_dir->filePath(target);
        // The old file is made long so that an export written over it in place, without cutting
        // it, would leave a tail of x bytes behind.
        QVERIFY(writeFile(path, QByteArray(200000, 'x')));
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, format, m_snapshot), QString());
        QCOMPARE(listing(m_dir->path()), QStringList{target});
        const QByteArray written = contents(path);
        QVERIFY(!written.contains("xxxx"));
        // A PNG may itself be larger than the old file, so only the text formats are held to the
        // size.
        QVERIFY(written.size() < 200000 || format == SpectrumPng);
        if (format == SpectrumPng)
            QCOMPARE(QImage::fromData(written, "PNG").size(), QSize(1600, 734));
    }

    void sharedFolderWithPlantedLinks_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("targetIsLink");
        QTest::addColumn<Link>("link");
        QTest::addRow("new JSON, symbolic links") << int(AnalysisJson) << "analysis.json" << false << false
                                                  << Link::Symbolic;
        QTest::addRow("replacing a JSON, symbolic links")
            << int(AnalysisJson) << "analysis.json" << true << false << Link::Symbolic;
        QTest::addRow("replacing a CSV, hard links to an empty file")
            << int(CellCsv) << "cells.csv" << true << false << Link::Hard;
        QTest::addRow("new PNG, hard links to an empty file")
            << int(SpectrumPng) << "spectrum.png" << false << false << Link::Hard;
        // The target itself was swapped for a link after the user chose to replace it.
        QTest::addRow("link planted at the target") << int(AnalysisJson) << "analysis.json" << true << true
                                                    << Link::Symbolic;
    }

    // Another user who may write the export folder replaces every new entry by a link to a
    // file of someone else's while the export runs. Nothing is written through a link and no
    // link is left at the target: the export succeeds with a regular file of its own or fails
    // with the previous file as it was.
    void sharedFolderWithPlantedLinks()
    {
        QFETCH(int, format);
        QFETCH(QString, target);
        QFETCH(bool, existing);
        QFETCH(bool, targetIsLink);
        QFETCH(Link, link);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        // The hard-link rows use an empty victim, so a single byte written through the link shows
        // up in the final comparison.
        const QByteArray precious = link == Link::Hard ? QByteArray() : QByteArray("someone else's file\n");
        QVERIFY(writeFile(victim, precious));
        // Qt gives owner, user, group and others one hexadecimal digit each, so 0x7777 is mode
        // 0777. There is no sticky bit, so anyone may rename or delete the entries of the folder.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
        const QString path = m_dir->filePath(target);
        if (existing)
            QVERIFY(writeFile(path, kPrevious));
        // Stands for a swap made before the export starts: the regular file is gone and its name
        // now leads to the victim.
        if (targetIsLink) {
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::link(victim, path));
        }

        vexo::test_support::LinkPlantingRacer racer(m_dir->path(), victim, {target}, link);
        QString error;
        // The racer has to run before the export begins and is stopped before the checks, so the
        // folder no longer changes while it is examined.
        QVERIFY2(racer.start(&error), qPrintable(error));
        const QString message = AnalysisReport::writeAnalysisExport(path, format, m_snapshot);
        racer.stop();

        // Holds whether the export succeeded or failed, and so comes before the two outcomes are
        // told apart.
        QCOMPARE(contents(victim), precious);
        QVERIFY(QFileInfo(victim).isFile() && !QFileInfo(victim).isSymLink());
        const QFileInfo result(path);
        // Who wins the race is not fixed, so both outcomes are accepted, each with its own demands
        // on the target.
        if (message.isEmpty()) {
            QVERIFY(result.isFile() && !result.isSymLink());
            const QByteArray written = contents(path);
            QVERIFY(written != kPrevious && !written.isEmpty());
            if (format == AnalysisJson)
                QVERIFY(QJsonDocument::fromJson(written).isObject());
            if (format == SpectrumPng)
                QVERIFY(!QImage::fromData(written, "PNG").isNull());
        } else if (targetIsLink) {
            // The racer may win before the private folder is opened; the export then fails
            // and the link planted at the target beforehand is left as it was.
            QVERIFY(result.isSymLink());
        } else if (existing) {
            QVERIFY(!result.isSymLink());
            QCOMPARE(contents(path), kPrevious);
        } else {
            // exists() follows links and is false for a dangling one, so the link is asked about
            // separately.
            QVERIFY(!result.exists() && !result.isSymLink());
        }
        // What may remain is the target, names the racer took over and the racer's own entries.
        // Anything else would be a leftover of the export.
        for (const QString& entry : listing(m_dir->path()))
            QVERIFY2(entry == target || racer.replacedNames().contains(entry)
                         || entry.startsWith(QLatin1String(".racer-")),
                     qPrintable(entry));
        // When the racer's swap made the export fail, the export's own staging folder went on
        // under a name the racer chose: the message names the staging name it was taken from.
        if (!message.isEmpty()) {
            for (const QString& name : racer.replacedNames()) {
                QVERIFY2(name == target
                             || message.contains(QStringLiteral("A file may remain at %1: ").arg(m_dir->filePath(name))),
                         qPrintable(message));
            }
        }
    }

    // An extension does not identify a format, since two formats share csv and three share png. An
    // index outside 0 to 7 gives an empty string.
    void formatExtensions()
    {
        QCOMPARE(analysisExportExtension(PdfReport), QStringLiteral("pdf"));
        QCOMPARE(analysisExportExtension(DocxReport), QStringLiteral("docx"));
        QCOMPARE(analysisExportExtension(SpectrumCsv), QStringLiteral("csv"));
        QCOMPARE(analysisExportExtension(CellCsv), QStringLiteral("csv"));
        QCOMPARE(analysisExportExtension(AnalysisJson), QStringLiteral("json"));
        QCOMPARE(analysisExportExtension(SpectrumPng), QStringLiteral("png"));
        QCOMPARE(analysisExportExtension(PowerMapPng), QStringLiteral("png"));
        QCOMPARE(analysisExportExtension(PhaseMapPng), QStringLiteral("png"));
        QCOMPARE(analysisExportExtension(8), QString());
        QCOMPARE(analysisExportExtension(-1), QString());
    }

    // The longer side is brought down to 1920 and the other follows: 2000 x 1000 is scaled by 0.96
    // to 1920 x 960, and 1520 x 1920 / 2704 = 1079.3 becomes 1079. Frames that already fit are not
    // enlarged.
    void reportFrameSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<QSize>("fitted");
        QTest::addRow("portrait 1080 x 1920 kept") << QSize(1080, 1920) << false << QSize(1080, 1920);
        QTest::addRow("2000 x 1000 fitted") << QSize(2000, 1000) << false << QSize(1920, 960);
        QTest::addRow("2704 x 1520 fitted") << QSize(2704, 1520) << false << QSize(1920, 1079);
        QTest::addRow("odd 361 x 641 kept") << QSize(361, 641) << true << QSize(361, 641);
        QTest::addRow("phone 360 x 640 kept") << QSize(360, 640) << false << QSize(360, 640);
    }

    // Frame 0 of the whole video, whatever fragment was analysed, fitted into 1920 x 1920.
    void reportFrameSizes()
    {
        QFETCH(QSize, size);
        QFETCH(bool, lossless);
        QFETCH(QSize, fitted);
        const VideoInfo info = makeVideo(size, lossless);
        // makeVideo() returns an empty record when the video cannot be written, so a failed
        // preparation stops here.
        QVERIFY(info.frameSize == size);
        QString error;
        const QImage frame = AnalysisReport::reportSourceFrame(info, &error);
        QVERIFY2(!frame.isNull(), qPrintable(error));
        QCOMPARE(frame.size(), fitted);
        // The frame index is painted into the picture and is read back only where the picture was
        // not scaled.
        if (fitted == size)
            QCOMPARE(test_support::decodeFrameIndex(frame), qint64(0));
    }

    // Each refused row differs from the matching frame in a single value, so every condition is
    // tested by itself. The status is the number of a ReadStatus: 0 delivers a frame and 1 is the
    // end of the stream.
    void sourceFramesThatDoNotMatch_data()
    {
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<qint64>("timestamp");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        QTest::addRow("matching frame") << QSize(64, 48) << qint64(0) << qint64(0) << 0 << true;
        QTest::addRow("other size") << QSize(64, 36) << qint64(0) << qint64(0) << 0 << false;
        QTest::addRow("other frame index") << QSize(64, 48) << qint64(1) << qint64(0) << 0 << false;
        QTest::addRow("no timestamp") << QSize(64, 48) << qint64(0) << qint64(-1) << 0 << false;
        QTest::addRow("end of stream") << QSize(64, 48) << qint64(0) << qint64(0) << 1 << false;
        QTest::addRow("null image") << QSize() << qint64(0) << qint64(0) << 0 << false;
    }

    void sourceFramesThatDoNotMatch()
    {
        QFETCH(QSize, imageSize);
        QFETCH(qint64, index);
        QFETCH(qint64, timestamp);
        QFETCH(int, status);
        QFETCH(bool, accepted);
        VideoInfo info;
        info.frameSize = QSize(64, 48);
        OneFrameSource source;
        // The default QSize is invalid, which leaves the image null for the last row.
        if (imageSize.isValid()) {
            source.frame.image = QImage(imageSize, QImage::Format_RGBA8888);
            source.frame.image.fill(Qt::gray);
        }
        source.frame.frameIndex = index;
        source.frame.timestampUs = timestamp;
        source.status = media::ReadStatus(status);
        QString error;
        const QImage frame = AnalysisReport::reportSourceFrame(source, info, &error);
        QCOMPARE(!frame.isNull(), accepted);
        // The source is closed after an accepted frame, while a refused one leaves it as it was.
        QCOMPARE(source.closed, accepted);
        // The scripted source sets no error text, so the reader's own mismatch text has to fill
        // the message.
        if (!accepted)
            QCOMPARE(error, kFrameMessage.arg(kFrameMismatch));
    }

    void reportFrameFailures_data()
    {
        QTest::addColumn<bool>("wrongSize");
        QTest::addColumn<bool>("missingFile");
        QTest::addRow("decoded size differs from the recorded size") << true << false;
        QTest::addRow("source moved away") << false << true;
    }

    void reportFrameFailures()
    {
        QFETCH(bool, wrongSize);
        QFETCH(bool, missingFile);
        // The video is written and analysed correctly first. The record is then falsified to 320 x
        // 180 or the file is renamed, so record and file no longer agree.
        VideoInfo info = makeVideo(QSize(320, 240), false);
        if (wrongSize)
            info.frameSize = QSize(320, 180);
        if (missingFile)
            QVERIFY(QFile::rename(info.filePath, info.filePath + QStringLiteral(".moved")));
        QString error;
        QVERIFY(AnalysisReport::reportSourceFrame(info, &error).isNull());
        // The source's own reason is passed on.
        QVERIFY2(error.startsWith(kFrameMessage.arg(QString())) && error != kFrameMessage.arg(kFrameMismatch),
                 qPrintable(error));

        // Through the writer: the same message, and the report file is not created.
        m_snapshot.result.request.videoInfo = info;
        const QString path = m_dir->filePath(QStringLiteral("report.pdf"));
        const QStringList before = listing(m_dir->path());
        // The direct call and the export have to give the same text, so the writer passes the
        // reader's message on without adding to it.
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, PdfReport, m_snapshot), error);
        QCOMPARE(listing(m_dir->path()), before);
    }

    void replacedFileModes_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("during");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("replaced");
        // mode: of the file given (by the test) or of the result; -1 is 0666 less the umask.
        QTest::addRow("no file") << "none" << "none" << -1 << true;
        QTest::addRow("own file of mode 0640 kept as 0640") << "own 0640" << "none" << 0640 << true;
        // Only the lower nine bits survive: 06755 & 0777 = 0755.
        QTest::addRow("own file of mode 06755 becomes 0755") << "own 06755" << "none" << 0755 << true;
        QTest::addRow("own file of mode 01777 becomes 0777") << "own 01777" << "none" << 0777 << true;
        // The moment decides: another user's file that was there when the export began is
        // replaced, but its mode is not taken over. The same file appearing during the export
        // stops it.
        QTest::addRow("chosen file of another user hands on no mode") << "foreign 06777" << "none" << -1 << true;
        QTest::addRow("chosen link hands on no mode") << "link" << "none" << -1 << true;
        QTest::addRow("own file appearing during the export") << "none" << "own 0600" << 0600 << true;
        QTest::addRow("another user's file appearing during the export")
            << "none" << "foreign 06777" << 06777 << false;
        // No mode is compared for a link; with -1 the test checks instead that the entry is still
        // a link.
        QTest::addRow("another user's link appearing during the export") << "none" << "foreign link" << -1 << false;
        QTest::addRow("chosen file swapped for another user's during the export")
            << "own 0644" << "foreign 06777" << 06777 << false;
    }

    // A replaced file keeps its permission bits only when it is a regular file of this user,
    // and never its set-user-ID, set-group-ID or sticky bit; another user's entry that appears
    // at the target while the export runs is never replaced.
    void replacedFileModes()
    {
        QFETCH(QString, before);
        QFETCH(QString, during);
        QFETCH(int, mode);
        QFETCH(bool, replaced);
        // The mode an ordinary new file gets; with a umask of 022 it is 0644.
        const mode_t newFileMode = 0666 & ~currentUmask();
        const QString target = QStringLiteral("spectrum.png");
        const QString path = m_dir->filePath(target);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        QVERIFY(writeFile(victim, "someone else's file"));

        // Puts an entry at the target in one step: "own MODE", "foreign MODE", "link" or
        // "foreign link", made beside the victim first and renamed over whatever is there.
        const auto place = [&](const QString& what) {
            // "own 0640" splits into an owner and an octal mode. A lone "link" is both first and
            // last word, so it is made as a link and keeps this user as its owner.
            const QStringList words = what.split(QLatin1Char(' '));
            const QString made = elsewhere.filePath(QStringLiteral("made"));
            const QByteArray name = QFile::encodeName(made);
            if (words.last() == QLatin1String("link")) {
                if (!QFile::link(victim, made))
                    return false;
            } else if (!writeFile(made, kPrevious)) {
                return false;
            }
            // lchown() changes the owner of a link itself; chown() would follow it and change the
            // victim. Giving a file away needs root.
            if (words.first() == QLatin1String("foreign") && ::lchown(name.constData(), kOtherUser, kOtherUser) != 0)
                return false;
            // After the owner: a change of owner drops the set-user-ID and set-group-ID bits.
            if (words.last() != QLatin1String("link")
                && ::chmod(name.constData(), mode_t(words.at(1).toUInt(nullptr, 8))) != 0)
                return false;
            // rename() swaps the entry in one step, so the export never sees a half-made file at
            // the target. It works only within one file system, which both temporary folders have
            // to share.
            return ::rename(name.constData(), QFile::encodeName(path).constData()) == 0;
        };
        if (before != QLatin1String("none"))
            QVERIFY(place(before));
        // Starts as true when nothing is to be placed. Otherwise only the callback can set it, so
        // the check after the export proves that the callback ran and the entry was put there.
        bool placed = during == QLatin1String("none");
        const QString message = AnalysisReport::writeAnalysisExport(path, SpectrumPng, m_snapshot, [&] {
            if (!placed)
                placed = place(during);
        });
        QVERIFY(placed);

        if (replaced) {
            QCOMPARE(message, QString());
            QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
            QVERIFY(!QImage::fromData(contents(path), "PNG").isNull());
            // The result belongs to this user even when it took the place of another user's file.
            QCOMPARE(fileOwner(path), ::geteuid());
            QCOMPARE(fileMode(path), mode < 0 ? newFileMode : mode_t(mode));
        } else {
            QCOMPARE(message,
                     QStringLiteral("Cannot finish saving the export: %1 appeared during the export and is not a file "
                                    "of this user, so it was not replaced.")
                         .arg(path));
            QCOMPARE(fileOwner(path), kOtherUser);
            // An entry that was not replaced keeps its mode, special bits included, and its
            // content.
            if (mode >= 0) {
                QCOMPARE(fileMode(path), mode_t(mode));
                QCOMPARE(contents(path), kPrevious);
            } else {
                QVERIFY(QFileInfo(path).isSymLink());
            }
        }
        // The links lead to this file, so it would have changed if the export had written through
        // one of them.
        QCOMPARE(contents(victim), QByteArray("someone else's file"));
        QCOMPARE(listing(m_dir->path()), QStringList{target});
    }

    // Someone who may write the folder moves the export's private folder away and puts an
    // entry of theirs at the target: the export refuses, and says where its folder may remain.
    void stagingMovedAwayIsNamed()
    {
        const QString path = m_dir->filePath(QStringLiteral("analysis.json"));
        QString staging;
        const QString message = AnalysisReport::writeAnalysisExport(path, AnalysisJson, m_snapshot, [&] {
            // The staging folder is found by its prefix alone, as the rest of its name is not
            // known here. Unless exactly one is found, staging stays empty and the check after the
            // export fails.
            const QStringList entries = QDir(m_dir->path()).entryList(
                {AnalysisReport::stagingFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden);
            if (entries.size() != 1)
                return;
            staging = m_dir->filePath(entries.first());
            // After the rename a link takes the old name, so the path still leads to the folder
            // although the entry there is no longer the export's own.
            QFile::rename(staging, m_dir->filePath(QStringLiteral("aside")));
            QFile::link(m_dir->filePath(QStringLiteral("aside")), staging);
            // Handing the file to another user makes it one that the export may not replace, which
            // sets off the refusal.
            writeFile(path, kPrevious);
            ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser);
        });
        QVERIFY(!staging.isEmpty());
        // Two troubles go into one message: the reason for the refusal, then the staging path that
        // could not be removed.
        QCOMPARE(message,
                 QStringLiteral("Cannot finish saving the export: %1 appeared during the export and is not a file of "
                                "this user, so it was not replaced. A file may remain at %2: The program's own staging "
                                "entry was moved away under another name.")
                     .arg(path, staging));
        QCOMPARE(contents(path), kPrevious);
        // Emptied through its descriptor; the planted link is left alone.
        QCOMPARE(listing(m_dir->filePath(QStringLiteral("aside"))), QStringList());
        QVERIFY(QFileInfo(staging).isSymLink());
    }

    void longNamesSaveInEveryFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("target");
        const QList<std::pair<int, const char*>> formats{
            {PdfReport, "PDF report"},     {DocxReport, "DOCX report"},   {SpectrumCsv, "spectrum CSV"},
            {CellCsv, "cell CSV"},         {AnalysisJson, "JSON"},        {SpectrumPng, "spectrum PNG"},
            {PowerMapPng, "power-map PNG"}, {PhaseMapPng, "phase-map PNG"}};
        for (const auto& [format, title] : formats) {
            const QString suffix = QLatin1Char('.') + analysisExportExtension(format);
            // The limit on a name counts bytes, and a Cyrillic letter takes two in UTF-8, so such
            // a name reaches the limit with about half as many characters.
            for (const bool cyrillic : {false, true}) {
                for (const int bytes : test_support::longNameBytes)
                    QTest::addRow("%s, %s name of %d bytes", title, cyrillic ? "Cyrillic" : "ASCII", bytes)
                        << format << test_support::nameOfBytes(bytes, cyrillic, suffix);
            }
        }
    }

    // Every name the file system accepts saves: the private staging folder's name does not
    // grow with the target's.
    void longNamesSaveInEveryFormat()
    {
        QFETCH(int, format);
        QFETCH(QString, target);
        // Linux file systems commonly allow 255 bytes for a name, so the test asks for nothing
        // that the system itself would refuse.
        QCOMPARE(target.toUtf8().size() <= 255, true);
        // The reports show the first frame and need a real video; the other formats work from the
        // snapshot. The video lies in the export folder and therefore belongs to the listing taken
        // next.
        if (format == PdfReport || format == DocxReport)
            m_snapshot.result.request.videoInfo = makeVideo(QSize(320, 240), false);
        const QStringList before = listing(m_dir->path());
        const QString path = m_dir->filePath(target);
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, format, m_snapshot), QString());
        QVERIFY(QFileInfo(path).size() > 0);
        QStringList expected = before;
        expected << target;
        // listing() is ordered by name, so the new name has to be sorted into its place before the
        // comparison.
        expected.sort();
        QCOMPARE(listing(m_dir->path()), expected);
    }

    void stagingOfOtherExports_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::addRow("export of a program that was killed") << true;
        QTest::addRow("export of a program that still runs") << false;
    }

    // Another program exports into the same folder and holds its private staging folder. When
    // it was killed, the next export into the folder removes that folder; while it runs, it
    // stays as it is.
    void stagingOfOtherExports()
    {
        QFETCH(bool, killed);
        // A separate folder keeps the pipe and the child's real video out of the snapshots of the
        // export folder.
        QTemporaryDir sourceDir;
        QVERIFY(sourceDir.isValid());
        const QString source = sourceDir.filePath(QStringLiteral("never-written.mp4"));
        // Opening a named pipe for reading blocks until someone opens it for writing, which nobody
        // does here; this holds the child in the middle of its export.
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kExportChildOption), m_dir->path(), source});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        // A failed QVERIFY returns from the function at once, and the guard then still ends the
        // child. Being declared last, it runs before the process object and the source folder are
        // destroyed.
        const auto stopChild = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished();
        });
        // The staging is complete once the file that will hold the report is made; the export
        // then waits for the pipe's writer.
        const auto stagingComplete = [this] {
            const QStringList lines = vexo::test_support::folderSnapshot(m_dir->path());
            return std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
                return line.contains(QLatin1String("/export mode")) || line.contains(QLatin1String("/report.pdf mode"));
            });
        };
        // The child first has to start, write a video and analyse it, so the folder is polled for
        // up to 30 seconds instead of waiting a fixed time.
        QTRY_VERIFY_WITH_TIMEOUT(stagingComplete(), 30000);
        const QStringList staging = vexo::test_support::folderSnapshot(m_dir->path());
        // The first line stands for the export folder itself, so a staging folder in it makes at
        // least two.
        QVERIFY2(staging.size() >= 2, qPrintable(staging.join(QLatin1Char('\n'))));
        if (killed) {
            ::kill(pid_t(child.processId()), SIGKILL);
            // SIGKILL leaves the child no chance to clean up. Waiting makes sure that it has ended
            // before the next export judges its folder.
            QVERIFY(child.waitForFinished());
        }

        const QString path = m_dir->filePath(QStringLiteral("analysis.json"));
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, AnalysisJson, m_snapshot), QString());
        QStringList after = vexo::test_support::folderSnapshot(m_dir->path());
        // The line of the new file is taken out, and it must occur exactly once; what remains can
        // be compared with the earlier state.
        QVERIFY(after.removeAll(vexo::test_support::folderSnapshot(path, QStringLiteral("./analysis.json")).first())
                == 1);
        // After the kill only the line of the export folder remains; with a living child each line
        // has to be as before.
        QCOMPARE(after, killed ? QStringList{staging.first()} : staging);
    }

    void lookAlikeStagingFoldersLeftWhole_data()
    {
        QTest::addColumn<mode_t>("mode");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("removed");
        // The first two rows each break the pattern in their own way, one by its mode and a file
        // of the user's, the other by an extra entry despite the right mode. The third matches an
        // export's folder and no program is using it.
        QTest::addRow("folder of mode 0755 with the user's notes") << mode_t(0755) << QStringList{"lock", "notes.txt"}
                                                                  << false;
        QTest::addRow("private folder with a foreign entry") << mode_t(0700) << QStringList{"lock", "export", "x.pdf"}
                                                             << false;
        QTest::addRow("abandoned export") << mode_t(0700) << QStringList{"lock", "export"} << true;
    }

    // The cleanup before an export removes only what an export makes.
    void lookAlikeStagingFoldersLeftWhole()
    {
        QFETCH(mode_t, mode);
        QFETCH(QStringList, files);
        QFETCH(bool, removed);
        // The name carries the staging prefix in all rows, so the name alone must not decide what
        // is removed.
        const QString folder = m_dir->filePath(AnalysisReport::stagingFolderPrefix + QStringLiteral("Ab12Cd"));
        QVERIFY(QDir(m_dir->path()).mkdir(QFileInfo(folder).fileName()));
        // The mode is set separately because the one given by mkdir depends on the umask.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        for (const QString& file : files)
            QVERIFY(writeFile(folder + QLatin1Char('/') + file, "data"));
        const QStringList before = vexo::test_support::folderSnapshot(m_dir->path());
        const QString path = m_dir->filePath(QStringLiteral("analysis.json"));
        QCOMPARE(AnalysisReport::writeAnalysisExport(path, AnalysisJson, m_snapshot), QString());
        QStringList after = vexo::test_support::folderSnapshot(m_dir->path());
        QVERIFY(after.removeAll(vexo::test_support::folderSnapshot(path, QStringLiteral("./analysis.json")).first())
                == 1);
        // A folder that does not match has to stay with all its files, including those named like
        // an export's own.
        QCOMPARE(after, removed ? QStringList{before.first()} : before);
    }

private:
    // Writes three frames into the test's own folder and returns the analyzer's record of them.
    // The file therefore appears in later listings, which have to be taken after this call.
    VideoInfo makeVideo(const QSize& size, bool lossless)
    {
        test_support::SyntheticVideoSettings settings;
        settings.width = size.width();
        settings.height = size.height();
        settings.frameCount = 3;
        settings.frameRate = {30, 1};
        if (lossless) {
            settings.container = QStringLiteral("matroska");
            settings.codec = test_support::SyntheticCodec::Ffv1;
        }
        const QString path = m_dir->filePath(QStringLiteral("source-%1x%2.%3")
                                                 .arg(size.width())
                                                 .arg(size.height())
                                                 .arg(lossless ? QStringLiteral("mkv") : QStringLiteral("mp4")));
        QString error;
        test_support::SyntheticVideoOutput output;
        if (!test_support::writeSyntheticVideo(path, settings, &output, &error)) {
            qWarning("%s", qPrintable(error));
            // An empty record tells the caller that no video was made. A failed analysis is only
            // logged, and the record is returned as far as it was filled.
            return {};
        }
        VideoInfo info;
        LibavVideoAnalyzer analyzer({});
        if (!analyzer.analyze(path, &info, &error, {}, {}))
            qWarning("%s", qPrintable(error));
        // Set by hand and unlike the file's own 30 frames per second, as in a slow-motion
        // recording.
        info.captureFrameRate = 240.0;
        info.captureFrameRateManual = true;
        return info;
    }

    // Held by pointer so that init() can put a new folder in place of the old one.
    std::unique_ptr<QTemporaryDir> m_dir;
    AnalysisExportSnapshot m_snapshot;
};

int main(int argc, char** argv)
{
    // Decided before the application object is made, because a process may have only one and
    // runExportChild() makes its own.
    if (argc > 1 && qstrcmp(argv[1], kExportChildOption) == 0)
        return runExportChild(argc, argv);
    QGuiApplication application(argc, argv);
    TestAnalysisExportWriter test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_analysis_export_writer.moc"

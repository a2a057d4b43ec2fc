// Saving a recording from the camera: the chapters come from the fake camera on loopback, are
// joined and published beside nothing else; every failure leaves no file behind and is
// reported once.

#include "capture/recording_assembler.h"
#include "capture/recording_download.h"
#include "capture/recording_staging.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"
#include "tests/support/libav_probe.h"
#include "tests/support/long_file_names.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using vexo::camera::gopro::CaptureMediaEntry;
using vexo::camera::transfer::RecordingDownload;
using vexo::camera::transfer::RecordingDownloadLimits;
using vexo::camera::transfer::RecordingStaging;
using vexo::testing::FakeCameraFault;
using vexo::testing::FakeGoProCamera;
using vexo::testing::FakeMediaFile;
using vexo::testing::FakeUsbCameraEnumerator;

namespace {

// Passed to the one fake camera that all tests share. The child process gets the subnet back from
// that camera as an argument, not from this constant.
constexpr int kSubnet = 173;
// Free space a save must leave on top of two copies of the recording, 64 MiB in bytes. The
// boundary tests add it on both sides of the check, so it has to agree with the reserve that
// RecordingDownload applies.
constexpr qint64 kReserve = 67108864;

// The result keeps the order of the files, which is the chapter order that start() receives. The
// fourth field stays empty.
QList<CaptureMediaEntry> entriesOf(const QList<FakeMediaFile>& files)
{
    QList<CaptureMediaEntry> entries;
    for (const FakeMediaFile& file : files)
        entries.append(CaptureMediaEntry{file.folder, file.name, file.size, QString()});
    return entries;
}

// The folder is fixed, so the path fits only files in 100GOPRO. Tests use it both to attach a
// fault to a file and to compare the path of a recorded request, so both sides must spell it
// alike.
QString mediaPath(const QString& name)
{
    return QStringLiteral("/videos/DCIM/100GOPRO/") + name;
}

// First argument that makes this test binary run a single save instead of the tests; main() looks
// for it before anything else.
const char* const kSaveChildOption = "--save-child";

// The other process of the killed-save case: one save into a folder, run until it is killed.
// Arguments: subnet, port, target path, then name and size of each chapter.
int runSaveChild(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // Seven is the program, the option, subnet, port, target and one name with its size. A shorter
    // list exits with 2, which keeps it apart from a failed save (1) and a completed one (0).
    if (arguments.size() < 7)
        return 2;
    // The camera runs in the parent process, so its port has to replace the one in the loopback
    // endpoint.
    vexo::camera::UsbEndpoint endpoint = FakeUsbCameraEnumerator::loopbackEndpoint(arguments.at(2).toInt());
    endpoint.port = quint16(arguments.at(3).toUInt());
    QList<CaptureMediaEntry> chapters;
    // Chapters come as pairs. With two chapters there are nine arguments, so i takes 5 and 7; a
    // name at the end without a size is left out.
    for (int i = 5; i + 1 < arguments.size(); i += 2)
        chapters.append(CaptureMediaEntry{QStringLiteral("100GOPRO"), arguments.at(i), arguments.at(i + 1).toLongLong(), {}});
    RecordingDownload download(std::make_shared<FakeUsbCameraEnumerator>());
    // Ends the event loop with the outcome as exit code. The parent forwards the output channels,
    // so the warning shows up in the test's own output.
    QObject::connect(&download, &RecordingDownload::finished, &application, [](const QString&, const QString& error) {
        if (!error.isEmpty())
            qWarning("save child: %s", qPrintable(error));
        QCoreApplication::exit(error.isEmpty() ? 0 : 1);
    });
    download.start(endpoint, chapters, arguments.at(4));
    return application.exec();
}

// lstat looks at the entry itself and does not follow it, so a link to a folder counts as a link
// and not as a folder. A path that does not exist gives false.
bool isLink(const QString& path)
{
    struct stat state {};
    return lstat(QFile::encodeName(path).constData(), &state) == 0 && S_ISLNK(state.st_mode);
}

} // namespace

// QtTest calls the private slots: initTestCase() once, then init() before each test or data row.
// The camera lives through the whole run, while the enumerator, target folder, space and limits
// are renewed by init(). A test first adjusts these and sets camera faults, then calls
// makeDownload(), attaches its spies and starts the save; the checks on the outcome follow while
// QTRY macros run the event loop.
class TestRecordingDownload : public QObject {
    Q_OBJECT

private:
    // Shared by all tests. init() clears its faults and requests, but files added by plainFile()
    // stay on it.
    std::unique_ptr<FakeGoProCamera> m_camera;
    // Also held by the downloads, so a test can set a route error here or count the route checks a
    // save made.
    std::shared_ptr<FakeUsbCameraEnumerator> m_enumerator;
    // Replacing it in init() deletes the previous test's folder with its contents.
    std::unique_ptr<QTemporaryDir> m_target;
    QList<CaptureMediaEntry> m_recording; // two genuine chapters
    // Answer of the free-space callback in bytes. Saves succeed with -1, so that value does not
    // count as a lack of space; the space tests put a real amount here.
    qint64 m_availableBytes = -1;
    // Handed over when the download is constructed, so a test must change it before
    // makeDownload().
    RecordingDownloadLimits m_limits;

    // The callback ignores the path and reads m_availableBytes at the time it is asked. It
    // captures this, so the download must not outlive the test object.
    std::unique_ptr<RecordingDownload> makeDownload()
    {
        return std::make_unique<RecordingDownload>(m_enumerator, m_limits,
                                                   [this](const QString&) { return m_availableBytes; });
    }

    QString targetPath(const QString& name = QStringLiteral("clip.mp4")) const { return m_target->filePath(name); }

    // The staging folders in the target folder.
    QStringList stagingFolders() const
    {
        // Hidden is needed in case the prefix starts with a dot. Dirs also matches links that lead
        // to a folder, so a planted link would be listed as well.
        return QDir(m_target->path())
            .entryList({RecordingStaging::namePrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // What is left in the target folder besides what the test put there.
    QStringList targetFolderEntries() const
    {
        // Hidden and System widen the list to dot files, dangling links and special files, so that
        // a leftover of such a kind fails the comparison too.
        return QDir(m_target->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // One zero-filled file the camera lists (enough for every failure before the join).
    CaptureMediaEntry plainFile(const QString& name, qint64 size)
    {
        // The entry repeats the folder, name and size given to the camera, so the listing and the
        // request agree. The content is no video, so a save of it cannot end in a joined file.
        FakeMediaFile file;
        file.name = name;
        file.size = size;
        m_camera->addMediaFile(file);
        return CaptureMediaEntry{file.folder, name, size, QString()};
    }

private slots:
    // The chapters are recorded videos of 24 and 30 frames, because the join needs real streams.
    // If a check fails here, QtTest skips the tests.
    void initTestCase()
    {
        m_camera = std::make_unique<FakeGoProCamera>(kSubnet);
        QString error;
        QVERIFY2(m_camera->start(&error), qPrintable(error));
        QVERIFY2(m_camera->addRecordedChapter(QStringLiteral("GX010042.MP4"), 24, &error), qPrintable(error));
        QVERIFY2(m_camera->addRecordedChapter(QStringLiteral("GX020042.MP4"), 30, &error), qPrintable(error));
        // Taken before plainFile() can add more files, so the recording stays at these two
        // chapters in the order they were added.
        m_recording = entriesOf(m_camera->mediaFiles());
        QCOMPARE(m_recording.size(), 2);
    }

    // Undoes what the previous test left in shared state: a fault still armed on the camera, its
    // recorded requests, a shortened stall limit, a route error or a space value.
    void init()
    {
        m_enumerator = std::make_shared<FakeUsbCameraEnumerator>();
        m_target = std::make_unique<QTemporaryDir>();
        QVERIFY(m_target->isValid());
        m_availableBytes = -1;
        m_limits = RecordingDownloadLimits();
        m_camera->clearFaults();
        m_camera->clearRequests();
    }

    void cleanupTestCase() { m_camera.reset(); }

    void savesAJoinedRecording()
    {
        auto download = makeDownload();
        QSignalSpy progress(download.get(), &RecordingDownload::progress);
        QSignalSpy combining(download.get(), &RecordingDownload::combining);
        QSignalSpy finished(download.get(), &RecordingDownload::finished);
        // Another case of the suffix is still an MP4 target.
        const QString target = targetPath(QStringLiteral("Clip.MP4"));
        download->start(m_camera->endpoint(), m_recording, target);
        // The save counts as active as soon as start() returns, before the event loop has run, and
        // no longer does once finished has been received.
        QVERIFY(download->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.first().at(1).toString(), QString());
        QCOMPARE(finished.first().at(0).toString(), target);
        QVERIFY(!download->isActive());
        QCOMPARE(combining.count(), 1);
        const qint64 total = m_recording.at(0).size + m_recording.at(1).size;
        // The first report comes with nothing received and the last with the full size, so there
        // are at least two. Both give the total over the two chapters, not the size of the current
        // one.
        QVERIFY(progress.count() >= 2);
        QCOMPARE(progress.first(), (QList<QVariant>{qlonglong(0), total}));
        QCOMPARE(progress.last(), (QList<QVariant>{total, total}));
        // Published under the chosen name; nothing else stays beside it.
        QCOMPARE(targetFolderEntries(), QStringList{QStringLiteral("Clip.MP4")});
        // Two route checks for this save of two chapters. Moving or adding a check in the save
        // changes this number.
        QCOMPARE(m_enumerator->routeCheckCount(), 2);

        const QList<vexo::testing::FakeCameraRequest> requests = m_camera->requests();
        // One request for each chapter, in recording order; the join relies on that order for the
        // sequence of the frames.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).path, mediaPath(QStringLiteral("GX010042.MP4")));
        QCOMPARE(requests.at(1).path, mediaPath(QStringLiteral("GX020042.MP4")));
        // The body must arrive as stored, since the received bytes are compared with the listed
        // size.
        QCOMPARE(requests.at(0).headers.value("accept-encoding"), QByteArray("identity"));

        // The joined file holds both chapters' frames.
        vexo::test_support::ProbedVideo probed;
        QString error;
        QVERIFY2(vexo::test_support::probeVideo(target, &probed, vexo::test_support::ProbeImages::Skip, &error),
                 qPrintable(error));
        // One timestamp per frame, so 54 in all. A join that loses a chapter or frames at the seam
        // gives fewer.
        QCOMPARE(probed.bestEffortTimestamps.size(), 24 + 30);
        QCOMPARE(probed.width, 1920);
    }

    // The scenario picks the branch in the test and the code is the error expected from it. A new
    // row needs its own branch, otherwise the save runs with valid input and succeeds.
    void refusedBeforeAnyTransfer_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("code");
        QTest::addRow("relative path") << "relative" << "choose_new_mp4_path";
        QTest::addRow("other suffix") << "mov" << "choose_new_mp4_path";
        QTest::addRow("existing target") << "exists" << "choose_new_mp4_path";
        QTest::addRow("no chapters") << "none" << "choose_new_mp4_path";
        QTest::addRow("missing folder") << "folder" << "choose_new_mp4_path";
        QTest::addRow("NUL before the suffix") << "nul" << "choose_new_mp4_path";
        QTest::addRow("newline in the name") << "newline" << "choose_new_mp4_path";
        QTest::addRow("escape in the name") << "escape" << "choose_new_mp4_path";
        QTest::addRow("empty chapter") << "zero" << "invalid_media_size";
        QTest::addRow("sizes beyond the limit") << "huge" << "invalid_media_size";
        QTest::addRow("lower-case camera folder") << "lowerFolder" << "invalid_camera_path";
        QTest::addRow("route lost") << "route" << "usb_route_lost";
        QTest::addRow("one byte too little space") << "space" << "insufficient_disk_space";
    }

    // Starts from input that would save and spoils one thing per scenario. Each refusal must come
    // before the first request to the camera and leave the target folder as it was.
    void refusedBeforeAnyTransfer()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, code);
        // A copy, because some scenarios alter the chapters while m_recording serves the later
        // tests.
        QList<CaptureMediaEntry> chapters = m_recording;
        QString target = targetPath();
        QStringList expectedEntries;
        if (scenario == QLatin1String("relative")) {
            target = QStringLiteral("clip.mp4");
        } else if (scenario == QLatin1String("mov")) {
            target = targetPath(QStringLiteral("clip.mov"));
        } else if (scenario == QLatin1String("exists")) {
            // The file must survive the refusal, so its name is the one entry expected afterwards.
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            expectedEntries << QStringLiteral("clip.mp4");
        } else if (scenario == QLatin1String("none")) {
            chapters.clear();
        } else if (scenario == QLatin1String("folder")) {
            target = targetPath(QStringLiteral("missing/clip.mp4"));
        } else if (scenario == QLatin1String("nul")) {
            // Cut at the NUL the name would be "clip", without the suffix.
            target = targetPath(QStringLiteral("clip") + QChar(0) + QStringLiteral(".mp4"));
        } else if (scenario == QLatin1String("newline")) {
            // The file system itself would accept a newline in a name, so the refusal has to come
            // from the save's own check of the name.
            target = targetPath(QStringLiteral("clip\n.mp4"));
        } else if (scenario == QLatin1String("escape")) {
            // A terminal control sequence in front of an otherwise valid name. The hex escape ends
            // at the bracket, which is no hex digit.
            target = targetPath(QStringLiteral("\x1b[2Jclip.mp4"));
        } else if (scenario == QLatin1String("zero")) {
            // The second chapter is the empty one, which shows that the sizes of later chapters
            // are checked before the first one is requested.
            chapters[1].size = 0;
        } else if (scenario == QLatin1String("huge")) {
            // This size alone is one byte under the limit of 9'000'000'000'000. The second chapter
            // pushes the sum over it, so the check must add up the sizes.
            chapters[0].size = 8'999'999'999'999;
        } else if (scenario == QLatin1String("lowerFolder")) {
            // The case of the camera folder matters, unlike that of the file name, which passes in
            // lower case in the next test.
            chapters[0].folder = QStringLiteral("100gopro");
        } else if (scenario == QLatin1String("route")) {
            // The save reports its own code for a lost route; neither the code nor the text of
            // this error reaches the listener.
            m_enumerator->setRouteError(vexo::camera::CameraError::make(vexo::camera::CameraErrorCode(7), "gone"));
        } else if (scenario == QLatin1String("space")) {
            // The downloaded chapters and the joined file need room at the same time, hence twice
            // the total plus the reserve. Chapters of 4000 bytes in all would need 8000 + 67108864
            // = 67116864, and one byte less is refused.
            m_availableBytes = 2 * (chapters[0].size + chapters[1].size) + kReserve - 1;
        }
        auto download = makeDownload();
        // Attached before start(), so that a refusal reported from within start() would be counted
        // as well.
        QSignalSpy finished(download.get(), &RecordingDownload::finished);
        download->start(m_camera->endpoint(), chapters, target);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first(), (QList<QVariant>{QString(), code}));
        QVERIFY(!download->isActive());
        QCOMPARE(m_camera->requests().size(), 0);
        QCOMPARE(targetFolderEntries(), expectedEntries);
    }

    void sizeAndSpaceLimitsThatPass_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addRow("space for exactly two copies and the reserve") << "space";
        QTest::addRow("sizes adding up to the limit") << "sizes";
        QTest::addRow("lower-case file name") << "lowerName";
    }

    // These pass their check and go on to the transfer (here into a zero-byte body, so the save
    // ends later, for another reason).
    void sizeAndSpaceLimitsThatPass()
    {
        QFETCH(QString, scenario);
        QList<CaptureMediaEntry> chapters{plainFile(QStringLiteral("GH010007.MP4"), 4000)};
        if (scenario == QLatin1String("space")) {
            // Exactly the required 67116864 bytes; the comparison must let the equal case through.
            m_availableBytes = 2 * 4000 + kReserve;
        } else if (scenario == QLatin1String("sizes")) {
            // The second entry asks for the same file but claims 8'999'999'996'000 bytes, so the
            // sum is exactly 9'000'000'000'000. The camera holds just 4000 bytes, so the save
            // still fails later.
            chapters.append(chapters.first());
            chapters[1].size = 9'000'000'000'000 - 4000;
        } else {
            // Puts the lower-case file on the camera. The entry is then built by hand and replaces
            // the first chapter, so this is the one file requested.
            plainFile(QStringLiteral("gh010008.mp4"), 4000);
            chapters = {CaptureMediaEntry{QStringLiteral("100GOPRO"), QStringLiteral("gh010008.mp4"), 4000, {}}};
        }
        auto download = makeDownload();
        QSignalSpy finished(download.get(), &RecordingDownload::finished);
        download->start(m_camera->endpoint(), chapters, targetPath());
        QTRY_COMPARE(finished.count(), 1);
        const QString code = finished.first().at(1).toString();
        // The test does not fix the final error, it just rules out the three checks under test.
        // The request that follows proves that the save got past them.
        QVERIFY2(code != QLatin1String("insufficient_disk_space") && code != QLatin1String("invalid_media_size")
                     && code != QLatin1String("invalid_camera_path"),
                 qPrintable(code));
        QVERIFY(m_camera->requests().size() >= 1);
        QCOMPARE(targetFolderEntries(), QStringList());
    }

    // Too many bytes and too few give different codes: a surplus is a size failure, while a short
    // body and the HTTP failures count as an incomplete download.
    void transferFaults_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("code");
        QTest::addRow("bytes beyond the listed size") << "surplus" << "local_write_or_size_failed";
        QTest::addRow("short body") << "short" << "original_download_incomplete";
        QTest::addRow("not found") << "404" << "original_download_incomplete";
        QTest::addRow("redirect") << "redirect" << "original_download_incomplete";
        QTest::addRow("link goes silent") << "stall" << "save_timeout";
    }

    void transferFaults()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, code);
        FakeCameraFault fault;
        if (scenario == QLatin1String("surplus")) {
            fault.surplusBytes = 1000;
        } else if (scenario == QLatin1String("short")) {
            fault.shortBytes = 1000;
        } else if (scenario == QLatin1String("404")) {
            fault.httpStatus = 404;
            fault.body = "not here";
        } else if (scenario == QLatin1String("redirect")) {
            // Back to the very file, which the camera would then serve: a client that follows
            // redirects would complete the save.
            fault.remaining = 1;
            // Points at the address the request came in on. With one use of the fault, a second
            // request for the same path would get the real chapter.
            fault.redirectTo = QStringLiteral("http://%1:%2%3")
                                   .arg(m_camera->address().toString())
                                   .arg(m_camera->port())
                                   .arg(mediaPath(m_recording.at(1).name));
        } else if (scenario == QLatin1String("stall")) {
            // The camera sends 5000 bytes and then nothing. The limit is cut to 300 ms to keep the
            // wait short, and it is set before makeDownload() below picks it up.
            fault.stallAfterBytes = 5000;
            m_limits.chapterStallMs = 300;
        }
        // The second chapter fails; the first went through.
        m_camera->setFault(mediaPath(m_recording.at(1).name), fault);
        auto download = makeDownload();
        QSignalSpy finished(download.get(), &RecordingDownload::finished);
        QSignalSpy combining(download.get(), &RecordingDownload::combining);
        download->start(m_camera->endpoint(), m_recording, targetPath());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.first(), (QList<QVariant>{QString(), code}));
        // The join must not begin while a chapter is missing, even though the first one is
        // complete.
        QCOMPARE(combining.count(), 0);
        QCOMPARE(m_camera->requests().size(), 2); // a redirect is not followed
        QCOMPARE(targetFolderEntries(), QStringList());
        // Delivers whatever is still queued, so that a second report of the same failure would
        // show up in the count.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
    }

    // Cancelled while the chapters are being joined: the outcome comes only after the job
    // stopped, and a join that completes meanwhile is discarded.
    void cancelWhileJoining()
    {
        auto download = makeDownload();
        // The assembler is a child object of the download and exists from construction, so it can
        // be watched before the save starts.
        auto* assembler = download->findChild<vexo::media::libav::RecordingAssembler*>();
        QVERIFY(assembler != nullptr);
        // Starts as true so that the test also fails if the slot below never runs.
        bool jobRunningAtFinish = true;
        QSignalSpy finished(download.get(), &RecordingDownload::finished);
        // Samples the job at the moment finished is emitted. Asking after the wait would be too
        // late, since the job could have stopped in between.
        connect(download.get(), &RecordingDownload::finished, this,
                [&] { jobRunningAtFinish = assembler->isRunning(); });
        // The timer moves the cancel out of the signal and into the event loop, so it meets a join
        // already under way. Cancelling straight from the slot is covered by
        // listenerThatCancels().
        connect(download.get(), &RecordingDownload::combining, this,
                [&] { QTimer::singleShot(0, download.get(), [&] { download->cancel(); }); });
        download->start(m_camera->endpoint(), m_recording, targetPath());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.first(), (QList<QVariant>{QString(), QStringLiteral("save_cancelled")}));
        QVERIFY(!jobRunningAtFinish);
        QCOMPARE(targetFolderEntries(), QStringList());
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
    }

    void listenerThatCancels_data()
    {
        QTest::addColumn<QString>("signalName");
        QTest::addRow("first progress report") << "progress";
        QTest::addRow("progress during the transfer") << "laterProgress";
        QTest::addRow("combining") << "combining";
    }

    // A listener that cancels from its slot ends the save there; nothing goes on afterwards on
    // the removed staging folder.
    void listenerThatCancels()
    {
        QFETCH(QString, signalName);
        auto download = makeDownload();
        QSignalSpy finished(download.get(), &RecordingDownload::finished);
        if (signalName == QLatin1String("combining")) {
            connect(download.get(), &RecordingDownload::combining, this, [&] { download->cancel(); });
        } else {
            // The first report carries zero received bytes and comes before any request; the later
            // case waits for a report above zero. The flag is captured by value because it goes
            // out of scope before the slot runs.
            const bool later = signalName == QLatin1String("laterProgress");
            connect(download.get(), &RecordingDownload::progress, this, [&, later](qlonglong received) {
                if (!later || received > 0)
                    download->cancel();
            });
        }
        download->start(m_camera->endpoint(), m_recording, targetPath());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.first(), (QList<QVariant>{QString(), QStringLiteral("save_cancelled")}));
        QCOMPARE(targetFolderEntries(), QStringList());
        // The first report precedes the first request, so a cancel there must keep the save from
        // contacting the camera at all.
        if (signalName == QLatin1String("progress"))
            QCOMPARE(m_camera->requests().size(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!download->findChild<vexo::media::libav::RecordingAssembler*>()->isRunning());
    }

    void longTargetNamesSave_data()
    {
        QTest::addColumn<QString>("name");
        // File names are limited in bytes, not characters. A Cyrillic letter takes two bytes in
        // UTF-8, so such a name reaches the limit with about half the characters.
        for (const bool cyrillic : {false, true}) {
            for (const int bytes : vexo::test_support::longNameBytes) {
                QTest::addRow("%s name of %d bytes", cyrillic ? "Cyrillic" : "ASCII", bytes)
                    << vexo::test_support::nameOfBytes(bytes, cyrillic, QStringLiteral(".mp4"));
            }
        }
    }

    // Every name the file system accepts saves: the staging folder's name is of fixed length.
    void longTargetNamesSave()
    {
        QFETCH(QString, name);
        // Guards the test data: a component longer than 255 bytes would be refused by the file
        // system, and the failure would say nothing about the save.
        QCOMPARE(name.toUtf8().size() <= 255, true);
        auto download = makeDownload();
        QSignalSpy finished(download.get(), &RecordingDownload::finished);
        download->start(m_camera->endpoint(), m_recording, targetPath(name));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.first(), (QList<QVariant>{targetPath(name), QString()}));
        QCOMPARE(targetFolderEntries(), QStringList{name});
        QVERIFY(QFileInfo(targetPath(name)).size() > 0);
    }

    void secondStartWhileActiveIsIgnored()
    {
        auto download = makeDownload();
        QSignalSpy finished(download.get(), &RecordingDownload::finished);
        download->start(m_camera->endpoint(), m_recording, targetPath());
        // The relative path would be refused with choose_new_mp4_path if this call were processed.
        // The single successful report for the first target shows that it had no effect.
        download->start(m_camera->endpoint(), m_recording, QStringLiteral("relative.mp4"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.first(), (QList<QVariant>{targetPath(), QString()}));
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
    }

    // A save killed mid-way leaves its staging folder with a partial chapter; the next save into
    // that folder removes it, but never the folder of a save that still runs.
    void killedSaveLeftoversAreRemovedByTheNextSave()
    {
        FakeCameraFault stall;
        stall.stallAfterBytes = 5000;
        // The stall serves two requests, that of the running save and that of the child. The third
        // save then gets the first chapter in full and can complete.
        stall.remaining = 2;
        m_camera->setFault(mediaPath(m_recording.at(0).name), stall);
        // A save of this process that runs all along (its first chapter stalls).
        auto running = makeDownload();
        QSignalSpy runningFinished(running.get(), &RecordingDownload::finished);
        running->start(m_camera->endpoint(), m_recording, targetPath(QStringLiteral("running.mp4")));
        // The running save must have used up its stall and created its folder before the child
        // starts, otherwise the two could not be told apart.
        QTRY_COMPARE(m_camera->requests().size(), 1);
        const QStringList runningFolder = stagingFolders();
        QCOMPARE(runningFolder.size(), 1);

        // Another process saves into the same folder (it leaves the running save's folder alone)
        // and is killed while its first chapter comes in.
        QStringList arguments{QString::fromLatin1(kSaveChildOption), QString::number(m_camera->subnet()),
                              QString::number(m_camera->port()), targetPath(QStringLiteral("killed.mp4"))};
        for (const CaptureMediaEntry& entry : std::as_const(m_recording))
            arguments << entry.name << QString::number(entry.size);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        // A failed check returns from the test early, and the child would otherwise stall on.
        // After the regular kill below it has nothing left to do.
        const auto stopChild = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished();
        });
        // Gives the name of the one folder that is not the running save's, once its first chapter
        // file exists, and an empty string until then. The known folder is captured by value.
        const auto killedFolder = [this, runningFolder] {
            QStringList folders = stagingFolders();
            for (const QString& name : runningFolder)
                folders.removeAll(name);
            return folders.size() == 1
                           && QFileInfo::exists(m_target->filePath(folders.first() + QStringLiteral("/chapter0000.mp4")))
                       ? folders.first()
                       : QString();
        };
        // Both conditions matter: the file shows that the child's staging folder is in use, and
        // the second request shows that its transfer has begun.
        QTRY_VERIFY_WITH_TIMEOUT(!killedFolder().isEmpty() && m_camera->requests().size() == 2, 20000);
        child.kill();
        QVERIFY(child.waitForFinished());
        // A killed process cannot clean up, so its folder is still there next to that of the
        // running save.
        QCOMPARE(stagingFolders().size(), 2);

        auto next = makeDownload();
        QSignalSpy finished(next.get(), &RecordingDownload::finished);
        next->start(m_camera->endpoint(), m_recording, targetPath(QStringLiteral("next.mp4")));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.first().at(1).toString(), QString());
        // The folder of the killed save and that of the finished one are gone, and the one still
        // in use kept its name.
        QCOMPARE(stagingFolders(), runningFolder);
        QCOMPARE(runningFinished.count(), 0);
        running->cancel();
        // Checked without running the event loop: a cancel during the transfer reports from within
        // cancel().
        QCOMPARE(runningFinished.count(), 1);
        QCOMPARE(targetFolderEntries(), QStringList{QStringLiteral("next.mp4")});
    }

    // Another local user who may write the destination folder swaps the staging folder for a
    // link to a folder of their choice while the save runs, and plants a link that looks like
    // an abandoned staging folder: nothing is written or removed through either link.
    void stagingCannotBeRedirectedByPlantedLinks()
    {
        // Read, write and search for everyone, so the save has to work in a folder where others
        // may rename and create entries.
        QVERIFY(QFile::setPermissions(m_target->path(), QFileDevice::Permissions(0x7777)));
        QTemporaryDir victim;
        QVERIFY(victim.isValid());
        for (const QString& name : {QStringLiteral("keep.txt"), QStringLiteral("lock")}) {
            QFile file(victim.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("victim");
        }
        const QStringList victimEntries = QDir(victim.path()).entryList(QDir::Files | QDir::Hidden);
        // The name carries the staging prefix, so the removal of old leftovers comes across this
        // link and must not follow it.
        const QString planted = m_target->filePath(RecordingStaging::namePrefix + QStringLiteral("AAAAAA"));
        QVERIFY(QFile::link(victim.path(), planted));

        // The first chapter comes late, so the swap surely happens before any data is written.
        FakeCameraFault late;
        late.delayMs = 300;
        late.remaining = 1;
        m_camera->setFault(mediaPath(m_recording.at(0).name), late);

        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        const QByteArray folder = QFile::encodeName(m_target->path());
        const QByteArray victimPath = QFile::encodeName(victim.path());
        std::thread intruder([&] {
            while (!stop.load()) {
                const QStringList names = QDir(QFile::decodeName(folder))
                                              .entryList({RecordingStaging::namePrefix + QLatin1Char('*')},
                                                         QDir::AllEntries | QDir::Hidden | QDir::System);
                for (const QString& name : names) {
                    const QByteArray path = folder + '/' + QFile::encodeName(name);
                    struct stat state {};
                    // Skips links, both the planted one and those already swapped in, so that just
                    // real staging folders are replaced.
                    if (lstat(path.constData(), &state) != 0 || !S_ISDIR(state.st_mode))
                        continue;
                    // The new name lacks the staging prefix, so the next pass does not find the
                    // folder again, and the counter keeps the names apart: moved-0, then moved-1.
                    // The rename comes first because symlink fails while the path exists.
                    const QByteArray moved = folder + "/moved-" + QByteArray::number(swaps.load());
                    if (rename(path.constData(), moved.constData()) == 0
                        && symlink(victimPath.constData(), path.constData()) == 0)
                        ++swaps;
                }
                std::this_thread::yield();
            }
        });

        auto download = makeDownload();
        QSignalSpy finished(download.get(), &RecordingDownload::finished);
        download->start(m_camera->endpoint(), m_recording, targetPath());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        stop = true;
        intruder.join();

        // Without at least one swap the checks below would pass without having tested anything.
        QVERIFY(swaps.load() >= 1);
        // The save completes even though its folder was moved away, so its later steps cannot
        // depend on the folder's path.
        QCOMPARE(finished.first().at(1).toString(), QString());
        QVERIFY(!isLink(targetPath()));
        vexo::test_support::ProbedVideo probed;
        QString error;
        QVERIFY2(vexo::test_support::probeVideo(targetPath(), &probed, vexo::test_support::ProbeImages::Skip, &error),
                 qPrintable(error));
        QCOMPARE(probed.bestEffortTimestamps.size(), 24 + 30);
        // Nothing reached the other user's folder, nothing of it was removed.
        QCOMPARE(QDir(victim.path()).entryList(QDir::Files | QDir::Hidden), victimEntries);
        QVERIFY(isLink(planted));
    }

    void destructionMidTransferEmitsNothing()
    {
        FakeCameraFault fault;
        fault.stallAfterBytes = 5000;
        m_camera->setFault(mediaPath(m_recording.at(0).name), fault);
        auto download = makeDownload();
        QSignalSpy finished(download.get(), &RecordingDownload::finished);
        QSignalSpy progress(download.get(), &RecordingDownload::progress);
        download->start(m_camera->endpoint(), m_recording, targetPath());
        // The transfer must have begun, and the stall keeps it open, so the destructor meets a
        // save in progress.
        QTRY_VERIFY(m_camera->requests().size() == 1);
        // The destructor itself has to remove the staging folder, silently: the folder is checked
        // right after, with no event loop in between.
        download.reset();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(targetFolderEntries(), QStringList());
    }
};

int main(int argc, char** argv)
{
    // Decided before QtTest sees the arguments, which it would reject as unknown, and before the
    // application object below, since runSaveChild() creates its own and a process may have just
    // one.
    if (argc > 1 && qstrcmp(argv[1], kSaveChildOption) == 0)
        return runSaveChild(argc, argv);
    QCoreApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    // Declared after the application, so it is destroyed first.
    TestRecordingDownload test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_recording_download.moc"

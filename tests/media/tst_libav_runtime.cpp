// The FFmpeg runtime check and the pieces every FFmpeg user shares: version comparison with fake
// version words, the summary, error texts and the cancellation latch.

#include "media/cancellation_latch.h"
#include "media/internal/libav_ffmpeg.h"
#include "media/libav_runtime.h"
#include "media/libav_video_source.h"
#include "media/libav_video_source_factory.h"

#include <QTest>

#include <stdexcept>

using namespace vexo;
using vexo::media::libav::CancellationLatch;

// Lets the struct of version words travel through the QVariant columns of versionComparison.
Q_DECLARE_METATYPE(vexo::LibavVersionWords)

namespace {

// Packs a version the way FFmpeg's own version integers are laid out: 59.27.100 becomes 0x3B1B64.
// Minor and micro must stay below 256, or they spill into the field above.
unsigned word(unsigned major, unsigned minor, unsigned micro)
{
    return (major << 16) | (minor << 8) | micro;
}

// Keeps minor and micro, the low 16 bits, and replaces everything above them.
unsigned withMajor(unsigned versionWord, unsigned major)
{
    return (versionWord & 0xFFFFu) | (major << 16);
}

// The whole text is compared, program version and build number included, so a change to either in
// the checker's message fails the mismatch rows.
const QString kMismatch = QStringLiteral("The FFmpeg DLL versions do not match the headers used to build "
                                         "vexo-motion 0.3.37 build 74.");

} // namespace

class TestLibavRuntime : public QObject {
    Q_OBJECT

private slots:
    void loadedLibrariesMatchTheBuild()
    {
        // Starts with text in it, so the empty string below proves that success clears the
        // caller's message.
        QString error = QStringLiteral("left over");
        QVERIFY(LibavRuntime::checkVersions(&error));
        QVERIFY(error.isEmpty());
        QVERIFY(LibavRuntime::checkVersions(nullptr));
    }

    void versionComparison_data()
    {
        QTest::addColumn<LibavVersionWords>("loaded");
        QTest::addColumn<bool>("matches");
        // The rows derive from the headers of the current build, so they follow whichever FFmpeg
        // it uses; only the fields changed below differ.
        const LibavVersionWords built = LibavRuntime::headerVersions();
        LibavVersionWords sameMajors = built;
        // Puts the same major back and adds 3 to the lowest field, so a micro of 100 becomes 103.
        sameMajors.avcodec = withMajor(built.avcodec, (built.avcodec >> 16) & 0xFF) + 3; // micro differs
        // Clears minor and micro together and keeps the major.
        sameMajors.avutil = withMajor(built.avutil & 0xFFFF0000u, (built.avutil >> 16) & 0xFF);
        QTest::addRow("all majors as built") << built << true;
        QTest::addRow("minor and micro differences are fine") << sameMajors << true;
        LibavVersionWords swscale = built;
        // One library out of five is enough to refuse the set, here with a major one higher than
        // built.
        swscale.swscale = withMajor(built.swscale, ((built.swscale >> 16) & 0xFF) + 1);
        QTest::addRow("only libswscale differs") << swscale << false;
        LibavVersionWords avcodec = built;
        // The row expects a mismatch, so it holds as long as the headers have a major other than
        // 63.
        avcodec.avcodec = withMajor(built.avcodec, 63);
        QTest::addRow("libavcodec of another major") << avcodec << false;
        LibavVersionWords swresample = built;
        // A word of 0 has major 0, which no header matches.
        swresample.swresample = 0;
        QTest::addRow("libswresample missing") << swresample << false;
    }

    void versionComparison()
    {
        QFETCH(LibavVersionWords, loaded);
        QFETCH(bool, matches);
        QString error = QStringLiteral("stale");
        // Passing the loaded words in lets a mismatch be played through without another FFmpeg
        // being installed.
        QCOMPARE(LibavRuntime::checkVersions(loaded, &error), matches);
        QCOMPARE(error, matches ? QString() : kMismatch);
        QCOMPARE(LibavRuntime::checkVersions(loaded, nullptr), matches);
    }

    void versionSummary()
    {
        LibavVersionWords words;
        words.avformat = word(59, 27, 100);
        words.avcodec = word(59, 37, 100);
        words.avutil = word(57, 28, 100);
        words.swscale = word(6, 7, 100);
        words.swresample = word(4, 7, 100);
        QCOMPARE(LibavRuntime::versionSummary(words),
                 QStringLiteral("libavformat 59.27.100, libavcodec 59.37.100, libavutil 57.28.100, "
                                "libswscale 6.7.100, libswresample 4.7.100"));
        // The loaded libraries, not the headers: same majors here, and five entries.
        const QString loaded = LibavRuntime::versionSummary();
        QCOMPARE(loaded.split(QStringLiteral(", ")).size(), 5);
        // Only the major is pinned to the loaded library; minor and micro may differ between
        // machines.
        QVERIFY(loaded.startsWith(QStringLiteral("libavformat %1.").arg(LibavRuntime::loadedVersions().avformat >> 16)));
    }

    void backendAndErrorTexts()
    {
        QCOMPARE(media::libav::backendName(), QStringLiteral("libav"));
        QCOMPARE(media::libav::ffmpegErrorText(AVERROR_EOF), QStringLiteral("End of file"));
        // A code FFmpeg has no text for comes back as its plain number.
        QCOMPARE(media::libav::ffmpegErrorText(-123456789), QStringLiteral("-123456789"));
    }

    void latchQueries_data()
    {
        QTest::addColumn<int>("behaviour");   // 0 none, 1 false, 2 true, 3 throws
        QTest::addColumn<bool>("cancelled");
        QTest::addRow("no callback") << 0 << false;
        QTest::addRow("callback says go on") << 1 << false;
        QTest::addRow("callback says stop") << 2 << true;
        QTest::addRow("throwing callback counts as cancelled") << 3 << true;
    }

    void latchQueries()
    {
        QFETCH(int, behaviour);
        QFETCH(bool, cancelled);
        int calls = 0;
        project_data::CancellationCallback callback;
        // Behaviour 0 leaves the std::function empty: a latch without a callback must neither call
        // it nor report a cancellation.
        if (behaviour != 0) {
            callback = [&calls, behaviour]() -> bool {
                // Counted before the throw, so a throwing call is counted too.
                ++calls;
                if (behaviour == 3)
                    throw std::runtime_error("callback failed");
                return behaviour == 2;
            };
        }
        CancellationLatch latch(callback);
        QVERIFY(!latch.isSet());
        QCOMPARE(latch.query(), cancelled);
        QCOMPARE(latch.isSet(), cancelled);
        // A latched answer sticks without asking again, until the next operation starts.
        QCOMPARE(latch.query(), cancelled);
        // Two queries were made. An answer of "go on" is not kept, so the callback was asked
        // twice; "stop" or an exception is latched at the first, so it was asked once.
        QCOMPARE(calls, behaviour == 0 ? 0 : (cancelled ? 1 : 2));
        QCOMPARE(media::libav::interruptCallback(&latch), cancelled ? 1 : 0);
        latch.reset();
        QVERIFY(!latch.isSet());
    }

    void factoryThreadLimit_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("stored");
        QTest::addRow("negative means library default") << -3 << 0;
        QTest::addRow("zero means library default") << 0 << 0;
        QTest::addRow("one kept") << 1 << 1;
        QTest::addRow("two kept") << 2 << 2;
    }

    void factoryThreadLimit()
    {
        QFETCH(int, requested);
        QFETCH(int, stored);
        bool asked = false;
        // The flag shows that neither creating the source nor the state queries below call the
        // callback.
        auto source = media::libav::createVideoSource([&asked] { asked = true; return false; }, requested);
        QVERIFY(source);
        // The stored limit is read through the concrete class, so the factory's result is cast
        // down to it.
        auto* libavSource = dynamic_cast<media::libav::LibavVideoSource*>(source.get());
        QVERIFY(libavSource != nullptr);
        QCOMPARE(libavSource->decoderThreadLimit(), stored);
        QVERIFY(!source->isOpen());
        QVERIFY(!source->isCancelled());
        QVERIFY(!asked);
    }

    void interruptWithoutOwner()
    {
        // Without a latch FFmpeg must be told to carry on, which is what 0 means to it; any other
        // value breaks off the blocking call.
        QCOMPARE(media::libav::interruptCallback(nullptr), 0);
        CancellationLatch latch([] { return true; });
        const AVIOInterruptCB record = media::libav::interruptCallbackFor(&latch);
        // The record holds the latch's bare address, so the latch must outlive every FFmpeg
        // context that uses the record.
        QCOMPARE(record.opaque, static_cast<void*>(&latch));
        QCOMPARE(record.callback(record.opaque), 1);
    }
};

QTEST_GUILESS_MAIN(TestLibavRuntime)
#include "tst_libav_runtime.moc"

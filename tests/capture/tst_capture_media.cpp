/*
 * Checks how a camera's media list becomes a map of MP4 files, and how the chapters of a new
 * recording are found by comparing such maps. Small builders put the JSON answers together,
 * parsed() turns them into maps, and resolveNewMedia() compares the map from before the recording
 * with the current one. Its result carries a signature that the caller must hand back at the next
 * poll, since chapters are accepted once two polls in a row agree. The tests work on local values
 * and one constant baseline, so they can run in any order.
 */
#include "capture/capture_media.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using vexo::camera::gopro::CaptureMediaEntry;
using vexo::camera::gopro::CaptureMediaMap;
using vexo::camera::gopro::NewMediaResolution;
using vexo::camera::gopro::isCameraFileName;
using vexo::camera::gopro::isCameraFolderName;
using vexo::camera::gopro::parseMediaList;
using vexo::camera::gopro::resolveNewMedia;
using Outcome = NewMediaResolution::Outcome;

namespace {

// Entries built with the default times have the same fingerprint, so a test changes the times just
// where it wants a changed file. The size is a QJsonValue so that rows can pass text, a number, a
// bool or nothing at all.
QJsonObject file(const QString& name, const QJsonValue& size, const QString& created = QStringLiteral("1700000000"),
                 const QString& modified = QStringLiteral("1700000015"))
{
    QJsonObject object{{QStringLiteral("n"), name}, {QStringLiteral("cre"), created}, {QStringLiteral("mod"), modified}};
    // An undefined size leaves "s" out of the entry, which is how a row describes a file without a
    // size.
    if (!size.isUndefined())
        object.insert(QStringLiteral("s"), size);
    return object;
}

QJsonObject folder(const QString& name, const QJsonArray& files)
{
    return QJsonObject{{QStringLiteral("d"), name}, {QStringLiteral("fs"), files}};
}

QJsonObject listOf(const QJsonArray& folders)
{
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("media"), folders}};
}

// For answers that have to parse. QVERIFY cannot be used in a function that returns a value,
// because it leaves with a plain return; qFatal() ends the whole test program instead.
CaptureMediaMap parsed(const QJsonObject& answer)
{
    CaptureMediaMap map;
    if (!parseMediaList(answer, &map))
        qFatal("media list did not parse");
    return map;
}

// A card with one earlier recording in 100GOPRO.
const QJsonArray kBaselineFiles{file(QStringLiteral("GX010041.MP4"), QStringLiteral("1048576"))};

// The baseline file plus the given ones, all in 100GOPRO. With an empty array this is the card as
// it was before the recording.
QJsonObject cardWith(const QJsonArray& newFiles)
{
    // A copy; appending to it does not change the shared constant.
    QJsonArray files = kBaselineFiles;
    for (const QJsonValue value : newFiles)
        files.append(value);
    return listOf({folder(QStringLiteral("100GOPRO"), files)});
}

} // namespace

class TestCaptureMedia : public QObject {
    Q_OBJECT

private slots:
    void parsingKeepsOnlyCameraMp4Files_data();
    void parsingKeepsOnlyCameraMp4Files();
    void unusableListsLeaveTheMapAlone_data();
    void unusableListsLeaveTheMapAlone();
    void fingerprintCoversCreationAndModification();
    void newMediaResolution_data();
    void newMediaResolution();
    void chaptersAcceptedOnlyOnTheSecondIdenticalPoll();
    void saveRecheckNeedsEveryChapterUnchanged();
    void cameraNamesMatchWhole_data();
    void cameraNamesMatchWhole();
};

// Each row gives an answer, then the keys expected in the map and the sizes in the same order.
// Rejected entries are left out without making the whole list unusable.
void TestCaptureMedia::parsingKeepsOnlyCameraMp4Files_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<qint64>>("sizes");

    QTest::addRow("camera folder and file")
        << listOf({folder(QStringLiteral("100GOPRO"), {file(QStringLiteral("GX010042.MP4"), QStringLiteral("4096"))})})
        << QStringList{QStringLiteral("100GOPRO/GX010042.MP4")} << QList<qint64>{4096};
    // Case matters for the folder but not for the file name, and the key keeps the spelling the
    // camera sent.
    QTest::addRow("lower-case folder ignored, lower-case file accepted")
        << listOf({folder(QStringLiteral("100gopro"), {file(QStringLiteral("GX010042.MP4"), QStringLiteral("1"))}),
                   folder(QStringLiteral("101GOPRO"), {file(QStringLiteral("gh010042.mp4"), QStringLiteral("7"))})})
        << QStringList{QStringLiteral("101GOPRO/gh010042.mp4")} << QList<qint64>{7};
    // Each name breaks one rule: four digits before GOPRO instead of three, an ending other than
    // MP4, the prefix GP instead of GH or GX, and five or seven digits where six are needed.
    QTest::addRow("other folders and names")
        << listOf({folder(QStringLiteral("MISC"), {file(QStringLiteral("GX010042.MP4"), QStringLiteral("1"))}),
                   folder(QStringLiteral("1000GOPRO"), {file(QStringLiteral("GX010042.MP4"), QStringLiteral("1"))}),
                   folder(QStringLiteral("100GOPRO"),
                          {file(QStringLiteral("GX010042.LRV"), QStringLiteral("1")),
                           file(QStringLiteral("GX010042.THM"), QStringLiteral("1")),
                           file(QStringLiteral("GOPR0042.JPG"), QStringLiteral("1")),
                           file(QStringLiteral("GP010042.MP4"), QStringLiteral("1")),
                           file(QStringLiteral("GX01042.MP4"), QStringLiteral("1")),
                           file(QStringLiteral("GX0100421.MP4"), QStringLiteral("1"))})})
        << QStringList{} << QList<qint64>{};
    // A size may be text or a number, but must be whole and above zero. Files 4 and 7 pass; the
    // last one is 2^32 and would be lost in 32 bits.
    QTest::addRow("sizes: zero, text, missing, number, fraction")
        << listOf({folder(QStringLiteral("100GOPRO"),
                          {file(QStringLiteral("GX010001.MP4"), QStringLiteral("0")),
                           file(QStringLiteral("GX010002.MP4"), QStringLiteral("12a")),
                           file(QStringLiteral("GX010003.MP4"), QJsonValue(QJsonValue::Undefined)),
                           file(QStringLiteral("GX010004.MP4"), 2048),
                           file(QStringLiteral("GX010005.MP4"), 2048.5),
                           file(QStringLiteral("GX010006.MP4"), true),
                           file(QStringLiteral("GX010007.MP4"), QStringLiteral("4294967296"))})})
        << QStringList{QStringLiteral("100GOPRO/GX010004.MP4"), QStringLiteral("100GOPRO/GX010007.MP4")}
        << QList<qint64>{2048, 4294967296LL};
    QTest::addRow("duplicate key: the first wins")
        << listOf({folder(QStringLiteral("100GOPRO"), {file(QStringLiteral("GX010042.MP4"), QStringLiteral("10"))}),
                   folder(QStringLiteral("100GOPRO"), {file(QStringLiteral("GX010042.MP4"), QStringLiteral("20"))})})
        << QStringList{QStringLiteral("100GOPRO/GX010042.MP4")} << QList<qint64>{10};
    // A camera folder with no "fs" array is skipped, and the list still counts as usable.
    QTest::addRow("folder without file array") << listOf({QJsonObject{{QStringLiteral("d"), QStringLiteral("100GOPRO")}}})
                                               << QStringList{} << QList<qint64>{};
    QTest::addRow("empty card") << listOf({}) << QStringList{} << QList<qint64>{};
}

void TestCaptureMedia::parsingKeepsOnlyCameraMp4Files()
{
    QFETCH(QJsonObject, answer);
    QFETCH(QStringList, keys);
    QFETCH(QList<qint64>, sizes);
    CaptureMediaMap map;
    // This entry is in no answer. It must be gone afterwards, as parsing replaces the map and does
    // not add to it.
    map.insert(QStringLiteral("stale/GX019999.MP4"), CaptureMediaEntry{});
    QVERIFY(parseMediaList(answer, &map));
    // keys() comes in ascending order, so the expected keys are listed that way and not in the
    // order of the answer.
    QCOMPARE(map.keys(), keys);
    QList<qint64> parsedSizes;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        parsedSizes.append(it->size);
        QCOMPARE(it.key(), it->folder + QLatin1Char('/') + it->name);
        // 64 hex digits, the length of a SHA-256 digest.
        QCOMPARE(it->fingerprint.size(), 64);
    }
    QCOMPARE(parsedSizes, sizes);
}

void TestCaptureMedia::unusableListsLeaveTheMapAlone_data()
{
    // Two kinds of unusable list differ in what they do to the map: without a "media" array the
    // old entry stays (1), while too many entries leave the map empty (0).
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<int>("entriesAfter");
    QTest::addColumn<int>("fileEntries");
    QTest::addRow("no media member") << QJsonObject{{QStringLiteral("id"), QStringLiteral("1")}} << false << 1 << 0;
    QTest::addRow("media is an object") << QJsonObject{{QStringLiteral("media"), QJsonObject{}}} << false << 1 << 0;
    // The name "x" is no camera file name, so these entries count towards the limit but would not
    // enter the map. That is why even the usable rows expect 0 entries afterwards.
    QJsonArray many;
    for (int i = 0; i < 100'001; ++i)
        many.append(QJsonObject{{QStringLiteral("n"), QStringLiteral("x")}});
    QTest::addRow("100 001 file entries") << listOf({folder(QStringLiteral("100GOPRO"), many)}) << false << 0 << 100'001;
    const QJsonArray five{QJsonObject{}, QJsonObject{}, QJsonObject{}, QJsonObject{}, QJsonObject{}};
    // Beyond the limit the entries are still counted, so that the caller can say how many.
    QTest::addRow("100 001 entries and five more in another folder")
        << listOf({folder(QStringLiteral("100GOPRO"), many), folder(QStringLiteral("101GOPRO"), five)}) << false << 0
        << 100'006;
    // Exactly 100 000 entries remain, which shows that the limit itself is still allowed. The rows
    // added above hold their own copies and keep 100 001.
    many.removeLast();
    QTest::addRow("100 000 entries are still usable") << listOf({folder(QStringLiteral("100GOPRO"), many)}) << true << 0
                                                      << 100'000;
    // The five entries in the lower-case folder would make 100 005 and break the limit if they
    // counted. A camera folder without a file array adds nothing either.
    QTest::addRow("entries of other folders do not count")
        << listOf({folder(QStringLiteral("100GOPRO"), many), folder(QStringLiteral("100gopro"), five),
                   QJsonObject{{QStringLiteral("d"), QStringLiteral("101GOPRO")}}})
        << true << 0 << 100'000;
}

void TestCaptureMedia::unusableListsLeaveTheMapAlone()
{
    QFETCH(QJsonObject, answer);
    QFETCH(bool, usable);
    QFETCH(int, entriesAfter);
    QFETCH(int, fileEntries);
    CaptureMediaMap map;
    // One entry from an earlier list, so that a map left alone (size 1) can be told from one that
    // was emptied (size 0).
    map.insert(QStringLiteral("100GOPRO/GX010001.MP4"), CaptureMediaEntry{QStringLiteral("100GOPRO"), QStringLiteral("GX010001.MP4"), 5, {}});
    QCOMPARE(parseMediaList(answer, &map), usable);
    QCOMPARE(map.size(), entriesAfter);
    // Counts from the answer itself, apart from parsing, so the number is there even when the list
    // was refused.
    QCOMPARE(vexo::camera::gopro::mediaListEntries(answer), fileEntries);
}

void TestCaptureMedia::fingerprintCoversCreationAndModification()
{
    const QJsonObject plain = file(QStringLiteral("GX010042.MP4"), QStringLiteral("10"), QStringLiteral("100"), QStringLiteral("200"));
    // Adds an unrelated member and changes the size. The fingerprint must stay the same, so a
    // change of size has to be detected by comparing the size itself.
    QJsonObject extra = plain;
    extra.insert(QStringLiteral("glrv"), QStringLiteral("123"));
    extra.insert(QStringLiteral("s"), QStringLiteral("999"));
    const QString fingerprint = vexo::camera::gopro::captureMediaFingerprint(plain);
    // Only "cre" and "mod", compact, in key order.
    QCOMPARE(fingerprint, QString::fromLatin1(QCryptographicHash::hash(QByteArrayLiteral("{\"cre\":\"100\",\"mod\":\"200\"}"),
                                                                    QCryptographicHash::Sha256).toHex()));
    QCOMPARE(vexo::camera::gopro::captureMediaFingerprint(extra), fingerprint);
    // One step in the modification time, 200 to 201, is enough for a new fingerprint.
    QVERIFY(vexo::camera::gopro::captureMediaFingerprint(
                file(QStringLiteral("GX010042.MP4"), QStringLiteral("10"), QStringLiteral("100"), QStringLiteral("201")))
            != fingerprint);
    // A missing time is left out of the hashed text, not written as null or as an empty string.
    QJsonObject missingModified = plain;
    missingModified.remove(QStringLiteral("mod"));
    QCOMPARE(vexo::camera::gopro::captureMediaFingerprint(missingModified),
             QString::fromLatin1(QCryptographicHash::hash(QByteArrayLiteral("{\"cre\":\"100\"}"), QCryptographicHash::Sha256).toHex()));
}

// In the names here the two digits after the prefix are the chapter and the last four the file
// number: GH020042 is chapter 2 of 0042. The rows give the outcome of the second poll; the test
// derives that of the first.
void TestCaptureMedia::newMediaResolution_data()
{
    QTest::addColumn<QJsonObject>("baseline");
    QTest::addColumn<QJsonObject>("current");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("names");

    const QJsonObject baseline = cardWith({});
    const auto accepted = int(Outcome::Accepted);
    const auto waiting = int(Outcome::Waiting);
    // The answer lists chapter 2 before chapter 1, while the result has to be in chapter order.
    QTest::addRow("two chapters in order")
        << baseline << cardWith({file(QStringLiteral("GH020042.MP4"), QStringLiteral("20")), file(QStringLiteral("GH010042.MP4"), QStringLiteral("10"))})
        << accepted << QStringList{QStringLiteral("GH010042.MP4"), QStringLiteral("GH020042.MP4")};
    QTest::addRow("one chapter") << baseline << cardWith({file(QStringLiteral("GX010042.MP4"), QStringLiteral("10"))}) << accepted
                                 << QStringList{QStringLiteral("GX010042.MP4")};
    // Chapters 1 and 3 leave a gap. This is a reason to wait and not an error, since the list may
    // still gain chapter 2.
    QTest::addRow("chapter 2 missing") << baseline
                                       << cardWith({file(QStringLiteral("GH010042.MP4"), QStringLiteral("10")), file(QStringLiteral("GH030042.MP4"), QStringLiteral("30"))})
                                       << waiting << QStringList{};
    QTest::addRow("nothing new") << baseline << baseline << waiting << QStringList{};
    // File numbers 0042 and 0043 cannot belong to one recording, and nothing tells which of them
    // is the right one.
    QTest::addRow("two file numbers") << baseline
                                      << cardWith({file(QStringLiteral("GH010042.MP4"), QStringLiteral("10")), file(QStringLiteral("GH010043.MP4"), QStringLiteral("10"))})
                                      << int(Outcome::Ambiguous) << QStringList{};
    // Same chapter and number, but GH and GX: the prefix belongs to the identity of a recording
    // too.
    QTest::addRow("two prefixes") << baseline
                                  << cardWith({file(QStringLiteral("GH010042.MP4"), QStringLiteral("10")), file(QStringLiteral("GX010042.MP4"), QStringLiteral("10"))})
                                  << int(Outcome::Ambiguous) << QStringList{};
    // Chapters 1 and 2 of the same number would fit together, but chapters are taken from a single
    // folder only.
    QTest::addRow("two folders")
        << baseline
        << listOf({folder(QStringLiteral("100GOPRO"), QJsonArray(kBaselineFiles) << file(QStringLiteral("GX010042.MP4"), QStringLiteral("10"))),
                   folder(QStringLiteral("101GOPRO"), {file(QStringLiteral("GX020042.MP4"), QStringLiteral("10"))})})
        << int(Outcome::Ambiguous) << QStringList{};
    // The new file alone would be a complete recording. The missing baseline file outweighs it:
    // this may be another card, so nothing on it can be claimed as new.
    QTest::addRow("baseline file gone") << baseline
                                        << listOf({folder(QStringLiteral("100GOPRO"), {file(QStringLiteral("GX010042.MP4"), QStringLiteral("10"))})})
                                        << int(Outcome::CardChanged) << QStringList{};
    // One byte more, 1048576 to 1048577, on a file that was there before the recording.
    QTest::addRow("baseline file resized")
        << baseline
        << listOf({folder(QStringLiteral("100GOPRO"), {file(QStringLiteral("GX010041.MP4"), QStringLiteral("1048577")), file(QStringLiteral("GX010042.MP4"), QStringLiteral("10"))})})
        << int(Outcome::CardChanged) << QStringList{};
    // Same name and size as before; only the modification time differs, so this change is visible
    // through the fingerprint alone.
    QTest::addRow("baseline file touched")
        << baseline
        << listOf({folder(QStringLiteral("100GOPRO"),
                          {file(QStringLiteral("GX010041.MP4"), QStringLiteral("1048576"), QStringLiteral("1700000000"), QStringLiteral("1700009999")),
                           file(QStringLiteral("GX010042.MP4"), QStringLiteral("10"))})})
        << int(Outcome::CardChanged) << QStringList{};
}

void TestCaptureMedia::newMediaResolution()
{
    QFETCH(QJsonObject, baseline);
    QFETCH(QJsonObject, current);
    QFETCH(int, outcome);
    QFETCH(QStringList, names);
    // Both maps stay the same for the two polls, so the signature is the only thing that differs
    // between the calls.
    const CaptureMediaMap before = parsed(baseline);
    const CaptureMediaMap after = parsed(current);
    // First poll: a complete set is only remembered.
    const NewMediaResolution first = resolveNewMedia(before, after, QString());
    // Only acceptance needs the second poll. Ambiguous and CardChanged are reported at once, and
    // repeating the same poll does not change them.
    const int firstOutcome = outcome == int(Outcome::Accepted) ? int(Outcome::Waiting) : outcome;
    QCOMPARE(int(first.outcome), firstOutcome);
    // Second identical poll.
    const NewMediaResolution second = resolveNewMedia(before, after, first.signature);
    QCOMPARE(int(second.outcome), outcome);
    QStringList chapterNames;
    // For outcomes other than Accepted the rows expect no names, so the chapters must stay empty
    // until they can be used.
    for (const CaptureMediaEntry& entry : second.chapters)
        chapterNames.append(entry.name);
    QCOMPARE(chapterNames, names);
}

// Follows one file over three polls: size 10, then 4096, then 4096 again. Only the third agrees
// with the poll before it.
void TestCaptureMedia::chaptersAcceptedOnlyOnTheSecondIdenticalPoll()
{
    const CaptureMediaMap before = parsed(cardWith({}));
    const CaptureMediaMap growing = parsed(cardWith({file(QStringLiteral("GX010042.MP4"), QStringLiteral("10"))}));
    const CaptureMediaMap grown = parsed(cardWith({file(QStringLiteral("GX010042.MP4"), QStringLiteral("4096"))}));
    // The empty signature stands for no earlier poll, so even a complete set has to wait.
    const NewMediaResolution first = resolveNewMedia(before, growing, QString());
    QCOMPARE(first.outcome, Outcome::Waiting);
    QVERIFY(!first.signature.isEmpty());
    // The file still grew between the polls: a new signature, still waiting.
    const NewMediaResolution second = resolveNewMedia(before, grown, first.signature);
    QCOMPARE(second.outcome, Outcome::Waiting);
    QVERIFY(second.signature != first.signature);
    // Hands in the second signature, not the first. A caller that kept the oldest one would wait
    // for ever once the file had grown.
    const NewMediaResolution third = resolveNewMedia(before, grown, second.signature);
    QCOMPARE(third.outcome, Outcome::Accepted);
    QCOMPARE(third.chapters.size(), 1);
    QCOMPARE(third.chapters.first().size, 4096);
    // The signature joins folder, name, size and fingerprint of a chapter and closes it with a
    // bar. The "44096" in the middle is the 4 of MP4 followed by the size 4096.
    QCOMPARE(third.signature, QStringLiteral("100GOPROGX010042.MP44096") + third.chapters.first().fingerprint + QLatin1Char('|'));
}

// Compares the chapters noted after a recording with a newer list. Each changed card below alters
// just one chapter, which must be enough to fail the whole set.
void TestCaptureMedia::saveRecheckNeedsEveryChapterUnchanged()
{
    const CaptureMediaMap card = parsed(cardWith({file(QStringLiteral("GH010042.MP4"), QStringLiteral("10")), file(QStringLiteral("GH020042.MP4"), QStringLiteral("20"))}));
    // value() returns an empty entry for an unknown key, so a mistyped key here would make the
    // first check fail.
    const QList<CaptureMediaEntry> recorded{card.value(QStringLiteral("100GOPRO/GH010042.MP4")), card.value(QStringLiteral("100GOPRO/GH020042.MP4"))};
    QVERIFY(vexo::camera::gopro::recordedMediaUnchanged(recorded, card));
    // The second chapter is one byte larger, 21 instead of 20.
    const CaptureMediaMap resized = parsed(cardWith({file(QStringLiteral("GH010042.MP4"), QStringLiteral("10")), file(QStringLiteral("GH020042.MP4"), QStringLiteral("21"))}));
    QVERIFY(!vexo::camera::gopro::recordedMediaUnchanged(recorded, resized));
    // The first chapter keeps its size and gets other times, so only the fingerprint can show the
    // change.
    const CaptureMediaMap touched = parsed(cardWith({file(QStringLiteral("GH010042.MP4"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("2")), file(QStringLiteral("GH020042.MP4"), QStringLiteral("20"))}));
    QVERIFY(!vexo::camera::gopro::recordedMediaUnchanged(recorded, touched));
    const CaptureMediaMap gone = parsed(cardWith({file(QStringLiteral("GH010042.MP4"), QStringLiteral("10"))}));
    QVERIFY(!vexo::camera::gopro::recordedMediaUnchanged(recorded, gone));
}

// The name rules take the whole text: nothing before, nothing after, not even a line break
// (which "$" lets through).
void TestCaptureMedia::cameraNamesMatchWhole_data()
{
    // In the refused rows one of the two names is wrong and the other is right, so each refusal
    // can be put down to one rule.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("camera names") << "100GOPRO" << "GX010001.MP4" << true;
    QTest::addRow("lower-case file") << "100GOPRO" << "gh010001.mp4" << true;
    QTest::addRow("folder with a trailing line break") << "100GOPRO\n" << "GX010001.MP4" << false;
    QTest::addRow("file with a trailing line break") << "100GOPRO" << "GX010001.MP4\n" << false;
    QTest::addRow("file with a leading line break") << "100GOPRO" << "\nGX010001.MP4" << false;
    // The valid name is still inside the text here and in the next row, so a pattern that merely
    // searches would accept both.
    QTest::addRow("file with a path") << "100GOPRO" << "../GX010001.MP4" << false;
    QTest::addRow("folder with a path") << "100GOPRO/.." << "GX010001.MP4" << false;
}

void TestCaptureMedia::cameraNamesMatchWhole()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(bool, accepted);
    QCOMPARE(isCameraFolderName(folder) && isCameraFileName(file), accepted);
    // The media list reader applies the same rules.
    const QJsonObject entry{{QStringLiteral("n"), file}, {QStringLiteral("s"), QStringLiteral("10")}};
    const QJsonObject answer{{QStringLiteral("media"),
                              QJsonArray{QJsonObject{{QStringLiteral("d"), folder}, {QStringLiteral("fs"), QJsonArray{entry}}}}}};
    CaptureMediaMap map;
    // A refused name does not make the list unusable: parsing succeeds and the map is simply
    // empty.
    QVERIFY(parseMediaList(answer, &map));
    QCOMPARE(map.size(), accepted ? 1 : 0);
}

// Runs with a QCoreApplication, so no display is needed. The include below is required because a
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCaptureMedia)

#include "tst_capture_media.moc"

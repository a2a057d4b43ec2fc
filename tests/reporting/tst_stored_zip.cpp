// The stored ZIP container of the DOCX package: byte layout, refusals, and acceptance by
// independent readers.

#include "reporting/stored_zip.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace vexo::reporting;

namespace {

// ZIP numbers are little-endian. Nothing checks the range here: `at + 2` must not exceed the size
// of the array, and for u32() `at + 4`.
quint16 u16(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Returns whatever reached the buffer, also when the writer reports failure, so a test can measure
// the part written before a stop. Without `ok` the caller gets no sign of that failure.
QByteArray archive(const QList<ZipEntry>& entries, bool* ok = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const bool written = AnalysisReport::writeStoredZip(&buffer, entries);
    if (ok != nullptr)
        *ok = written;
    return buffer.data();
}

// Accepts the first `capacity` bytes, then reports every write as failed.
class FailingDevice : public QIODevice {
public:
    // Opens itself, so the writer receives a writable device at position 0 and its refusal comes
    // from a failed write, not from the state of the device.
    explicit FailingDevice(qint64 capacity) : m_capacity(capacity) { open(WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write that would cross the limit is refused as a whole and not counted: with a capacity of
    // 40 and 33 bytes taken, a write of 1000 returns -1 and m_written stays 33.
    qint64 writeData(const char*, qint64 length) override
    {
        if (m_written + length > m_capacity)
            return -1;
        m_written += length;
        return length;
    }

private:
    qint64 m_capacity;
    qint64 m_written = 0;
};

// The decimal indexes serve as names, so they are distinct and not empty; an empty name would stop
// the writer for a reason other than the count.
QList<ZipEntry> manyEntries(int count)
{
    QList<ZipEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i)
        entries.append({QString::number(i), QByteArray()});
    return entries;
}

} // namespace

// Qt Test runs the private slots as tests; a slot with the suffix `_data` supplies the rows that
// its namesake reads with QFETCH. A failed QCOMPARE or QVERIFY leaves the slot, so a size check at
// the top also guards the reads at fixed offsets below it.
class TestStoredZip : public QObject {
    Q_OBJECT

private slots:
    void emptyArchiveIsTheEndRecord()
    {
        bool ok = false;
        const QByteArray bytes = archive({}, &ok);
        QVERIFY(ok);
        // The end record takes 22 bytes when its comment is empty. With no entries nothing
        // precedes it, so its signature stands at offset 0.
        QCOMPARE(bytes.size(), 22);
        QCOMPARE(u32(bytes, 0), 0x06054B50u);
        QCOMPARE(u16(bytes, 8), quint16(0));
        QCOMPARE(u16(bytes, 10), quint16(0));
        QCOMPARE(u32(bytes, 12), 0u);
        QCOMPARE(u32(bytes, 16), 0u);
        QCOMPARE(u16(bytes, 20), quint16(0));
    }

    void oneEntryLayout()
    {
        bool ok = false;
        const QByteArray bytes = archive({{QStringLiteral("a"), QByteArray("abc")}}, &ok);
        QVERIFY(ok);
        // Local header, name and data take 30 + 1 + 3 = 34 bytes, the directory 46 + 1 = 47 and
        // the end record 22, together 103.
        QCOMPARE(bytes.size(), 103);

        // Local header, name, data.
        QCOMPARE(u32(bytes, 0), 0x04034B50u);
        QCOMPARE(u16(bytes, 4), quint16(20));
        // Bit 11 of the flags marks the name as UTF-8; the method 0 that follows means stored.
        QCOMPARE(u16(bytes, 6), quint16(0x0800));
        QCOMPARE(u16(bytes, 8), quint16(0));
        QCOMPARE(u16(bytes, 10), quint16(0));
        // A DOS date keeps the day in bits 0 to 4, the month in bits 5 to 8 and the years since
        // 1980 above them, so 0x0021 is 1 January 1980.
        QCOMPARE(u16(bytes, 12), quint16(0x0021));
        QCOMPARE(u32(bytes, 14), 0x352441C2u);
        QCOMPARE(u32(bytes, 18), 3u);
        QCOMPARE(u32(bytes, 22), 3u);
        QCOMPARE(u16(bytes, 26), quint16(1));
        QCOMPARE(u16(bytes, 28), quint16(0));
        QCOMPARE(bytes.mid(30, 4), QByteArray("aabc"));

        // Central directory at 34.
        const qsizetype d = 34;
        QCOMPARE(u32(bytes, d), 0x02014B50u);
        QCOMPARE(u16(bytes, d + 4), quint16(20));
        QCOMPARE(u16(bytes, d + 6), quint16(20));
        // From here to the name length the fields sit two bytes further on than in the local
        // header, because the directory puts "version made by" before "version needed": the CRC
        // moves from 14 to 16.
        QCOMPARE(u16(bytes, d + 8), quint16(0x0800));
        QCOMPARE(u16(bytes, d + 10), quint16(0));
        QCOMPARE(u16(bytes, d + 12), quint16(0));
        QCOMPARE(u16(bytes, d + 14), quint16(0x0021));
        QCOMPARE(u32(bytes, d + 16), 0x352441C2u);
        QCOMPARE(u32(bytes, d + 20), 3u);
        QCOMPARE(u32(bytes, d + 24), 3u);
        QCOMPARE(u16(bytes, d + 28), quint16(1));
        // Extra length, comment length, disk number, internal attributes and both halves of the
        // external attributes.
        for (int at = 30; at < 42; at += 2)
            QCOMPARE(u16(bytes, d + at), quint16(0));
        QCOMPARE(u32(bytes, d + 38), 0u);
        QCOMPARE(u32(bytes, d + 42), 0u);
        QCOMPARE(bytes.mid(d + 46, 1), QByteArray("a"));

        // End record at 81.
        const qsizetype e = 81;
        QCOMPARE(u32(bytes, e), 0x06054B50u);
        QCOMPARE(u16(bytes, e + 4), quint16(0));
        QCOMPARE(u16(bytes, e + 6), quint16(0));
        QCOMPARE(u16(bytes, e + 8), quint16(1));
        QCOMPARE(u16(bytes, e + 10), quint16(1));
        // Size and start of the directory: 46 + 1 bytes, beginning where the data ends.
        QCOMPARE(u32(bytes, e + 12), 47u);
        QCOMPARE(u32(bytes, e + 16), 34u);
        QCOMPARE(u16(bytes, e + 20), quint16(0));
    }

    void crcAndOffsets_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint32>("crc");
        QTest::addRow("empty member") << QByteArray() << 0u;
        QTest::addRow("one byte") << QByteArray("a") << 0xE8B7BE43u;
        QTest::addRow("check string") << QByteArray("123456789") << 0xCBF43926u;
        // Includes the bytes from 128 up, which are negative where char is signed and would spoil
        // the CRC if they were widened with their sign.
        QTest::addRow("all byte values") << [] {
            QByteArray all;
            for (int i = 0; i < 256; ++i)
                all.append(char(i));
            return all;
        }() << 0x29058C73u;
    }

    // The CRC of each member in both headers, and the local header offsets of members that
    // follow one another.
    void crcAndOffsets()
    {
        QFETCH(QByteArray, data);
        QFETCH(quint32, crc);
        const QByteArray firstName = QStringLiteral("first.bin").toUtf8();
        const QByteArray bytes =
            archive({{QString::fromUtf8(firstName), QByteArray("xyz")}, {QStringLiteral("b"), data}});
        // 30 bytes of header, 9 of name and 3 of data put the second local header at 42.
        const qsizetype second = 30 + firstName.size() + 3;
        QCOMPARE(u32(bytes, second), 0x04034B50u);
        QCOMPARE(u32(bytes, second + 14), crc);
        QCOMPARE(u32(bytes, second + 18), quint32(data.size()));
        QCOMPARE(bytes.mid(second + 31, data.size()), data);

        const qsizetype directory = second + 31 + data.size();
        // The first directory entry takes 46 + 9 = 55 bytes. With an empty second member the
        // directory starts at 73 and this header at 128.
        const qsizetype secondHeader = directory + 46 + firstName.size();
        QCOMPARE(u32(bytes, secondHeader), 0x02014B50u);
        QCOMPARE(u32(bytes, secondHeader + 16), crc);
        QCOMPARE(u32(bytes, secondHeader + 42), quint32(second));
        QCOMPARE(u32(bytes, directory + 42), 0u);
        // The end record has no comment, so it starts 22 bytes before the end. The directory size
        // it holds covers both entries, 55 + 47 = 102 bytes.
        const qsizetype end = bytes.size() - 22;
        QCOMPARE(u32(bytes, end + 16), quint32(directory));
        QCOMPARE(u32(bytes, end + 12), quint32(end - directory));
    }

    void utf8NamesAreStoredAsUtf8()
    {
        const QString name = QStringLiteral("Bericht/Größe ü.txt");
        const QByteArray utf8 = name.toUtf8();
        const QByteArray bytes = archive({{name, QByteArray("x")}});
        // The length field counts bytes, not characters: this name has 19 characters but 22 bytes,
        // as ö, ß and ü take two each.
        QCOMPARE(u16(bytes, 26), quint16(utf8.size()));
        QCOMPARE(bytes.mid(30, utf8.size()), utf8);
    }

    void sameEntriesGiveSameBytes()
    {
        const QList<ZipEntry> entries = {{QStringLiteral("word/document.xml"), QByteArray(5000, 'w')},
                                         {QStringLiteral("word/media/image1.png"), QByteArray(77, '\x89')}};
        // The two archives go to separate buffers, so a value that varies between calls, such as a
        // clock time in a header, would show up as a difference.
        const QByteArray first = archive(entries);
        QCOMPARE(archive(entries), first);
    }

    void refusalsWriteNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addRow("no device") << 0;
        QTest::addRow("device opened read-only") << 1;
        QTest::addRow("device not opened") << 2;
        QTest::addRow("device after position 0") << 3;
        QTest::addRow("65536 entries") << 4;
    }

    void refusalsWriteNothing()
    {
        QFETCH(int, kind);
        QByteArray storage;
        QBuffer buffer(&storage);
        QList<ZipEntry> entries = {{QStringLiteral("a"), QByteArray("abc")}};
        QIODevice* device = &buffer;
        switch (kind) {
        case 0:
            device = nullptr;
            break;
        case 1:
            storage = "keep";
            buffer.open(QIODevice::ReadOnly);
            break;
        case 2:
            break;
        case 3:
            buffer.open(QIODevice::WriteOnly);
            // Leaves the device at position 8, where header offsets counted from the start of the
            // archive would no longer match positions in the device.
            buffer.write("previous");
            break;
        case 4:
            buffer.open(QIODevice::WriteOnly);
            // One more than a 16-bit entry count can hold.
            entries = manyEntries(65536);
            break;
        }
        // Taken after the setup, so what the case itself wrote is not held against the writer.
        const QByteArray before = storage;
        QVERIFY(!AnalysisReport::writeStoredZip(device, entries));
        QCOMPARE(storage, before);
    }

    void largestEntryCountIsAccepted()
    {
        bool ok = false;
        const QByteArray bytes = archive(manyEntries(65535), &ok);
        QVERIFY(ok);
        const qsizetype end = bytes.size() - 22;
        QCOMPARE(u32(bytes, end), 0x06054B50u);
        QCOMPARE(u16(bytes, end + 8), quint16(65535));
        QCOMPARE(u16(bytes, end + 10), quint16(65535));
    }

    void emptyNameStopsTheArchive()
    {
        bool ok = true;
        const QByteArray bytes = archive({{QStringLiteral("a"), QByteArray("abc")},
                                          {QString(), QByteArray("lost")},
                                          {QStringLiteral("c"), QByteArray("never")}},
                                         &ok);
        QVERIFY(!ok);
        // The first member stays; nothing of the nameless one or after it, and no directory.
        QCOMPARE(bytes.size(), 34);
    }

    void deviceWriteFailureIsReported_data()
    {
        QTest::addColumn<qint64>("capacity");
        // The capacities follow the layout of the test below: the first member spans 0 to 1033
        // with its data from 33, the directory 1116 to 1214 and the end record 1214 to 1236.
        QTest::addRow("inside the first header") << qint64(10);
        QTest::addRow("inside the data") << qint64(40);
        QTest::addRow("inside the directory") << qint64(1150);
        QTest::addRow("inside the end record") << qint64(1220);
    }

    void deviceWriteFailureIsReported()
    {
        QFETCH(qint64, capacity);
        const QList<ZipEntry> entries = {{QStringLiteral("one"), QByteArray(1000, 'x')},
                                         {QStringLiteral("two"), QByteArray(50, 'y')}};
        // 1116 bytes of members, 98 of directory, 22 of end record.
        QCOMPARE(archive(entries).size(), 1236);
        FailingDevice device(capacity);
        QVERIFY(!AnalysisReport::writeStoredZip(&device, entries));
    }

    // unzip and Python's zipfile read every member back, names and contents.
    void independentReadersAccept()
    {
        const QList<ZipEntry> entries = {
            {QStringLiteral("[Content_Types].xml"), QByteArray("<?xml version=\"1.0\"?><Types/>")},
            {QStringLiteral("empty"), QByteArray()},
            {QStringLiteral("word/media/image1.png"), [] {
                 QByteArray binary;
                 // 70000 bytes need more than 16 bits in the size fields. 7919 is odd, so 256
                 // consecutive indexes give 256 different byte values.
                 for (int i = 0; i < 70000; ++i)
                     binary.append(char((i * 7919) & 0xFF));
                 return binary;
             }()},
            {QStringLiteral("Größe/ü.txt"), QByteArray("umlaut")},
        };
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("package.zip"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(AnalysisReport::writeStoredZip(&file, entries));
        // Brings buffered bytes to the disk before other processes read the file.
        file.close();

        const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (unzip.isEmpty() || python.isEmpty())
            QSKIP("unzip and python3 are installed by scripts/setup");

        QProcess test;
        test.start(unzip, {QStringLiteral("-t"), path});
        QVERIFY(test.waitForFinished(60000));
        QVERIFY2(test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0,
                 test.readAllStandardOutput().constData());

        QProcess reader;
        // testzip() returns None when no member is bad, and a failed assertion gives a nonzero
        // exit code. json.dumps escapes non-ASCII characters, so the names do not depend on the
        // output encoding.
        reader.start(python, {QStringLiteral("-c"), QStringLiteral(
            "import sys, zipfile, json\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "out = [[i.filename, i.compress_type, z.read(i).hex()] for i in z.infolist()]\n"
            "print(json.dumps(out))\n"), path});
        QVERIFY(reader.waitForFinished(60000));
        QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
        const QJsonArray members = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
        QCOMPARE(members.size(), entries.size());
        // infolist() keeps the directory order, so members and entries match by index.
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QJsonArray member = members.at(i).toArray();
            QCOMPARE(member.at(0).toString(), entries[i].name);
            QCOMPARE(member.at(1).toInt(), 0); // stored
            QCOMPARE(member.at(2).toString().toLatin1(), entries[i].data.toHex());
        }
    }
};

QTEST_GUILESS_MAIN(TestStoredZip)
#include "tst_stored_zip.moc"

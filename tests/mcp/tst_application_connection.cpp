// The bridge's client of the diagnostic service: finding the instance through descriptor files,
// checking them, and one request and response per call against fake services on local sockets.

#include "diagnostic_fixture.h"

#include "mcp/application_connection.h"
#include "tests/support/ended_program.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using vexo::mcp::ApplicationConnection;
using namespace vexo::mcp::testing;

namespace {

// The tests compare these texts in full, so a change of wording in the client has to be repeated
// here.
const QString kNoInstance = QStringLiteral("No running VEXO Vidizi diagnostic instance was found.");
const QString kUnsupportedId = QStringLiteral("VEXO_ZAVARA_INSTANCE_ID contains unsupported characters.");
const QString kNotAllowed = QStringLiteral("The requested diagnostic method is not allowed.");
const QString kUnexpectedIdentity =
    QStringLiteral("VEXO Vidizi returned a diagnostic response with an unexpected version or request identifier.");
const QString kIncomplete = QStringLiteral("VEXO Vidizi returned an incomplete diagnostic response.");
const QString kRejected = QStringLiteral("VEXO Vidizi rejected the diagnostic request.");

QString hexDigits(int count)
{
    QString digits;
    // Cycles through the 22 hexadecimal characters, both cases included: a count of 32 gives the
    // 22 characters once and then 0123456789 again.
    for (int i = 0; i < count; ++i)
        digits.append(QLatin1Char("0123456789abcdefABCDEF"[i % 22]));
    return digits;
}

// The JSON text of a string value whose content is already escaped.
QByteArray quoted(const QByteArray& content)
{
    // 0x22 is the double quote. The content goes in unchanged, so a backslash followed by n
    // arrives as a JSON escape and becomes a line feed only when parsed.
    return QByteArray(1, 0x22) + content + QByteArray(1, 0x22);
}

QJsonObject parseObject(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// Short waits so that refusals and silent services end quickly; sizes stay at their defaults
// unless a case changes them.
ApplicationConnection::Limits shortLimits()
{
    ApplicationConnection::Limits limits;
    limits.connectTimeoutMs = 1000;
    limits.probeTimeoutMs = 200;
    limits.ioTimeoutMs = 300;
    limits.waitStepMs = 20;
    return limits;
}

// The request line the bridge sends for these arguments, with a stand-in id of the same length.
qint64 requestLineSize(const QString& method, const QJsonObject& params, const QString& token)
{
    // A UUID without braces has 32 digits and 4 hyphens, hence the 36 zeros. The size depends on
    // the lengths of the values and not on the digits, so it equals that of a real request.
    const QJsonObject request{{QStringLiteral("apiVersion"), 1},
                              {QStringLiteral("id"), QString(36, QLatin1Char('0'))},
                              {QStringLiteral("token"), token},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    // The extra byte is the line feed that ends the request; the size limit includes it.
    return QJsonDocument(request).toJson(QJsonDocument::Compact).size() + 1;
}

} // namespace

// Before a test runs, init() points XDG_RUNTIME_DIR at a new temporary folder; the helpers then
// plant descriptors and fake services there, and the test lets an ApplicationConnection find them
// through that variable. A slot whose name ends in _data supplies the rows for the slot of the
// same name without the ending. cleanup() stops the services again, so nothing planted for one row
// reaches the next.
class TestApplicationConnection : public QObject {
    Q_OBJECT

private:
    // Holds the descriptors and the socket files. Replacing the pointer in init() deletes the
    // folder of the previous row with its contents.
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString m_folder;
    // Keeps the fake services running until cleanup(). Dropping the last reference to one runs its
    // destructor, which joins the server thread.
    QList<std::shared_ptr<FakeDiagnosticService>> m_services;

    QString socketPath(const QString& name) const { return m_runtime->filePath(name + QStringLiteral(".sock")); }
    QString descriptorPath(const QString& fileStem) const
    {
        // Takes a file stem and not an id, because the two can differ: the id v1.2_x-y belongs in
        // instance-v12_x-y.json.
        return m_folder + QStringLiteral("/instance-") + fileStem + QStringLiteral(".json");
    }

    // How the program behind a planted descriptor is doing.
    enum class Program {
        Live,        // a service answers on its socket
        Unreachable, // its process runs, but it has no socket under that name here
        Killed,      // its socket file stayed and refuses connections; its process is gone
        Reused,      // killed, and its process id taken by another process since
        Gone,        // no socket, and its process no longer exists
    };

    // A descriptor for instance `id` in file instance-<id>.json; live ones have a service behind
    // their socket that answers every request with an empty result.
    void addInstance(const QString& id, bool live) { addInstance(id, live ? Program::Live : Program::Unreachable); }

    // Starts from a valid descriptor that names the test's own process and changes just what the
    // wanted state needs. Unreachable therefore needs no step of its own: the process runs and no
    // socket is made. A failed QVERIFY in here leaves only this helper; the test is marked as
    // failed, but its caller carries on.
    void addInstance(const QString& id, Program program)
    {
        const QString socket = socketPath(id);
        QJsonObject descriptor = validDescriptor(id, socket);
        if (program == Program::Live) {
            auto service = std::make_shared<FakeDiagnosticService>(socket, [](const QByteArray& line) {
                return std::optional<QByteArray>(FakeDiagnosticService::success(line, QJsonObject{}));
            });
            QVERIFY(service->start());
            m_services.append(service);
        }
        // Killed and Reused both get a socket that refuses connections. They differ in the process
        // id: Reused keeps that of the running test, which plays the unrelated process that has
        // taken the id.
        if (program == Program::Killed || program == Program::Reused)
            QVERIFY(vexo::test_support::plantRefusingSocket(socket));
        // Killed and Gone get the id of a process that has ended. For Gone, which has no socket
        // file, this id is the only thing that sets it apart from Unreachable.
        if (program == Program::Killed || program == Program::Gone) {
            const qint64 ended = vexo::test_support::endedProcessId();
            QVERIFY(ended > 0);
            descriptor.insert(QStringLiteral("processId"), double(ended));
        }
        QVERIFY(writeDescriptor(descriptorPath(id), descriptor));
    }

    // Sets up the one service and the one descriptor of a test. With a single descriptor the
    // client connects for the request alone, without a probe before it, which is why requestLine()
    // can expect two connections for two calls.
    std::shared_ptr<FakeDiagnosticService> serveOnly(const FakeDiagnosticService::Responder& responder)
    {
        auto service = std::make_shared<FakeDiagnosticService>(socketPath(QStringLiteral("only")), responder);
        // QVERIFY cannot be used in a function that returns a value, so a failure gives a null
        // pointer and the callers verify that.
        if (!service->start())
            return {};
        m_services.append(service);
        if (!writeDescriptor(descriptorPath(QStringLiteral("only")),
                             validDescriptor(QStringLiteral("only"), service->socketPath())))
            return {};
        return service;
    }

    int totalConnections() const
    {
        // Probes are included in the sum, so a total of 0 shows that the client did not even look
        // for a listener.
        int count = 0;
        for (const auto& service : m_services)
            count += service->connectionCount();
        return count;
    }

private slots:
    void init()
    {
        // Qt Test calls init() before each data row as well, so rows of one test do not share a
        // folder.
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        // Has to be set before the client looks for descriptors. encodeName() gives the path in
        // the byte form that the file system uses.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
        // A value inherited from the shell would turn the folder scans below into lookups of one
        // named instance.
        qunsetenv("VEXO_ZAVARA_INSTANCE_ID");
        m_folder = descriptorFolder(m_runtime->path());
        QVERIFY(QDir().mkpath(m_folder));
    }

    void cleanup()
    {
        // Runs after a failed test too. The services go first, while the folder with their sockets
        // still exists; init() replaces it later.
        m_services.clear();
        qunsetenv("VEXO_ZAVARA_INSTANCE_ID");
    }

    void namedInstance_data()
    {
        // variable is the raw content of VEXO_ZAVARA_INSTANCE_ID, fileStem names the planted file,
        // and storedId is the id written inside it. Keeping the last two apart lets a row plant a
        // file that is found by name but holds a different id.
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("fileStem");
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("message");

        // One letter and 127 sevens make exactly 128 characters, the longest id accepted. The next
        // row but two appends an eighth-digit character while the planted file keeps the
        // 128-character id, so a client that merely cut the id short would resolve it and fail the
        // row.
        const QString id128 = QStringLiteral("a") + QString(127, QLatin1Char('7'));
        QTest::addRow("white space only behaves as unset") << QByteArray(" \t ") << "abc" << "abc" << true << "";
        QTest::addRow("surrounding white space removed") << QByteArray("  abc\t") << "abc" << "abc" << true << "";
        QTest::addRow("128 characters") << id128.toLatin1() << id128 << id128 << true << "";
        QTest::addRow("129 characters") << (id128 + QLatin1Char('8')).toLatin1() << id128 << id128 << false << kUnsupportedId;
        // The planted file is the one that dropping the odd characters would lead to: both .abc
        // and ../abc reduce to abc. Only a refusal of the id itself gives the expected result; a
        // client that cleaned the id up and went on would find an instance.
        QTest::addRow("leading dot") << QByteArray(".abc") << "abc" << "abc" << false << kUnsupportedId;
        QTest::addRow("path separator") << QByteArray("../abc") << "abc" << "abc" << false << kUnsupportedId;
        QTest::addRow("Cyrillic letter") << QByteArray("абв") << "абв" << "абв" << false << kUnsupportedId;
        QTest::addRow("inner space") << QByteArray("a b") << "ab" << "a b" << false << kUnsupportedId;
        // Dots are allowed in an id but left out of the file name, so v1.2_x-y is looked up in
        // instance-v12_x-y.json. The id inside the file still has to carry the dot.
        QTest::addRow("dot in the name, sanitised in the file name") << QByteArray("v1.2_x-y") << "v12_x-y" << "v1.2_x-y"
                                                                    << true << "";
        // v1.2 and v12 lead to the same file name, so the name alone proves nothing. The stored id
        // v12 differs from the requested v1.2, and the message quotes the requested one.
        QTest::addRow("file of the sanitised name holds the sanitised id")
            << QByteArray("v1.2") << "v12" << "v12" << false
            << "No usable VEXO Vidizi diagnostic instance with identifier v1.2 was found.";
        QTest::addRow("file holds another id") << QByteArray("abc") << "abc" << "abd" << false
                                               << "No usable VEXO Vidizi diagnostic instance with identifier abc was found.";
        QTest::addRow("id differs in case") << QByteArray("abc") << "abc" << "ABC" << false
                                            << "No usable VEXO Vidizi diagnostic instance with identifier abc was found.";
        // The temporary folder is known only at run time, so the path stands as %FILE% here and
        // the test puts the real one in.
        QTest::addRow("named file missing") << QByteArray("abc") << "other" << "abc" << false
                                            << "The VEXO Vidizi diagnostic descriptor is missing or invalid: %FILE%";
    }

    // A named instance is taken from its own file without a probe, so its socket may be dead.
    void namedInstance()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QString, fileStem);
        QFETCH(QString, storedId);
        QFETCH(bool, resolved);
        QFETCH(QString, message);

        QVERIFY(writeDescriptor(descriptorPath(fileStem), validDescriptor(storedId, socketPath(QStringLiteral("dead")))));
        // A second, valid descriptor that a scan would have to choose between.
        QVERIFY(writeDescriptor(descriptorPath(QStringLiteral("zz")),
                                validDescriptor(QStringLiteral("zz"), socketPath(QStringLiteral("dead2")))));
        qputenv("VEXO_ZAVARA_INSTANCE_ID", variable);

        const ApplicationConnection connection(shortLimits());
        QJsonObject descriptor;
        QString error;
        const bool whiteSpaceOnly = variable.trimmed().isEmpty();
        // A variable of white space only leads to a folder scan. Two descriptors without a
        // listener would end in no instance found, whereas a single one is chosen without an
        // answer, so the second file has to go.
        if (whiteSpaceOnly)
            QVERIFY(QFile::remove(descriptorPath(QStringLiteral("zz"))));
        QCOMPARE(connection.resolveInstance(&descriptor, &error), resolved);
        message.replace(QStringLiteral("%FILE%"), m_folder + QStringLiteral("/instance-abc.json"));
        // Rows that resolve carry an empty message, so this also checks that success leaves the
        // error text empty.
        QCOMPARE(error, message);
        if (resolved)
            QCOMPARE(descriptor.value(QStringLiteral("instanceId")).toString(), storedId);
    }

    void namedDescriptorFileFaults_data()
    {
        // kind selects what the test puts in place of the descriptor. Whatever is not a regular
        // file of 1 to 65536 bytes is reported as missing or invalid; a file that passes this but
        // holds no JSON object is reported as invalid JSON.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addRow("empty file") << 0 << "The VEXO Vidizi diagnostic descriptor is missing or invalid: %FILE%";
        QTest::addRow("folder") << 1 << "The VEXO Vidizi diagnostic descriptor is missing or invalid: %FILE%";
        QTest::addRow("symbolic link to a valid file") << 2 << "The VEXO Vidizi diagnostic descriptor is missing or invalid: %FILE%";
        QTest::addRow("not JSON") << 3 << "The VEXO Vidizi diagnostic descriptor contains invalid JSON: %FILE%";
        QTest::addRow("JSON array") << 4 << "The VEXO Vidizi diagnostic descriptor contains invalid JSON: %FILE%";
        QTest::addRow("one byte above 64 KiB") << 5 << "The VEXO Vidizi diagnostic descriptor is missing or invalid: %FILE%";
        QTest::addRow("named pipe") << 6 << "The VEXO Vidizi diagnostic descriptor is missing or invalid: %FILE%";
    }

    void namedDescriptorFileFaults()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        const QString file = descriptorPath(QStringLiteral("abc"));
        const QByteArray valid = QJsonDocument(validDescriptor(QStringLiteral("abc"), socketPath(QStringLiteral("x"))))
                                     .toJson(QJsonDocument::Compact);
        switch (kind) {
        case 0: QVERIFY(writeBytes(file, {})); break;
        case 1: QVERIFY(QDir().mkpath(file)); break;
        case 2:
            // The link's target is a complete, valid descriptor, so the link itself is the only
            // reason left for a refusal.
            QVERIFY(writeBytes(m_runtime->filePath(QStringLiteral("target.json")), valid));
            QVERIFY(QFile::link(m_runtime->filePath(QStringLiteral("target.json")), file));
            break;
        case 3: QVERIFY(writeBytes(file, "{\"apiVersion\":")); break;
        case 4: QVERIFY(writeBytes(file, "[" + valid + "]")); break;
        // JSON allows white space after the document, so the padded text still parses; at 65537
        // bytes only its size, one above 64 KiB, is wrong.
        case 5: QVERIFY(writeBytes(file, valid + QByteArray(65537 - valid.size(), ' '))); break;
        // Opening a pipe for reading normally blocks until a writer appears. A client that opened
        // the file before checking its kind would hang here instead of failing.
        case 6: QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0); break;
        }
        qputenv("VEXO_ZAVARA_INSTANCE_ID", "abc");
        QJsonObject descriptor;
        QString error;
        QVERIFY(!ApplicationConnection(shortLimits()).resolveInstance(&descriptor, &error));
        QCOMPARE(error, QString(message).replace(QStringLiteral("%FILE%"), file));
    }

    void descriptorSizeBounds_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::addRow("65536 bytes") << 65536 << true;
        QTest::addRow("65537 bytes") << 65537 << false;
        QTest::addRow("0 bytes") << 0 << false;
    }

    void descriptorSizeBounds()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        const QString file = descriptorPath(QStringLiteral("abc"));
        QByteArray bytes;
        // An empty file is left empty; otherwise the padding length, size minus the length of the
        // JSON text, would be negative for size 0.
        if (size > 0) {
            bytes = QJsonDocument(validDescriptor(QStringLiteral("abc"), socketPath(QStringLiteral("x"))))
                        .toJson(QJsonDocument::Compact);
            bytes += QByteArray(size - bytes.size(), ' ');
        }
        QVERIFY(writeBytes(file, bytes));
        // Confirms that the padding hit the boundary exactly, because a size off by one would test
        // the wrong side of it.
        QCOMPARE(QFileInfo(file).size(), qint64(size));
        QJsonObject descriptor;
        QCOMPARE(ApplicationConnection().readDescriptor(file, &descriptor, nullptr), accepted);
    }

    void validation_data()
    {
        // The value is JSON text so that a row controls its type as well: 1 is a number and "1" in
        // quotes is a string, and the client must tell them apart.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value"); // JSON text of the value; empty removes the key
        QTest::addColumn<QString>("expectedId");
        QTest::addColumn<bool>("valid");

        QTest::addRow("as written") << "apiVersion" << QByteArray("1") << "" << true;
        QTest::addRow("apiVersion 1.0") << "apiVersion" << QByteArray("1.0") << "" << true;
        QTest::addRow("apiVersion 2") << "apiVersion" << QByteArray("2") << "" << false;
        QTest::addRow("apiVersion as string") << "apiVersion" << QByteArray("\"1\"") << "" << false;
        QTest::addRow("apiVersion missing") << "apiVersion" << QByteArray() << "" << false;
        QTest::addRow("instanceId empty") << "instanceId" << QByteArray("\"\"") << "" << false;
        QTest::addRow("instanceId number") << "instanceId" << QByteArray("5") << "" << false;
        QTest::addRow("expected id matches") << "instanceId" << QByteArray("\"abc\"") << "abc" << true;
        QTest::addRow("expected id differs") << "instanceId" << QByteArray("\"abc\"") << "abd" << false;
        // The name's length is the only difference between these two rows: 512 characters pass and
        // 513 do not.
        QTest::addRow("socketName 512 characters") << "socketName" << quoted(QByteArray(512, 's')) << "" << true;
        QTest::addRow("socketName 513 characters") << "socketName" << quoted(QByteArray(513, 's')) << "" << false;
        QTest::addRow("socketName empty") << "socketName" << QByteArray("\"\"") << "" << false;
        // Together the token rows fix an even count of hexadecimal digits from 32 to 512. 30 and
        // 514 fall just outside the range; 33 lies inside it but is odd.
        QTest::addRow("token 32 digits") << "token" << quoted(hexDigits(32).toLatin1()) << "" << true;
        QTest::addRow("token 512 digits") << "token" << quoted(hexDigits(512).toLatin1()) << "" << true;
        QTest::addRow("token 30 digits") << "token" << quoted(hexDigits(30).toLatin1()) << "" << false;
        QTest::addRow("token 33 digits") << "token" << quoted(hexDigits(33).toLatin1()) << "" << false;
        QTest::addRow("token 514 digits") << "token" << quoted(hexDigits(514).toLatin1()) << "" << false;
        // 31 digits and the g make 32 characters, and in the next row 33 digits and the decoded
        // line feed make 34. Both are even and within the range, so only a check of the characters
        // refuses them. The line feed also catches a pattern whose end anchor tolerates a trailing
        // one.
        QTest::addRow("token with g") << "token" << quoted(hexDigits(31).toLatin1() + "g") << "" << false;
        QTest::addRow("token with trailing line feed") << "token" << quoted(hexDigits(33).toLatin1() + "\\n") << "" << false;
        QTest::addRow("processId 17") << "processId" << QByteArray("17") << "" << true;
        QTest::addRow("processId 17.0") << "processId" << QByteArray("17.0") << "" << true;
        // The check asks for a whole number and not for a plausible process id: -3 passes, while
        // 12.5 in the next row does not.
        QTest::addRow("processId negative") << "processId" << QByteArray("-3") << "" << true;
        QTest::addRow("processId 12.5") << "processId" << QByteArray("12.5") << "" << false;
        QTest::addRow("processId string") << "processId" << QByteArray("\"17\"") << "" << false;
        QTest::addRow("processId missing") << "processId" << QByteArray() << "" << false;
        QTest::addRow("controlEnabled false") << "controlEnabled" << QByteArray("false") << "" << true;
        QTest::addRow("controlEnabled string") << "controlEnabled" << QByteArray("\"true\"") << "" << false;
        QTest::addRow("createdAtUtc any string") << "createdAtUtc" << QByteArray("\"yesterday\"") << "" << true;
        QTest::addRow("createdAtUtc missing") << "createdAtUtc" << QByteArray() << "" << false;
    }

    void validation()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, expectedId);
        QFETCH(bool, valid);
        QJsonObject descriptor = validDescriptor(QStringLiteral("abc"), QStringLiteral("sock"));
        // QJsonDocument is made for arrays and objects at the top level, so a bare value such as 5
        // is wrapped in an array, parsed and taken out as its first element.
        if (value.isEmpty())
            descriptor.remove(key);
        else
            descriptor.insert(key, QJsonDocument::fromJson("[" + value + "]").array().first());
        // An empty expectedId means that any non-empty id will do; that is why the first row
        // passes with the stored id abc.
        QCOMPARE(ApplicationConnection().validateDescriptor(descriptor, expectedId), valid);
    }

    void folderScan_data()
    {
        // live, dead and ended list the ids to plant, and chosen is the id expected back. An empty
        // chosen means that resolving must fail with message.
        QTest::addColumn<QStringList>("live");
        QTest::addColumn<QStringList>("dead");
        QTest::addColumn<QStringList>("ended");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("message");

        const QStringList none;
        QTest::addRow("no descriptor") << none << none << none << "" << kNoInstance;
        // A lone descriptor of a running process is taken without an answer on its socket. Once
        // there are two, as in the row for neither answering, an answer is required.
        QTest::addRow("one unreachable descriptor of a running process chosen")
            << none << QStringList{"a1"} << none << "a1" << "";
        QTest::addRow("one of two answering") << QStringList{"b2"} << QStringList{"a1"} << none << "b2" << "";
        QTest::addRow("neither of two answering") << none << QStringList{"a1", "b2"} << none << "" << kNoInstance;
        // The planting order is c3, a1, but the message lists a1, c3: the ids are sorted. b2 does
        // not answer and is left out of the list.
        QTest::addRow("several answering")
            << QStringList{"c3", "a1"} << QStringList{"b2"} << none << ""
            << "Multiple VEXO Vidizi instances were found (a1, c3). Set VEXO_ZAVARA_INSTANCE_ID to select one.";
        // Ended: "k" names a killed program's refusing socket, "r" the same with the process id
        // taken by another process since, "g" a gone process without a socket.
        QTest::addRow("one killed program's descriptor skipped") << none << none << QStringList{"k1"} << "" << kNoInstance;
        QTest::addRow("one gone program's descriptor skipped") << none << none << QStringList{"g1"} << "" << kNoInstance;
        // Ended programs drop out before the candidates are counted. Of the three descriptors only
        // b2 is left, so it is chosen as a lone one although nothing answers on its socket.
        QTest::addRow("unreachable descriptor chosen beside ended ones")
            << none << QStringList{"b2"} << QStringList{"k1", "g3"} << "b2" << "";
        QTest::addRow("live instance beside ended ones")
            << QStringList{"b2"} << none << QStringList{"a1k", "c3g"} << "b2" << "";
        QTest::addRow("killed program's descriptor with its process id taken again, beside others")
            << QStringList{"b2"} << QStringList{"c3"} << QStringList{"a1r"} << "b2" << "";
    }

    void folderScan()
    {
        QFETCH(QStringList, live);
        QFETCH(QStringList, dead);
        QFETCH(QStringList, ended);
        QFETCH(QString, chosen);
        QFETCH(QString, message);
        for (const QString& id : live)
            addInstance(id, true);
        for (const QString& id : dead)
            addInstance(id, false);
        // The first matching letter decides: a1k becomes Killed, a1r becomes Reused, and an id
        // with neither letter, such as g3, becomes Gone.
        for (const QString& id : ended)
            addInstance(id, id.contains(QLatin1Char('k')) ? Program::Killed
                            : id.contains(QLatin1Char('r')) ? Program::Reused
                                                            : Program::Gone);
        // Files that fail the checks are skipped without a word.
        QVERIFY(writeBytes(m_folder + QStringLiteral("/broken.json"), "not json"));
        // Apart from its version this descriptor is valid and names a running process. If it were
        // counted, the row with a1 alone would have two silent candidates and find no instance.
        QJsonObject wrongVersion = validDescriptor(QStringLiteral("old"), socketPath(QStringLiteral("old")));
        wrongVersion.insert(QStringLiteral("apiVersion"), 2);
        QVERIFY(writeDescriptor(m_folder + QStringLiteral("/instance-old.json"), wrongVersion));

        QJsonObject descriptor;
        QString error;
        QCOMPARE(ApplicationConnection(shortLimits()).resolveInstance(&descriptor, &error), chosen.size() > 0);
        QCOMPARE(error, message);
        // In the failing rows chosen is empty, so this also checks that a failed call leaves no
        // instance id in the descriptor.
        QCOMPARE(descriptor.value(QStringLiteral("instanceId")).toString(), chosen);
        // A probe connects and sends nothing.
        for (const auto& service : std::as_const(m_services))
            QVERIFY(service->requestLines().isEmpty());
    }

    void missingFolder()
    {
        // Removing the upper folder takes the diagnostics folder below it away as well. The client
        // must report that like an empty folder and not as an error of its own.
        QVERIFY(QDir(m_runtime->path() + QStringLiteral("/VEXO")).removeRecursively());
        QString error;
        QJsonObject descriptor;
        QVERIFY(!ApplicationConnection().resolveInstance(&descriptor, &error));
        QCOMPARE(error, kNoInstance);
    }

    void descriptorCount_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("ended");
        QTest::addColumn<bool>("tooMany");
        // The limit is 64 files that count. In the third row 134 instance and junk files are
        // present, yet the 70 ended ones are not counted; in the fourth the 65 others are too many
        // whatever lies beside them.
        QTest::addRow("64 files scanned") << 64 << 0 << false;
        QTest::addRow("65 files refused") << 65 << 0 << true;
        QTest::addRow("64 files beside 70 ended programs' descriptors scanned") << 64 << 70 << false;
        QTest::addRow("65 files beside ended programs' descriptors refused") << 65 << 3 << true;
    }

    // Only regular "*.json" files count: folders, links, other names and the descriptors of
    // programs that have ended do not.
    void descriptorCount()
    {
        QFETCH(int, files);
        QFETCH(int, ended);
        QFETCH(bool, tooMany);
        // This is the only descriptor that can be chosen. The loop adds files - 1 others, so that
        // 64 gives a00 and junk-01 to junk-63. The junk fails validation but still counts towards
        // the limit.
        addInstance(QStringLiteral("a00"), false);
        for (int i = 1; i < files; ++i)
            QVERIFY(writeBytes(m_folder + QStringLiteral("/junk-%1.json").arg(i, 2, 10, QLatin1Char('0')), "{}"));
        // Named to sort among the counted files.
        const Program endings[] = {Program::Killed, Program::Reused, Program::Gone};
        // The three endings take turns: 70 descriptors give 24 killed, 23 reused and 23 gone. The
        // reused ones name a running process, so their refusing socket alone has to mark them as
        // ended.
        for (int i = 0; i < ended; ++i)
            addInstance(QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0')), endings[i % 3]);
        // None of these three may count. With 64 files already in place, counting a single one
        // would give 65 and turn the accepted rows into refusals; the link would also offer a00 a
        // second time.
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/folder.json")));
        QVERIFY(QFile::link(descriptorPath(QStringLiteral("a00")), m_folder + QStringLiteral("/link.json")));
        QVERIFY(writeBytes(m_folder + QStringLiteral("/notes.txt"), "{}"));

        QJsonObject descriptor;
        QString error;
        // When the count is accepted, a00 is the lone usable descriptor and resolves although it
        // has no listener.
        QCOMPARE(ApplicationConnection(shortLimits()).resolveInstance(&descriptor, &error), !tooMany);
        QCOMPARE(error, tooMany ? QStringLiteral("Too many VEXO Vidizi diagnostic descriptors were found.") : QString());
    }

    void methodsOutsideTheAllowListRefusedFirst_data()
    {
        // Method names are compared exactly: a different case, a missing prefix or a trailing
        // space is enough to be refused, though diagnostics.getSnapshot itself is allowed.
        QTest::addColumn<QString>("method");
        QTest::addRow("other case") << "diagnostics.GetSnapshot";
        QTest::addRow("empty") << "";
        QTest::addRow("unknown method") << "diagnostics.shutdown";
        QTest::addRow("without prefix") << "getSnapshot";
        QTest::addRow("trailing space") << "diagnostics.getSnapshot ";
    }

    void methodsOutsideTheAllowListRefusedFirst()
    {
        QFETCH(QString, method);
        addInstance(QStringLiteral("a1"), true);
        // A name that resolution would refuse: the method check must come first.
        qputenv("VEXO_ZAVARA_INSTANCE_ID", "../a1");
        // The outputs start with stale content, so the checks below show that a refused call
        // resets the result to null and empties the error object.
        QJsonValue result = QStringLiteral("stale");
        QJsonObject error{{QStringLiteral("stale"), true}};
        QString message;
        QVERIFY(!ApplicationConnection(shortLimits()).call(method, {}, &result, &error, &message));
        QCOMPARE(message, kNotAllowed);
        QVERIFY(result.isNull());
        QVERIFY(error.isEmpty());
        // A live service is waiting in the folder, so zero connections show that the refusal came
        // before any probe or request.
        QCOMPARE(totalConnections(), 0);
    }

    void containersRequired()
    {
        QJsonValue result;
        QJsonObject error;
        QString message;
        const ApplicationConnection connection;
        // No instance is planted, so a call that got past the check of its pointers would fail
        // with a different message. The second call passes a null message pointer as well and must
        // still just return false.
        QVERIFY(!connection.call(QStringLiteral("diagnostics.getUi"), {}, nullptr, &error, &message));
        QCOMPARE(message, QStringLiteral("The application response containers are required."));
        QVERIFY(!connection.call(QStringLiteral("diagnostics.getUi"), {}, &result, nullptr, nullptr));
    }

    void requestLine()
    {
        const auto service = serveOnly([](const QByteArray& line) {
            return std::optional<QByteArray>(FakeDiagnosticService::success(line, QJsonObject{}));
        });
        QVERIFY(service);
        // The unknown key and the nested array show that the client passes the parameters on as
        // they are, without filtering or checking them.
        const QJsonObject params{{QStringLiteral("expectedRevision"), 3},
                                 {QStringLiteral("nested"), QJsonObject{{QStringLiteral("x"), QJsonArray{1, "two"}}}},
                                 {QStringLiteral("unexpected"), QStringLiteral("kept")}};
        const ApplicationConnection connection(shortLimits());
        QJsonValue result;
        QJsonObject error;
        // The same call twice on one connection object: the checks below expect a new socket
        // connection and a new request id for the second one.
        QVERIFY(connection.call(QStringLiteral("diagnostics.setRange"), params, &result, &error, nullptr));
        QVERIFY(connection.call(QStringLiteral("diagnostics.setRange"), params, &result, &error, nullptr));

        const QList<QByteArray> lines = service->requestLines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(service->connectionCount(), 2);
        const QJsonObject request = parseObject(lines.first());
        // keys() returns the names sorted, so this fixes which members the request has and not the
        // order in which they were sent.
        QCOMPARE(request.keys(), (QStringList{"apiVersion", "id", "method", "params", "token"}));
        QCOMPARE(request.value(QStringLiteral("apiVersion")), QJsonValue(1));
        QCOMPARE(request.value(QStringLiteral("method")), QJsonValue(QStringLiteral("diagnostics.setRange")));
        QCOMPARE(request.value(QStringLiteral("params")).toObject(), params);
        // The token in validDescriptor() does not depend on its arguments, so empty ones are
        // enough to obtain it for the comparison.
        QCOMPARE(request.value(QStringLiteral("token")),
                 validDescriptor(QString(), QString()).value(QStringLiteral("token")));
        const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QVERIFY(uuid.match(request.value(QStringLiteral("id")).toString()).hasMatch());
        QVERIFY(request.value(QStringLiteral("id")) != parseObject(lines.at(1)).value(QStringLiteral("id")));
        // Without a space the line must be compact JSON. This works only as long as no parameter
        // above contains a space itself.
        QVERIFY(!lines.first().contains(' '));
    }

    void requestSizeBound_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addRow("line at the limit is sent") << 0;
        QTest::addRow("one byte more is refused without connecting") << 1;
    }

    void requestSizeBound()
    {
        QFETCH(int, extra);
        const auto service = serveOnly([](const QByteArray& line) {
            return std::optional<QByteArray>(FakeDiagnosticService::success(line, QJsonObject{}));
        });
        QVERIFY(service);
        ApplicationConnection::Limits limits = shortLimits();
        // A small limit keeps the path short; the default size is not under test here.
        limits.maxRequestBytes = 4096;
        const QString token = validDescriptor(QString(), QString()).value(QStringLiteral("token")).toString();
        const QString method = QStringLiteral("diagnostics.openVideo");
        QJsonObject params{{QStringLiteral("path"), QString()}};
        // Measured with an empty path, the line takes 190 bytes. A letter p needs no escaping and
        // adds one byte, so 4096 - 190 = 3906 letters reach the limit exactly and 3907 exceed it
        // by one.
        const qint64 base = requestLineSize(method, params, token);
        params.insert(QStringLiteral("path"), QString(int(limits.maxRequestBytes - base + extra), QLatin1Char('p')));
        QCOMPARE(requestLineSize(method, params, token), limits.maxRequestBytes + extra);

        QJsonValue result;
        QJsonObject error;
        QString message;
        const bool sent = ApplicationConnection(limits).call(method, params, &result, &error, &message);
        QCOMPARE(sent, extra == 0);
        QCOMPARE(message, extra == 0 ? QString() : QStringLiteral("The diagnostic request exceeds the allowed size."));
        // The oversized request is refused after the descriptor has supplied the token but before
        // a socket is opened, hence no connection at all.
        QCOMPARE(service->connectionCount(), extra == 0 ? 1 : 0);
        // The service stores the line without its line feed, which the limit includes, so one byte
        // is added back.
        if (sent)
            QCOMPARE(service->requestLines().first().size() + 1, limits.maxRequestBytes);
    }

    void responses_data()
    {
        QTest::addColumn<QByteArray>("response"); // %ID% stands for the request's id
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QByteArray>("result");   // JSON text of [result]
        QTest::addColumn<QByteArray>("error");    // JSON text of the error object
        QTest::addColumn<QString>("message");

        // Shared start of the rows whose version and id are right. The line feed is appended as an
        // ordinary literal, because a raw string would keep the backslash and the n as two
        // characters.
        const QByteArray head = R"({"apiVersion":1,"id":"%ID%",)";
        // The client copies the envelope's revision into a result that is an object. The following
        // rows set the limits of this: a revision already in the result wins, one that is not a
        // number is ignored, and a result that is not an object stays as it is.
        QTest::addRow("object result gets the revision")
            << head + R"("ok":true,"revision":12,"result":{"a":1}})" "\n" << true << QByteArray(R"([{"a":1,"revision":12}])")
            << QByteArray("{}") << "";
        QTest::addRow("own revision kept")
            << head + R"("ok":true,"revision":12,"result":{"revision":3}})" "\n" << true << QByteArray(R"([{"revision":3}])")
            << QByteArray("{}") << "";
        QTest::addRow("revision not a number is not copied")
            << head + R"("ok":true,"revision":"12","result":{}})" "\n" << true << QByteArray("[{}]") << QByteArray("{}") << "";
        QTest::addRow("string result gets no revision")
            << head + R"("ok":true,"revision":12,"result":"text"})" "\n" << true << QByteArray(R"(["text"])")
            << QByteArray("{}") << "";
        QTest::addRow("null result is a success")
            << head + R"("ok":true,"revision":1,"result":null})" "\n" << true << QByteArray("[null]") << QByteArray("{}") << "";
        // ok may be missing; the presence of a result then decides. An error member counts only if
        // it is an object, so the string in the next row does not spoil the success.
        QTest::addRow("ok absent")
            << head + R"("result":{}})" "\n" << true << QByteArray("[{}]") << QByteArray("{}") << "";
        QTest::addRow("error as string beside a result is a success")
            << head + R"("result":{},"error":"x"})" "\n" << true << QByteArray("[{}]") << QByteArray("{}") << "";
        // The carriage return stays in the line before the line feed and is plain white space to
        // the JSON parser.
        QTest::addRow("CR LF ending")
            << head + R"("ok":true,"result":[1]})" "\r\n" << true << QByteArray("[[1]]") << QByteArray("{}") << "";
        QTest::addRow("only the first line is used")
            << head + R"("ok":true,"result":1})" "\n" R"({"apiVersion":1,"id":"%ID%","result":2})" "\nrest"
            << true << QByteArray("[1]") << QByteArray("{}") << "";

        // A refusal hands over the error object whole, unknown members such as current included,
        // and takes the message from it. The next rows fall back to a fixed text when that message
        // is missing, empty or not a string.
        QTest::addRow("refusal with its message")
            << head + R"("ok":false,"revision":9,"error":{"code":"stale_revision","message":"Outdated.","current":9}})" "\n"
            << false << QByteArray("[null]") << QByteArray(R"({"code":"stale_revision","message":"Outdated.","current":9})")
            << "Outdated.";
        QTest::addRow("refusal without message")
            << head + R"("ok":false,"error":{"code":"control_disabled"}})" "\n" << false << QByteArray("[null]")
            << QByteArray(R"({"code":"control_disabled"})") << kRejected;
        QTest::addRow("refusal with empty message")
            << head + R"("ok":false,"error":{"code":"x","message":""}})" "\n" << false << QByteArray("[null]")
            << QByteArray(R"({"code":"x","message":""})") << kRejected;
        QTest::addRow("refusal with message not a string")
            << head + R"("ok":false,"error":{"code":"x","message":5}})" "\n" << false << QByteArray("[null]")
            << QByteArray(R"({"code":"x","message":5})") << kRejected;
        QTest::addRow("empty error object")
            << head + R"("ok":false,"error":{}})" "\n" << false << QByteArray("[null]") << QByteArray("{}") << kRejected;

        QTest::addRow("not JSON") << QByteArray("garbage\n") << false << QByteArray("[null]") << QByteArray("{}")
                                  << "VEXO Vidizi returned invalid diagnostic JSON: illegal value";
        // An array is valid JSON, so the parser has no error to report and its text reads "no
        // error occurred"; the client refuses it for not being an object.
        QTest::addRow("JSON array") << QByteArray("[1]\n") << false << QByteArray("[null]") << QByteArray("{}")
                                    << "VEXO Vidizi returned invalid diagnostic JSON: no error occurred";
        QTest::addRow("id of another request")
            << QByteArray(R"({"apiVersion":1,"id":"00000000-0000-0000-0000-000000000000","result":{}})" "\n") << false
            << QByteArray("[null]") << QByteArray("{}") << kUnexpectedIdentity;
        // The identity is checked before the content: even a well-formed error object is not
        // handed over when the id is missing.
        QTest::addRow("id missing") << QByteArray(R"({"apiVersion":1,"ok":false,"error":{"code":"message_too_large"}})" "\n")
                                    << false << QByteArray("[null]") << QByteArray("{}") << kUnexpectedIdentity;
        QTest::addRow("apiVersion 2") << QByteArray(R"({"apiVersion":2,"id":"%ID%","result":{}})" "\n") << false
                                      << QByteArray("[null]") << QByteArray("{}") << kUnexpectedIdentity;
        QTest::addRow("apiVersion as string") << QByteArray(R"({"apiVersion":"1","id":"%ID%","result":{}})" "\n") << false
                                              << QByteArray("[null]") << QByteArray("{}") << kUnexpectedIdentity;
        // From here on the version and id are right but the members contradict each other. ok true
        // needs a result, ok false needs an error object, and having both or neither is
        // incomplete. A null ok does not pass as a missing one.
        QTest::addRow("ok true with error object")
            << head + R"("ok":true,"error":{"code":"x"}})" "\n" << false << QByteArray("[null]") << QByteArray("{}") << kIncomplete;
        QTest::addRow("ok false with result")
            << head + R"("ok":false,"result":{}})" "\n" << false << QByteArray("[null]") << QByteArray("{}") << kIncomplete;
        QTest::addRow("ok null") << head + R"("ok":null,"result":{}})" "\n" << false << QByteArray("[null]")
                                 << QByteArray("{}") << kIncomplete;
        QTest::addRow("neither result nor error") << head + R"("ok":true})" "\n" << false << QByteArray("[null]")
                                                  << QByteArray("{}") << kIncomplete;
        QTest::addRow("both result and error object")
            << head + R"("result":{},"error":{"code":"x"}})" "\n" << false << QByteArray("[null]") << QByteArray("{}")
            << kIncomplete;
        // The JSON text is complete, but only a line feed marks the end of a response, so a
        // connection closed before it counts as cut off.
        QTest::addRow("closed without a full line") << head + R"("ok":true,"result":{}})" << false << QByteArray("[null]")
            << QByteArray("{}") << "The VEXO Vidizi diagnostic connection closed before returning a complete response.";
        QTest::addRow("closed without answering") << QByteArray() << false << QByteArray("[null]") << QByteArray("{}")
            << "The VEXO Vidizi diagnostic connection closed before returning a complete response.";
    }

    void responses()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, succeeded);
        QFETCH(QByteArray, result);
        QFETCH(QByteArray, error);
        QFETCH(QString, message);

        // The responder runs on the server thread, so it holds its own copy of the row's response.
        const auto service = serveOnly([response](const QByteArray& line) {
            QByteArray answer = response;
            // Puts the id of the actual request in place of the marker, at each occurrence, since
            // one row sends two lines. Rows without the marker keep their wrong or missing id.
            answer.replace("%ID%", FakeDiagnosticService::parse(line).value(QStringLiteral("id")).toString().toLatin1());
            return std::optional<QByteArray>(answer);
        });
        QVERIFY(service);
        QJsonValue resultValue;
        QJsonObject errorObject;
        QString text;
        QCOMPARE(ApplicationConnection(shortLimits())
                     .call(QStringLiteral("diagnostics.getSnapshot"), {}, &resultValue, &errorObject, &text),
                 succeeded);
        QCOMPARE(text, message);
        // Comparing inside an array allows results of any JSON type, null included, which is also
        // what the failing rows expect.
        QCOMPARE(QJsonArray{resultValue}, QJsonDocument::fromJson(result).array());
        QCOMPARE(errorObject, parseObject(error));
    }

    void responseSizeBound_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("lineFeed");
        QTest::addRow("line at the limit accepted") << 0 << true;
        QTest::addRow("one byte more refused") << 1 << true;
        QTest::addRow("no line feed beyond the limit refused") << 1 << false;
    }

    void responseSizeBound()
    {
        QFETCH(int, extra);
        QFETCH(bool, lineFeed);
        ApplicationConnection::Limits limits = shortLimits();
        // Unlike the request limit, this one leaves the line feed out: a line of 8192 bytes
        // followed by a line feed is still accepted.
        limits.maxResponseBytes = 8192;
        const auto service = serveOnly([&](const QByteArray& line) {
            // chopped(1) takes the line feed off, so this is the size of the envelope around an
            // empty string result.
            const QByteArray empty = FakeDiagnosticService::success(line, QString()).chopped(1);
            QByteArray answer = FakeDiagnosticService::success(
                                    line, QString(int(limits.maxResponseBytes - empty.size() + extra), QLatin1Char('r')))
                                    .chopped(1);
            // With extra at 1 the text has 8193 bytes. The row without a line feed adds 1000
            // spaces, so the client has to stop at the limit and cannot wait for the end of a
            // line.
            if (lineFeed)
                return std::optional<QByteArray>(answer + '\n');
            // Without a line feed the service keeps the connection open: only the cap ends the read.
            answer += QByteArray(1000, ' ');
            return std::optional<QByteArray>(answer);
        });
        QVERIFY(service);
        QJsonValue result;
        QJsonObject error;
        QString message;
        const bool ok = ApplicationConnection(limits).call(QStringLiteral("diagnostics.getSnapshot"), {}, &result,
                                                           &error, &message);
        QCOMPARE(ok, extra == 0);
        QCOMPARE(message, extra == 0 ? QString() : QStringLiteral("The diagnostic response exceeds the allowed size."));
        if (ok) {
            const QByteArray sameSizeRequest =
                QJsonDocument(QJsonObject{{QStringLiteral("id"), QString(36, QLatin1Char('0'))}}).toJson(QJsonDocument::Compact);
            // Without its line feed the envelope takes 95 bytes, so 8192 - 95 = 8097 letters must
            // arrive, which shows that the longest line is not cut.
            const qint64 envelope = FakeDiagnosticService::success(sameSizeRequest, QString()).size() - 1;
            QCOMPARE(result.toString(), QString(int(limits.maxResponseBytes - envelope), QLatin1Char('r')));
        }
    }

    void silentServiceTimesOut()
    {
        // An optional without a value keeps the connection open and silent, unlike an empty array,
        // which would close it and lead to the message about a closed connection.
        const auto service = serveOnly([](const QByteArray&) { return std::optional<QByteArray>(); });
        QVERIFY(service);
        QJsonValue result;
        QJsonObject error;
        QString message;
        QVERIFY(!ApplicationConnection(shortLimits()).call(QStringLiteral("diagnostics.getEvents"), {}, &result, &error, &message));
        QCOMPARE(message, QStringLiteral("Timed out while waiting for the diagnostic response."));
        // The request did arrive, so the time ran out while waiting for the answer and not while
        // connecting or sending.
        QCOMPARE(service->requestLines().size(), 1);
    }

    void deadSocketFailsToConnect()
    {
        // The descriptor names the running test process and has no socket. As the lone one it is
        // chosen without a probe, so the failure appears only when the request tries to connect.
        addInstance(QStringLiteral("gone"), false);
        QJsonValue result;
        QJsonObject error;
        QString message;
        QVERIFY(!ApplicationConnection(shortLimits()).call(QStringLiteral("diagnostics.getUi"), {}, &result, &error, &message));
        QVERIFY2(message.startsWith(QStringLiteral("Could not connect to VEXO Vidizi instance gone: ")), qPrintable(message));
        // The system's reason follows the prefix. Its wording is left open, but it must not be
        // empty.
        QVERIFY(message.size() > QStringLiteral("Could not connect to VEXO Vidizi instance gone: ").size());
        QVERIFY(error.isEmpty());
    }
};

// Runs the tests with a QCoreApplication and no window system, so no display is needed.
QTEST_GUILESS_MAIN(TestApplicationConnection)
#include "tst_application_connection.moc"

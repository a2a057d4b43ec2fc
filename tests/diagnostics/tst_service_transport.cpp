/*
 * Drives a real diagnostics service over its local socket and checks what reaches the file system
 * and the wire. A new application controller, service and test access object are built before each
 * test row, on private runtime and temporary folders shared by the whole run. Tests then start the
 * service, take the token, paths and server name from the access object, and talk to it through
 * raw clients. Settings such as time limits, folders and the output cap are changed before the
 * traffic they affect. Waiting is done with QTRY macros or qWait, which keep the event loop
 * turning so that the sockets can make progress.
 */
#include "app/controllers/application_controller.h"
#include "diagnostics/protocol/diagnostic_protocol.h"
#include "diagnostics/semantic_debug_service.h"
#include "tests/diagnostics/raw_client.h"
#include "tests/diagnostics/service_test_access.h"
#include "tests/support/ended_program.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLocalServer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace vexo::diagnostics;
using vexo::diagnostics::service::SemanticDebugService;
using vexo::diagnostics::service::SemanticDebugServiceTestAccess;
using vexo::test_diagnostics::RawClient;

namespace {

// Returns the permission bits including setuid, setgid and sticky, or -1 if nothing is there. It
// uses lstat, so a symbolic link is judged itself and not through its target. Tests also use the
// -1 as an existence check that works for sockets and dangling links.
int modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Builds one complete request with its LF. The default method does not exist, so a request that
// passes all earlier checks comes back as method_not_found, which tests take as proof that the
// line was read and authorized.
QByteArray requestLine(const QString& token, const QJsonValue& id,
                       const QString& method = QStringLiteral("diagnostics.noSuchMethod"))
{
    // An undefined id leaves the member out altogether, which is a different request from one with
    // a null id.
    QJsonObject request{{"apiVersion", 1}, {"token", token}, {"method", method}};
    if (!id.isUndefined())
        request.insert("id", id);
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

// Gives an empty string when the envelope has no error object, so a comparison with an expected
// code then fails instead of crashing.
QString errorCode(const QJsonObject& envelope)
{
    return envelope.value("error").toObject().value("code").toString();
}

} // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, whose rows it replays one by one. init() and cleanup() surround every row, so no running
// service carries over, but files outside the VEXO folder do and must be removed by the test that
// made them.
class TestServiceTransport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void descriptorIsPublishedOwnerOnly_data();
    void descriptorIsPublishedOwnerOnly();
    void secondStart();
    void everyStartDrawsAFreshIdentity();
    void destroyingRemovesDescriptorAndClients();
    void startFailures_data();
    void startFailures();
    void startRemovesWhatEndedProgramsLeft_data();
    void startRemovesWhatEndedProgramsLeft();

    void linesAndIds_data();
    void linesAndIds();
    void fortyRequestsInOneWrite();
    void blankLinesAreNotAnswered();
    void requestChecks_data();
    void requestChecks();
    void unauthorizedCloses_data();
    void unauthorizedCloses();
    void lineLengthBoundary_data();
    void lineLengthBoundary();
    void receiveBufferBoundary_data();
    void receiveBufferBoundary();
    void fifthClientIsAborted();
    void abortMidPassDropsOnlyThatClient();
    void idleClientsLoseTheirPlaces();
    void activeClientKeepsItsPlace();
    void clientTakingLongAnswersKeepsItsPlace();

private:
    // Starts the service and fails the test with the returned code if that does not work. The
    // check returns from this helper only, so the calling test goes on to its next statement.
    void startService(bool control = false);

    // The template is short on purpose of the socket path, which Unix limits to roughly 100 bytes.
    // Here it comes to 15 bytes for the root, 3 for "/t/", 24 for the name prefix and 32 for the
    // id, 74 in all.
    QTemporaryDir m_root{QStringLiteral("/tmp/vxd-XXXXXX")};
    QString m_runtime;
    QString m_tmp;
    // Declared in order of dependence: the service is given the application, and the access object
    // refers to the service. Destruction runs in reverse, so nothing outlives what it points to.
    std::unique_ptr<vexo::ui::controllers::ApplicationController> m_application;
    std::unique_ptr<SemanticDebugService> m_service;
    std::unique_ptr<SemanticDebugServiceTestAccess> m_access;
};

void TestServiceTransport::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_runtime = m_root.filePath("run");
    m_tmp = m_root.filePath("t");
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QDir().mkpath(m_tmp));
    // Owner-only access is what the XDG rules ask of a runtime directory, and Qt checks the
    // permissions when it resolves that location.
    QVERIFY(QFile::setPermissions(m_runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ExeOwner));
}

// The environment is set again for every row because one row of startFailures() points TMPDIR
// elsewhere. It has to happen before the service starts, since descriptor and socket paths are
// derived from it.
void TestServiceTransport::init()
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
    qputenv("TMPDIR", QFile::encodeName(m_tmp));
    m_application = std::make_unique<vexo::ui::controllers::ApplicationController>();
    m_service = std::make_unique<SemanticDebugService>(m_application.get());
    m_access = std::make_unique<SemanticDebugServiceTestAccess>(*m_service);
}

void TestServiceTransport::cleanup()
{
    // The access object goes first because it holds a reference to the service, and the service
    // before the application it was given.
    m_access.reset();
    m_service.reset();
    m_application.reset();
    QDir(m_runtime + "/VEXO").removeRecursively();
    // One row of startFailures() puts a plain file at this path, which removeRecursively() on a
    // directory does not cover. In the other cases this call finds nothing to do.
    QFile::remove(m_runtime + "/VEXO");
}

void TestServiceTransport::startService(bool control)
{
    QString code;
    QVERIFY2(m_service->start(control, &code), qPrintable(code));
}

void TestServiceTransport::descriptorIsPublishedOwnerOnly_data()
{
    QTest::addColumn<bool>("control");
    QTest::addRow("read-only") << false;
    QTest::addRow("control") << true;
}

// Checks the published descriptor from all sides: where it lies, its exact bytes, its fields, and
// the modes of file, folder and socket. Clients find and authenticate to the service through this
// file, so a change in any field or format here changes the protocol.
void TestServiceTransport::descriptorIsPublishedOwnerOnly()
{
    QFETCH(bool, control);
    startService(control);

    const QString folder = m_runtime + "/VEXO/VEXO Vidizi/runtime/diagnostics";
    // The expected folder is spelled out by hand, so a change in the protocol helper shows up here
    // and not only as two helpers agreeing with each other.
    QCOMPARE(protocol::descriptorDirectory(), folder);
    const QString path = m_access->descriptorPath();
    QCOMPARE(path, protocol::descriptorFilePath(m_access->instanceId()));
    QCOMPARE(QFileInfo(path).path(), folder);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A space or line break would mean indented output. It also means that no value in the
    // descriptor may hold a space.
    QVERIFY(!bytes.contains(' ') && !bytes.contains('\n'));
    QJsonParseError parseError;
    const QJsonObject descriptor = QJsonDocument::fromJson(bytes, &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    // Compact: exactly what Qt writes for the parsed object.
    QCOMPARE(QJsonDocument(descriptor).toJson(QJsonDocument::Compact), bytes);

    QStringList keys = descriptor.keys();
    // QJsonObject returns its keys sorted, so this compares the full set: a field added to the
    // descriptor fails here as well as one removed.
    QCOMPARE(keys, QStringList({"apiVersion", "controlEnabled", "createdAtUtc", "instanceId",
                                "processId", "socketName", "token"}));
    QCOMPARE(descriptor.value("apiVersion").toDouble(), 1.0);
    // The parsed number would look the same if it were written as 1.0, so the text itself is
    // checked too. The comma is there because apiVersion sorts first and is followed by another
    // key.
    QVERIFY(bytes.contains("\"apiVersion\":1,"));
    const QString id = descriptor.value("instanceId").toString();
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
    QCOMPARE(id, m_access->instanceId());
    QVERIFY(QRegularExpression("^[0-9a-f]{64}$")
                .match(descriptor.value("token").toString())
                .hasMatch());
    QCOMPARE(descriptor.value("socketName").toString(), "vexo-motion-diagnostics-" + id);
    QCOMPARE(descriptor.value("processId").toDouble(), double(QCoreApplication::applicationPid()));
    QCOMPARE(descriptor.value("controlEnabled").toBool(), control);
    const QString created = descriptor.value("createdAtUtc").toString();
    QVERIFY(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")
                .match(created)
                .hasMatch());
    // An hour of slack in either direction is enough to show that the time is current and in UTC
    // without depending on how quickly the test runs.
    QVERIFY(qAbs(QDateTime::fromString(created, Qt::ISODateWithMs)
                     .secsTo(QDateTime::currentDateTimeUtc()))
            < 3600);

    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(modeOf(folder), 0700);
    // The socket itself is reachable by its owner only.
    QVERIFY(m_access->listening());
    // Masking with 077 keeps the group and other bits, so 0700 and 0600 both pass while 0755
    // leaves 055 and fails.
    QCOMPARE(modeOf(m_access->serverName()) & 077, 0);
    QCOMPARE(QFileInfo(m_access->serverName()).path(), m_tmp);

    // A new instance begins with exactly one event, and both the event ids and the revision count
    // from 1.
    const QList<QJsonObject> events = m_access->events();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().value("code").toString(), "service.started");
    QCOMPARE(events.first().value("id").toDouble(), 1.0);
    QCOMPARE(events.first().value("revision").toDouble(), 1.0);
    QVERIFY(!events.first().contains("data"));
}

// Starting again with the same control setting succeeds and changes nothing, while a different
// setting is refused. In both cases the running instance keeps its id, socket and descriptor.
void TestServiceTransport::secondStart()
{
    startService(false);
    const QString id = m_access->instanceId();
    // The marker value shows that a successful start leaves the caller's code string alone and
    // does not clear it.
    QString code = "untouched";
    QVERIFY(m_service->start(false, &code));
    QCOMPARE(code, "untouched");
    QCOMPARE(m_access->instanceId(), id);

    QVERIFY(!m_service->start(true, &code));
    QCOMPARE(code, "already_running");
    QCOMPARE(m_access->instanceId(), id);
    QVERIFY(m_access->listening());
    QVERIFY(QFile::exists(m_access->descriptorPath()));
}

void TestServiceTransport::everyStartDrawsAFreshIdentity()
{
    startService();
    // These are copied before stop(), which empties the id and token, so that the old files can
    // still be looked for and the new values compared.
    const QString firstId = m_access->instanceId();
    const QString firstToken = m_access->token();
    const QString firstPath = m_access->descriptorPath();
    const QString firstServer = m_access->serverName();

    m_service->stop();
    QVERIFY(!QFile::exists(firstPath));
    QVERIFY(!QFile::exists(firstServer));
    QVERIFY(m_access->instanceId().isEmpty() && m_access->token().isEmpty());
    // The event history ends with the instance. After the second start it holds one event again,
    // not two.
    QVERIFY(m_access->events().isEmpty());

    startService();
    QVERIFY(m_access->instanceId() != firstId);
    QVERIFY(m_access->token() != firstToken);
    QVERIFY(m_access->descriptorPath() != firstPath);
    QVERIFY(m_access->serverName() != firstServer);
    QVERIFY(QFile::exists(m_access->descriptorPath()));
    QCOMPARE(m_access->events().size(), 1);
}

void TestServiceTransport::destroyingRemovesDescriptorAndClients()
{
    startService();
    const QString path = m_access->descriptorPath();
    RawClient client(m_access->serverName());
    QTRY_COMPARE(m_access->clientCount(), 1);
    // The access object is dropped before the service it refers to, so the path had to be read
    // earlier. Destroying the service without calling stop() must clean up in the same way.
    m_access.reset();
    m_service.reset();
    QVERIFY(!QFile::exists(path));
    QTRY_VERIFY(client.disconnected);
    // The client sees the connection close and gets no farewell line.
    QVERIFY(client.rawLines.isEmpty());
}

void TestServiceTransport::startFailures_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("expected");

    QTest::addRow("file in place of the folder") << "file" << "descriptor_directory_unavailable";
    QTest::addRow("link in place of the folder")
        << "link" << "descriptor_directory_permissions_failed";
    QTest::addRow("folder of another user")
        << "foreign" << "descriptor_directory_permissions_failed";
    QTest::addRow("folder from an empty temporary path")
        << "relative" << "descriptor_directory_unavailable";
    QTest::addRow("socket path too long") << "long" << "local_server_listen_failed";
    QTest::addRow("empty temporary path for the socket")
        << "no-socket-folder" << "local_server_listen_failed";
}

// Plants one obstacle per row, then checks that a failed start reports the right code and leaves
// nothing behind: no instance identity, events, socket or descriptor.
void TestServiceTransport::startFailures()
{
    QFETCH(QString, plant);
    QFETCH(QString, expected);

    const QString folder = m_runtime + "/VEXO/VEXO Vidizi/runtime/diagnostics";
    // A target for the link row that lies outside the runtime folder. It is made for every row so
    // that the checks on its mode and contents need no special case.
    QTemporaryDir elsewhere(m_root.filePath("elsewhere-XXXXXX"));
    if (plant == "file") {
        QFile file(m_runtime + "/VEXO");
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (plant == "link") {
        // Only the last folder is replaced by a link; its parents are real. The target is a usable
        // directory of the same user, so the refusal comes from its being a link.
        QVERIFY(QDir().mkpath(m_runtime + "/VEXO/VEXO Vidizi/runtime"));
        QVERIFY(QFile::link(elsewhere.path(), folder));
    } else if (plant == "foreign") {
        if (::geteuid() != 0)
            QSKIP("handing a folder to another user needs root");
        QVERIFY(QDir().mkpath(folder));
        // 65534 is simply an id other than root's. The folder exists and root could write to it,
        // so only a check of the owner can refuse it.
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    } else if (plant == "relative") {
        // Both sources of a base folder return nothing, which would leave a path relative to the
        // working directory. The last check of this test looks for a VEXO folder there.
        m_access->setDescriptorDirectory([] {
            return protocol::detail::descriptorDirectoryFrom(
                [](QStandardPaths::StandardLocation) { return QString(); }, QString());
        });
    } else if (plant == "long") {
        // The folder name alone has 110 characters, so the socket path is over the limit of about
        // 100 bytes before the name is added. The folder does exist, which leaves the length as
        // the only obstacle.
        const QString longTmp = m_root.filePath(QString(110, u'x'));
        QVERIFY(QDir().mkpath(longTmp));
        qputenv("TMPDIR", QFile::encodeName(longTmp));
    } else if (plant == "no-socket-folder") {
        m_access->setTemporaryPath([] { return QString(); });
    }
    const int modeBefore = modeOf(elsewhere.path());
    // QDir::System is needed because Qt lists sockets as system files; with QDir::Files alone a
    // leftover socket would go unnoticed.
    const QStringList socketsBefore = QDir(m_tmp).entryList(QDir::System | QDir::Files);

    QString code;
    QVERIFY(!m_service->start(true, &code));
    QCOMPARE(code, expected);
    QVERIFY(!m_access->running());
    QVERIFY(!m_access->listening());
    QVERIFY(m_access->instanceId().isEmpty() && m_access->token().isEmpty());
    QVERIFY(m_access->events().isEmpty());
    QCOMPARE(QDir(m_tmp).entryList(QDir::System | QDir::Files), socketsBefore);
    QVERIFY(QDir(folder).entryList({"instance-*.json"}, QDir::Files).isEmpty());
    // A planted link's target keeps its permissions.
    QCOMPARE(modeOf(elsewhere.path()), modeBefore);
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    QVERIFY(!QFileInfo::exists("VEXO"));
}

void TestServiceTransport::startRemovesWhatEndedProgramsLeft_data()
{
    QTest::addColumn<QString>("socket");
    QTest::addColumn<bool>("processGone");
    QTest::addColumn<QString>("plant");
    QTest::addColumn<bool>("descriptorKept");
    QTest::addColumn<bool>("socketKept");

    // socket: "refusing" (the file of a killed program), "missing", "listening" (a running
    // instance), "foreign refusing" (another user's), "elsewhere refusing" (a name outside the
    // temporary folder). plant: how the descriptor file is laid down.
    QTest::addRow("killed program") << "refusing" << false << "file" << false << false;
    QTest::addRow("killed program, process gone") << "refusing" << true << "file" << false << false;
    QTest::addRow("process gone, no socket") << "missing" << true << "file" << false << false;
    QTest::addRow("running instance") << "listening" << false << "file" << true << true;
    QTest::addRow("running process, socket not here") << "missing" << false << "file" << true << true;
    QTest::addRow("process gone, socket still answers") << "listening" << true << "file" << true << true;
    QTest::addRow("file not named after its instance") << "refusing" << false << "other name" << true << true;
    QTest::addRow("not a descriptor") << "refusing" << false << "garbage" << true << true;
    QTest::addRow("link to a killed program's descriptor") << "refusing" << false << "link" << true << true;
    QTest::addRow("another user's descriptor") << "refusing" << false << "foreign" << true << true;
    // Descriptor and socket are judged separately. The descriptor is this user's and its instance
    // is dead, so it goes, but the socket stays because it belongs to someone else, or in the next
    // row because it lies elsewhere.
    QTest::addRow("another user's socket") << "foreign refusing" << false << "file" << false << true;
    QTest::addRow("socket outside the temporary folder")
        << "elsewhere refusing" << false << "file" << false << true;
}

// A program that was killed or crashed leaves its descriptor and socket behind; the next start
// removes them, and nothing else: not a running instance's files, nor anything that is not
// exactly a descriptor and socket of this user.
void TestServiceTransport::startRemovesWhatEndedProgramsLeft()
{
    QFETCH(QString, socket);
    QFETCH(bool, processGone);
    QFETCH(QString, plant);
    QFETCH(bool, descriptorKept);
    QFETCH(bool, socketKept);
    if ((plant == "foreign" || socket.startsWith("foreign")) && ::geteuid() != 0)
        QSKIP("handing a file to another user needs root");

    const QString folder = m_runtime + "/VEXO/VEXO Vidizi/runtime/diagnostics";
    QVERIFY(QDir().mkpath(folder));
    const QString id = "0123456789abcdef0123456789abcdef";
    // The row outside the temporary folder stores an absolute path as the socket name. In the
    // others it is the bare name, which QLocalServer resolves against the temporary folder, giving
    // the same file as socketPath.
    const QString socketName = socket.startsWith("elsewhere")
        ? m_root.filePath("elsewhere.sock")
        : protocol::localServerName(id);
    const QString socketPath = socket.startsWith("elsewhere") ? socketName : m_tmp + "/" + socketName;
    QFile::remove(socketPath); // a row that failed before its end may have left it
    QLocalServer server;
    if (socket == "listening") {
        QVERIFY(server.listen(socketName));
    } else if (socket != "missing") {
        QVERIFY(vexo::test_support::plantRefusingSocket(socketPath));
        if (socket.startsWith("foreign"))
            QCOMPARE(::chown(QFile::encodeName(socketPath).constData(), 65534, 65534), 0);
    }
    const qint64 processId = processGone ? vexo::test_support::endedProcessId()
                                         : QCoreApplication::applicationPid();
    QVERIFY(processId > 0);
    // A descriptor with the same seven fields and value forms that a real start publishes, so that
    // rows differ only in what they plant on purpose.
    const QJsonObject descriptor{{"apiVersion", 1},
                                 {"instanceId", id},
                                 {"socketName", socketName},
                                 {"token", QString(64, u'a')},
                                 {"processId", double(processId)},
                                 {"controlEnabled", false},
                                 {"createdAtUtc", "2026-12-26T10:00:00.000Z"}};
    QByteArray bytes = QJsonDocument(descriptor).toJson(QJsonDocument::Compact);
    if (plant == "garbage")
        bytes = "not a descriptor";
    // For the row with another name the contents stay valid, and only the mismatch between file
    // name and instanceId protects the file.
    const QString descriptorPath =
        folder + (plant == "other name" ? "/instance-fedcba.json" : "/instance-" + id + ".json");
    // In the link row the valid descriptor is stored outside the folder and only a link lies in
    // it. Both the link and its target must survive.
    const QString written = plant == "link" ? m_root.filePath("stored.json") : descriptorPath;
    QFile file(written);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    if (plant == "link")
        QVERIFY(QFile::link(written, descriptorPath));
    if (plant == "foreign")
        QCOMPARE(::chown(QFile::encodeName(written).constData(), 65534, 65534), 0);

    startService();
    // QFileInfo::exists() follows links and would report a dangling one as absent, so the link
    // itself is asked for first.
    QCOMPARE(QFileInfo(descriptorPath).isSymLink() || QFileInfo::exists(descriptorPath), descriptorKept);
    // In rows without a socket there is no file to keep, so -1 is expected even where the table
    // says the socket is kept.
    QCOMPARE(modeOf(socketPath) != -1, socketKept && socket != "missing");
    // The new instance is published beside whatever stays.
    QVERIFY(QFile::exists(m_access->descriptorPath()));
    QVERIFY(m_access->listening());
    if (plant == "link")
        QVERIFY(QFile::exists(written));

    // The socket in the temporary folder and the stored descriptor are outside what cleanup()
    // deletes, and the fixed id makes later rows use the same paths.
    server.close();
    QFile::remove(socketPath);
    QFile::remove(written);
}

void TestServiceTransport::linesAndIds_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<QJsonValue>("id");
    QTest::addColumn<QJsonValue>("echoed");

    QTest::addRow("lf, string id") << QByteArray("\n") << QJsonValue("abc") << QJsonValue("abc");
    QTest::addRow("crlf, number id") << QByteArray("\r\n") << QJsonValue(7) << QJsonValue(7);
    QTest::addRow("lf, object id") << QByteArray("\n") << QJsonValue(QJsonObject{{"k", true}})
                                   << QJsonValue(QJsonObject{{"k", true}});
    // A request without an id is still answered, and the answer carries null in its place.
    QTest::addRow("crlf, no id") << QByteArray("\r\n") << QJsonValue(QJsonValue::Undefined)
                                 << QJsonValue(QJsonValue::Null);
}

void TestServiceTransport::linesAndIds()
{
    QFETCH(QByteArray, ending);
    QFETCH(QJsonValue, id);
    QFETCH(QJsonValue, echoed);
    startService();

    RawClient client(m_access->serverName());
    QByteArray line = requestLine(m_access->token(), id);
    // Takes off the LF that requestLine() adds, so that the row's own ending can follow.
    line.chop(1);
    client.send(line + ending + line + ending + line + ending);
    QTRY_COMPARE(client.lines.size(), 3);
    for (const QJsonObject& answer : client.lines) {
        // The sorted keys show that a failure has an error member and no result. The revision
        // stays at 1 because refused requests do not change it.
        QCOMPARE(answer.keys(), QStringList({"apiVersion", "error", "id", "ok", "revision"}));
        QCOMPARE(answer.value("id"), echoed);
        QCOMPARE(answer.value("ok"), QJsonValue(false));
        QCOMPARE(answer.value("apiVersion").toDouble(), 1.0);
        QCOMPARE(answer.value("revision").toDouble(), 1.0);
        QCOMPARE(answer.value("error").toObject().keys(), QStringList({"code"}));
        QCOMPARE(errorCode(answer), "method_not_found");
    }
    QVERIFY(client.connected());
}

// Requests that arrive together are answered in order, but at most 32 in one pass, so that one
// client cannot hold the event loop. Forty requests therefore take two passes, 32 and then 8.
void TestServiceTransport::fortyRequestsInOneWrite()
{
    startService();
    QList<int> passes;
    m_access->observePasses([&](int answered) { passes.append(answered); });

    RawClient client(m_access->serverName());
    // Waiting for the connection to be accepted lets the batch arrive at a client the service
    // already serves, which keeps the split into passes predictable.
    QTRY_COMPARE(m_access->clientCount(), 1);
    QByteArray batch;
    for (int i = 0; i < 40; ++i)
        batch += requestLine(m_access->token(), i);
    client.send(batch);
    QTRY_COMPARE(client.lines.size(), 40);
    for (int i = 0; i < 40; ++i)
        QCOMPARE(client.lines.at(i).value("id").toInt(), i);
    QCOMPARE(passes, QList<int>({32, 8}));
}

void TestServiceTransport::blankLinesAreNotAnswered()
{
    startService();
    RawClient client(m_access->serverName());
    // Four blank lines come first: empty, spaces, a lone CR, and a tab with a space and CR.
    // Reading any of them as a request would produce an invalid_json answer ahead of the real one.
    client.send("\n   \n\r\n\t \r\n" + requestLine(m_access->token(), "last"));
    QTRY_COMPARE(client.lines.size(), 1);
    QCOMPARE(client.lines.first().value("id").toString(), "last");
    // Nothing else follows: the next answer is the one for the next request.
    client.send(requestLine(m_access->token(), "next"));
    QTRY_COMPARE(client.lines.size(), 2);
    QCOMPARE(client.lines.at(1).value("id").toString(), "next");
}

void TestServiceTransport::requestChecks_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("idEchoed");

    // Rows are built before the service has started and drawn its token, so they carry a
    // placeholder that requestChecks() replaces.
    const QByteArray t = "@TOKEN@";
    // Text that is not a JSON object has no id to read, so these three answers carry null. From
    // the next row on the id is echoed even though the request is refused.
    QTest::addRow("not json") << QByteArray("{nope") << "invalid_json" << false;
    QTest::addRow("json array") << QByteArray("[1,2]") << "invalid_json" << false;
    QTest::addRow("json string") << QByteArray("\"x\"") << "invalid_json" << false;
    QTest::addRow("version missing")
        << QByteArray("{\"id\":5,\"token\":\"" + t + "\",\"method\":\"m\"}")
        << "unsupported_api_version" << true;
    QTest::addRow("version as string")
        << QByteArray("{\"id\":5,\"apiVersion\":\"1\",\"token\":\"" + t + "\",\"method\":\"m\"}")
        << "unsupported_api_version" << true;
    QTest::addRow("version 2")
        << QByteArray("{\"id\":5,\"apiVersion\":2,\"token\":\"" + t + "\",\"method\":\"m\"}")
        << "unsupported_api_version" << true;
    // JSON has one number type, so 1.0 equals 1 and passes. The string "1" above does not.
    QTest::addRow("version 1.0 passes")
        << QByteArray("{\"id\":5,\"apiVersion\":1.0,\"token\":\"" + t + "\",\"method\":\"m\"}")
        << "method_not_found" << true;
    QTest::addRow("method missing")
        << QByteArray("{\"id\":5,\"apiVersion\":1,\"token\":\"" + t + "\"}") << "invalid_method"
        << true;
    QTest::addRow("method a number")
        << QByteArray("{\"id\":5,\"apiVersion\":1,\"token\":\"" + t + "\",\"method\":3}")
        << "invalid_method" << true;
    QTest::addRow("method empty")
        << QByteArray("{\"id\":5,\"apiVersion\":1,\"token\":\"" + t + "\",\"method\":\"\"}")
        << "invalid_method" << true;
    // Leaving params out is allowed, as the row for version 1.0 shows, but an explicit null is not
    // the same as leaving it out.
    QTest::addRow("params null")
        << QByteArray("{\"id\":5,\"apiVersion\":1,\"token\":\"" + t
                      + "\",\"method\":\"m\",\"params\":null}")
        << "invalid_params" << true;
    QTest::addRow("params an array")
        << QByteArray("{\"id\":5,\"apiVersion\":1,\"token\":\"" + t
                      + "\",\"method\":\"m\",\"params\":[]}")
        << "invalid_params" << true;
    // Also carries an unknown member, which is ignored and not refused.
    QTest::addRow("params an object passes")
        << QByteArray("{\"id\":5,\"apiVersion\":1,\"token\":\"" + t
                      + "\",\"method\":\"m\",\"params\":{\"a\":1},\"extra\":true}")
        << "method_not_found" << true;
}

void TestServiceTransport::requestChecks()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QFETCH(bool, idEchoed);
    startService();

    line.replace("@TOKEN@", m_access->token().toUtf8());
    RawClient client(m_access->serverName());
    // A good request follows in the same write, to show that a malformed one costs only its own
    // answer and not the connection.
    client.send(line + '\n' + requestLine(m_access->token(), "after"));
    QTRY_COMPARE(client.lines.size(), 2);
    const QJsonObject answer = client.lines.first();
    QCOMPARE(errorCode(answer), expected);
    QCOMPARE(answer.value("id"), idEchoed ? QJsonValue(5) : QJsonValue(QJsonValue::Null));
    // The connection stays open and the next line is served.
    QCOMPARE(client.lines.at(1).value("id").toString(), "after");
    QVERIFY(client.connected());
}

void TestServiceTransport::unauthorizedCloses_data()
{
    QTest::addColumn<QString>("form");
    QTest::addRow("missing") << "missing";
    QTest::addRow("a number") << "number";
    QTest::addRow("empty") << "empty";
    QTest::addRow("one digit short") << "short";
    QTest::addRow("one digit more") << "long";
    QTest::addRow("last digit changed") << "changed";
    QTest::addRow("upper case") << "upper";
}

// A wrong token gets one answer, with the id echoed, and then the connection closes. The valid
// request sent right behind it must stay unanswered.
void TestServiceTransport::unauthorizedCloses()
{
    QFETCH(QString, form);
    startService();
    const QString token = m_access->token();

    // No token is set here, which is already the form for the "missing" row, so that row has no
    // branch below.
    QJsonObject request{{"apiVersion", 1}, {"id", "bad"}, {"method", "m"}};
    if (form == "number")
        request.insert("token", 12);
    else if (form == "empty")
        request.insert("token", "");
    else if (form == "short")
        request.insert("token", token.left(63));
    else if (form == "long")
        request.insert("token", token + "0");
    else if (form == "changed")
        request.insert("token", token.left(63) + (token.endsWith('0') ? "1" : "0"));
    else if (form == "upper")
        request.insert("token", token.toUpper() == token ? token + "x" : token.toUpper());
    RawClient client(m_access->serverName());
    client.send(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n'
                + requestLine(token, "after"));
    QTRY_VERIFY(client.disconnected);
    QCOMPARE(client.lines.size(), 1);
    QCOMPARE(errorCode(client.lines.first()), "unauthorized");
    QCOMPARE(client.lines.first().value("id").toString(), "bad");
    QTRY_COMPARE(m_access->clientCount(), 0);
}

void TestServiceTransport::lineLengthBoundary_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("processed");
    QTest::addRow("65536 bytes processed") << 65536 << true;
    QTest::addRow("65537 bytes refused") << 65537 << false;
}

void TestServiceTransport::lineLengthBoundary()
{
    QFETCH(int, length);
    QFETCH(bool, processed);
    startService();

    QByteArray line = requestLine(m_access->token(), "big");
    line.chop(1);
    line.chop(1); // the closing brace
    line += ",\"pad\":\"";
    // Two bytes are kept for the closing quote and brace. If the line stands at 150 bytes, a
    // length of 65536 needs 65384 bytes of padding, and 150 + 65384 + 2 gives 65536.
    line += QByteArray(length - line.size() - 2, 'p');
    line += "\"}";
    QCOMPARE(line.size(), length);

    RawClient client(m_access->serverName());
    // A CR before the LF is not counted.
    client.send(line + "\r\n" + requestLine(m_access->token(), "after"));
    if (processed) {
        QTRY_COMPARE(client.lines.size(), 2);
        QCOMPARE(client.lines.first().value("id").toString(), "big");
        QCOMPARE(errorCode(client.lines.first()), "method_not_found");
        QVERIFY(client.connected());
    } else {
        QTRY_VERIFY(client.disconnected);
        QCOMPARE(client.lines.size(), 1);
        QCOMPARE(errorCode(client.lines.first()), "message_too_large");
        // An oversized line is refused without being parsed, so its id is not known and the answer
        // carries null, although the line does contain one.
        QCOMPARE(client.lines.first().value("id"), QJsonValue(QJsonValue::Null));
    }
}

void TestServiceTransport::receiveBufferBoundary_data()
{
    QTest::addColumn<int>("size");
    QTest::addRow("131072 bytes wait") << 131072;
    QTest::addRow("131073 bytes refused") << 131073;
}

void TestServiceTransport::receiveBufferBoundary()
{
    QFETCH(int, size);
    startService();
    RawClient client(m_access->serverName());
    QTRY_COMPARE(m_access->clientCount(), 1);
    // There is no LF, so the bytes stay in the buffer as an unfinished line. The line limit of
    // 65536 does not apply yet; only the buffer limit of 131072, twice as much, does.
    client.send(QByteArray(size, 'a'));
    if (size == 131072) {
        // Waits until every byte has arrived; checking for silence earlier would pass before the
        // service had read anything.
        QTRY_COMPARE(m_access->bufferedBytes(), qsizetype(size));
        QVERIFY(client.rawLines.isEmpty());
        QVERIFY(client.connected());
    } else {
        QTRY_VERIFY(client.disconnected);
        QCOMPARE(client.lines.size(), 1);
        QCOMPARE(errorCode(client.lines.first()), "receive_buffer_limit");
        QCOMPARE(client.lines.first().value("id"), QJsonValue(QJsonValue::Null));
    }
}

void TestServiceTransport::fifthClientIsAborted()
{
    startService();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<RawClient>(m_access->serverName()));
        // Each connection is counted before the next is made, so it is certain which client comes
        // fifth.
        QTRY_COMPARE(m_access->clientCount(), i + 1);
    }
    RawClient fifth(m_access->serverName());
    QTRY_VERIFY(fifth.disconnected);
    // Both the complete lines and the raw bytes are checked: a client over the limit is dropped
    // without even part of an answer.
    QVERIFY(fifth.rawLines.isEmpty() && fifth.received.isEmpty());
    QCOMPARE(m_access->clientCount(), 4);

    for (const auto& client : clients) {
        client->send(requestLine(m_access->token(), "still"));
        QTRY_COMPARE(client->lines.size(), 1);
    }
    // A client that leaves frees its place at once for a new one.
    clients.front()->socket.disconnectFromServer();
    QTRY_COMPARE(m_access->clientCount(), 3);
    RawClient next(m_access->serverName());
    QTRY_COMPARE(m_access->clientCount(), 4);
    next.send(requestLine(m_access->token(), "next"));
    QTRY_COMPARE(next.lines.size(), 1);
    QVERIFY(!next.disconnected);
}

void TestServiceTransport::abortMidPassDropsOnlyThatClient()
{
    startService();
    RawClient other(m_access->serverName());
    RawClient slow(m_access->serverName());
    QTRY_COMPARE(m_access->clientCount(), 2);
    // Two answers fit, the third would pass the cap on unsent output.
    m_access->setOutputLimit(2 * requestLine(m_access->token(), 1).size() + 60);

    QByteArray batch;
    for (int i = 0; i < 6; ++i)
        batch += requestLine(m_access->token(), i);
    slow.send(batch);
    QTRY_VERIFY(slow.disconnected);
    // Answers already queued when the cap is passed are thrown away with the connection, so the
    // client receives none of them.
    QVERIFY(slow.rawLines.isEmpty());
    QTRY_COMPARE(m_access->clientCount(), 1);

    other.send(requestLine(m_access->token(), "other"));
    QTRY_COMPARE(other.lines.size(), 1);
    QCOMPARE(other.lines.first().value("id").toString(), "other");
}

void TestServiceTransport::idleClientsLoseTheirPlaces()
{
    // The default is 10 seconds and has to be read before the next line replaces it. The shorter
    // limit is set before the start so that it holds for every client.
    QCOMPARE(m_access->idleTimeout(), 10000);
    m_access->setIdleTimeout(300);
    startService();

    // Four ways of holding a place without asking anything: silence, a request line that never
    // ends, blank lines only, and silence after one answered request.
    RawClient silent(m_access->serverName());
    RawClient unfinished(m_access->serverName());
    RawClient blank(m_access->serverName());
    RawClient answered(m_access->serverName());
    QTRY_COMPARE(m_access->clientCount(), 4);
    // Without its LF this is a complete request that still counts as idle: bytes arriving are not
    // enough, a request has to be finished.
    unfinished.send(requestLine(m_access->token(), "never").chopped(1));
    blank.send("\n \r\n\n");
    answered.send(requestLine(m_access->token(), "once"));
    QTRY_COMPARE(answered.lines.size(), 1);

    // While they hold the places a fifth client is turned away.
    {
        RawClient refused(m_access->serverName());
        QTRY_VERIFY(refused.disconnected);
    }

    for (RawClient* client : {&silent, &unfinished, &blank, &answered})
        QTRY_VERIFY(client->disconnected);
    QTRY_COMPARE(m_access->clientCount(), 0);
    QVERIFY(silent.rawLines.isEmpty() && unfinished.rawLines.isEmpty() && blank.rawLines.isEmpty());
    // Closing for idleness sends no notice, so the earlier answer remains the only line.
    QCOMPARE(answered.lines.size(), 1);

    RawClient legitimate(m_access->serverName());
    QTRY_COMPARE(m_access->clientCount(), 1);
    legitimate.send(requestLine(m_access->token(), "served"));
    QTRY_COMPARE(legitimate.lines.size(), 1);
    QCOMPARE(legitimate.lines.first().value("id").toString(), "served");
}

void TestServiceTransport::activeClientKeepsItsPlace()
{
    m_access->setIdleTimeout(1500);
    startService();
    RawClient active(m_access->serverName());
    RawClient silent(m_access->serverName());
    QTRY_COMPARE(m_access->clientCount(), 2);

    // Requests well inside the limit, for more than twice the limit: each one restarts the clock.
    int sent = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3500) {
        active.send(requestLine(m_access->token(), sent++));
        QTRY_COMPARE(active.lines.size(), sent);
        // A pause of 150 ms is a tenth of the limit, which leaves room for a slow machine.
        QTest::qWait(150);
        QVERIFY(!active.disconnected);
    }
    // The silent client is the control: it shows that the limit was in force during these 3.5
    // seconds, so the other one stayed because of its requests.
    QVERIFY(silent.disconnected);
    QCOMPARE(m_access->clientCount(), 1);
}

void TestServiceTransport::clientTakingLongAnswersKeepsItsPlace()
{
    m_access->setIdleTimeout(500);
    startService();
    // A client that asks once for far more than the socket holds and then takes it slowly, a
    // small piece at a time, for several times the limit.
    QLocalSocket reader;
    // Qt stops reading from the system socket once it holds 8192 bytes. Answers then back up into
    // the service, where a larger buffer here would swallow them.
    reader.setReadBufferSize(8192);
    reader.connectToServer(m_access->serverName());
    QVERIFY(reader.waitForConnected());
    QTRY_COMPARE(m_access->clientCount(), 1);
    // The requests are at most 140 bytes each, about 42000 in all, well under the receive limit of
    // 131072, so the batch itself is not refused.
    const int requests = 300;
    QByteArray batch;
    for (int i = 0; i < requests; ++i)
        batch += requestLine(m_access->token(), i, QStringLiteral("diagnostics.getCapabilities"));
    reader.write(batch);
    reader.flush();

    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    // No request is sent in this loop, so only the taking of answers can keep the place. The limit
    // of two minutes ends the loop if the answers stop coming.
    while (received.count('\n') < requests && reader.state() == QLocalSocket::ConnectedState
           && clock.elapsed() < 120000) {
        QTest::qWait(40);
        received += reader.read(8192);
    }
    QCOMPARE(received.count('\n'), requests);
    QCOMPARE(reader.state(), QLocalSocket::ConnectedState);
    // Reading has to last more than three times the idle limit. If the answers were taken sooner,
    // the checks above would pass without proving anything.
    QVERIFY2(clock.elapsed() > 1500, qPrintable(QStringLiteral("all %1 bytes taken in %2 ms").arg(received.size()).arg(clock.elapsed())));
}

// Runs on QCoreApplication, which provides the event loop for the sockets and needs no display.
// The moc file is included after it because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestServiceTransport)
#include "tst_service_transport.moc"

/*
 * Sends one diagnostic request to a running application over a local socket and hands back the
 * reply. A call goes from a fixed list of methods to the choice of an instance, whose descriptor
 * file supplies the socket name and the token, then to one line of JSON written and one line read.
 * The reply is accepted only if its version, request identifier and shape fit. No connection is
 * kept between calls, and the calling thread blocks while it waits, within the times set in
 * m_limits.
 */
#include "application_connection.h"

#include "diagnostics/protocol/diagnostic_protocol.h"
#include "diagnostics/protocol/instance_liveness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <cmath>
#include <memory>
#include <optional>

namespace vexo::mcp {

namespace protocol = diagnostics::protocol;

namespace {

// Caps how many descriptor files a search takes into account. Unreadable and invalid files count
// too; valid descriptors of ended programs do not.
constexpr int kMaxDescriptorFiles = 64;
constexpr int kMaxSocketNameLength = 512;

// Always returns false, so a failing function can store its text and return in one statement.
// message may be null, which the folder search uses to ignore the text for a single bad file.
bool fail(QString* message, const QString& text)
{
    if (message != nullptr)
        *message = text;
    return false;
}

// A JSON number without fraction; the fallback for anything else.
double wholeNumberOr(const QJsonValue& value, double fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    // 2.0 passes and 2.5 gives the fallback. Callers use -1 as the fallback, so a missing or
    // malformed version is compared as -1 and does not match a real one.
    if (!std::isfinite(number) || std::floor(number) != number)
        return fallback;
    return number;
}

// Methods outside this set are never sent, so a new one must be added here before call can use it.
// The match is exact, including case. The set is built once, on first use.
const QSet<QString>& allowedMethods()
{
    static const QSet<QString> methods = {
        QStringLiteral("diagnostics.getUi"),
        QStringLiteral("diagnostics.ui"),
        QStringLiteral("diagnostics.spectrum"),
        QStringLiteral("diagnostics.screenshot"),
        QStringLiteral("diagnostics.getCapabilities"),
        QStringLiteral("diagnostics.getSnapshot"),
        QStringLiteral("diagnostics.getCamera"),
        QStringLiteral("diagnostics.camera"),
        QStringLiteral("diagnostics.getPerformance"),
        QStringLiteral("diagnostics.getEvents"),
        QStringLiteral("diagnostics.openVideo"),
        QStringLiteral("diagnostics.setCaptureFrameRate"),
        QStringLiteral("diagnostics.setRange"),
        QStringLiteral("diagnostics.setRoi"),
        QStringLiteral("diagnostics.setProcessingParameters"),
        QStringLiteral("diagnostics.playback"),
        QStringLiteral("diagnostics.startPreview"),
        QStringLiteral("diagnostics.cancelPreview"),
        QStringLiteral("diagnostics.setExportDestination"),
        QStringLiteral("diagnostics.startExport"),
        QStringLiteral("diagnostics.cancelExport"),
        QStringLiteral("diagnostics.cancelAnalysis"),
    };
    return methods;
}

} // namespace

ApplicationConnection::ApplicationConnection() = default;

ApplicationConnection::ApplicationConnection(const Limits& limits)
    : m_limits(limits)
{
}

bool ApplicationConnection::isAllowedMethod(const QString& method)
{
    return allowedMethods().contains(method);
}

// Returns true only when the application answered with a result. On false, error tells who failed:
// it holds the application's error object if the application refused the request and stays empty
// if the call failed on this side, for example through a timeout or a malformed reply. Both
// containers are cleared first, so nothing from an earlier call remains in them.
bool ApplicationConnection::call(const QString& method, const QJsonObject& params, QJsonValue* result,
                                 QJsonObject* error, QString* message) const
{
    if (result == nullptr || error == nullptr)
        return fail(message, tr("The application response containers are required."));
    *result = QJsonValue(QJsonValue::Null);
    *error = QJsonObject();
    // Done before any descriptor is read or socket opened, so an unknown method costs nothing and
    // reaches no application.
    if (!isAllowedMethod(method))
        return fail(message, tr("The requested diagnostic method is not allowed."));

    QJsonObject descriptor;
    if (!resolveInstance(&descriptor, message))
        return false;

    // A fresh identifier per call lets the reply be matched to exactly this request.
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject request{
        {QStringLiteral("apiVersion"), protocol::apiVersion()},
        {QStringLiteral("id"), requestId},
        {QStringLiteral("token"), descriptor.value(QStringLiteral("token")).toString()},
        {QStringLiteral("method"), method},
        {QStringLiteral("params"), params},
    };
    // Compact JSON escapes line feeds inside strings, so the one added here is the only one and
    // marks the end of the request. It counts towards the size limit.
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    if (line.size() > m_limits.maxRequestBytes)
        return fail(message, tr("The diagnostic request exceeds the allowed size."));

    // One connection for this request only; destroyed on every way out of the call.
    const auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(descriptor.value(QStringLiteral("socketName")).toString(), QIODevice::ReadWrite);
    if (!socket->waitForConnected(m_limits.connectTimeoutMs))
        return fail(message, tr("Could not connect to VEXO Vidizi instance %1: %2")
                                 .arg(descriptor.value(QStringLiteral("instanceId")).toString(), socket->errorString()));
    // After a failed exchange the connection is aborted, which closes it at once without waiting
    // for unsent data.
    if (!writeLine(socket.get(), line, message)) {
        socket->abort();
        return false;
    }
    QByteArray responseLine;
    if (!readLine(socket.get(), &responseLine, message)) {
        socket->abort();
        return false;
    }
    socket->disconnectFromServer();
    // The socket may already be closed at this point, so the wait is made only if it is not. Its
    // outcome is ignored because the reply has been read in full.
    if (socket->state() != QLocalSocket::UnconnectedState)
        socket->waitForDisconnected(m_limits.waitStepMs);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(responseLine, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(message, tr("VEXO Vidizi returned invalid diagnostic JSON: %1").arg(parseError.errorString()));
    const QJsonObject response = document.object();

    const QJsonValue responseId = response.value(QStringLiteral("id"));
    // The version is tested along with the identifier, so a reply in another format is rejected
    // before its fields are interpreted.
    if (wholeNumberOr(response.value(QStringLiteral("apiVersion")), -1) != protocol::apiVersion()
        || !responseId.isString() || responseId.toString() != requestId)
        return fail(message, tr("VEXO Vidizi returned a diagnostic response with an unexpected version or request "
                                "identifier."));

    // Presence is enough here, so a result of null is still a result, whereas an error counts only
    // as an object. A reply with a result and an error of null therefore passes as a success.
    const bool hasResult = response.contains(QStringLiteral("result"));
    const bool hasError = response.value(QStringLiteral("error")).isObject();
    const QJsonValue ok = response.value(QStringLiteral("ok"));
    // The ok field may be missing, but if present it must be a boolean that agrees with the
    // result: ok false beside a result is rejected. The next test also demands exactly one of
    // result and error.
    const bool okConsistent = ok.isUndefined() || (ok.isBool() && ok.toBool() == hasResult);
    if (hasResult == hasError || !okConsistent)
        return fail(message, tr("VEXO Vidizi returned an incomplete diagnostic response."));

    if (hasResult) {
        *result = response.value(QStringLiteral("result"));
        const QJsonValue revision = response.value(QStringLiteral("revision"));
        // The revision stands beside the result in the reply and would be lost to the caller, so
        // it is copied in: result {"a":1} with revision 7 becomes {"a":1,"revision":7}. A revision
        // already inside the result is kept, and results that are not objects stay unchanged.
        if (result->isObject() && revision.isDouble()) {
            QJsonObject object = result->toObject();
            if (!object.contains(QStringLiteral("revision"))) {
                object.insert(QStringLiteral("revision"), revision);
                *result = object;
            }
        }
        return true;
    }

    *error = response.value(QStringLiteral("error")).toObject();
    // The application's own wording is preferred; the general text serves when it is missing,
    // empty or not a string.
    const QJsonValue refusal = error->value(QStringLiteral("message"));
    if (refusal.isString() && !refusal.toString().isEmpty())
        return fail(message, refusal.toString());
    return fail(message, tr("VEXO Vidizi rejected the diagnostic request."));
}

// Picks the instance to talk to and fills descriptor only on success. If the environment variable
// names one, that one is used or the call fails, with no fall back to searching. Otherwise the
// descriptor folder is searched, and the search must end with exactly one instance.
bool ApplicationConnection::resolveInstance(QJsonObject* descriptor, QString* message) const
{
    // A value of blanks alone counts as unset because of the trimming.
    const QString named = qEnvironmentVariable("VEXO_ZAVARA_INSTANCE_ID").trimmed();
    if (!named.isEmpty()) {
        // Anchored at both ends of the whole text ("$" alone would also match before a final line feed).
        static const QRegularExpression identifierPattern(
            QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._-]{0,127}")));
        // The identifier is used to build a file path, so it is checked first. It may have up to
        // 128 characters, must start with a letter or digit and cannot contain a slash, so "../x"
        // is refused.
        if (!identifierPattern.match(named).hasMatch())
            return fail(message, tr("VEXO_ZAVARA_INSTANCE_ID contains unsupported characters."));
        QString readMessage;
        QJsonObject candidate;
        if (!readDescriptor(protocol::descriptorFilePath(named), &candidate, &readMessage))
            return fail(message, readMessage);
        // The identifier inside the file must equal the requested one, so a file stored under the
        // wrong name is not used. No probe is made here; a dead instance shows up when call tries
        // to connect.
        if (!validateDescriptor(candidate, named))
            return fail(message, tr("No usable VEXO Vidizi diagnostic instance with identifier %1 was found.").arg(named));
        *descriptor = candidate;
        return true;
    }

    const QDir folder(protocol::descriptorDirectory());
    if (!folder.exists())
        return fail(message, tr("No running VEXO Vidizi diagnostic instance was found."));
    // Regular files only: no folders, links, pipes or devices, so no read can block or escape.
    const QFileInfoList entries = folder.entryInfoList({QStringLiteral("*.json")},
                                                       QDir::Files | QDir::Readable | QDir::NoSymLinks, QDir::Name);

    // A descriptor left by a program that has ended (killed or crashed, so it never removed its
    // file) is neither counted towards the cap nor used. Telling it from a running instance's
    // takes a probe, which is made only where it decides something, and at most once per
    // descriptor: for every valid descriptor when the folder holds more files than the cap,
    // for the only candidate when its process is gone, and for each of several candidates. What
    // is left after the ended ones are dropped is chosen when it is one descriptor, else only
    // the ones whose socket accepted the probe are.
    struct Candidate {
        QJsonObject descriptor;
        // Empty until the first probe, then kept so the socket is not probed again.
        std::optional<protocol::SocketAnswer> answer;
    };
    // Takes the candidate by reference because it stores the answer in it. Appending a candidate
    // to a list copies the answer along, so a probe made while counting still serves the later
    // steps.
    const auto answerOf = [this](Candidate& candidate) {
        if (!candidate.answer)
            candidate.answer = protocol::probeSocket(
                candidate.descriptor.value(QStringLiteral("socketName")).toString(), m_limits.probeTimeoutMs);
        return *candidate.answer;
    };
    const auto ended = [&answerOf](Candidate& candidate) {
        return protocol::instanceEnded(answerOf(candidate), candidate.descriptor.value(QStringLiteral("processId")));
    };

    const bool overCap = entries.size() > kMaxDescriptorFiles;
    QList<Candidate> candidates;
    int counted = 0;
    for (const QFileInfo& entry : entries) {
        Candidate candidate;
        // An unreadable or invalid file is skipped without a message, so one bad file does not
        // hide a good instance.
        const bool valid = readDescriptor(entry.filePath(), &candidate.descriptor, nullptr)
            && validateDescriptor(candidate.descriptor, QString());
        // Ended instances are dropped before counting. With 70 valid files of which 10 have ended,
        // the count reaches 60 and the search goes on; with only 5 ended it reaches 65 and fails.
        if (valid && overCap && ended(candidate))
            continue;
        if (++counted > kMaxDescriptorFiles)
            return fail(message, tr("Too many VEXO Vidizi diagnostic descriptors were found."));
        if (valid)
            candidates.append(candidate);
    }
    if (candidates.size() == 1) {
        // The process test comes first because it needs no connection. If the process still
        // exists, the single candidate is kept without a probe.
        if (protocol::processGone(candidates.first().descriptor.value(QStringLiteral("processId")))
            && ended(candidates.first()))
            candidates.clear();
    } else {
        QList<Candidate> running;
        for (Candidate& candidate : candidates) {
            if (!ended(candidate))
                running.append(candidate);
        }
        candidates = running;
    }

    QList<QJsonObject> instances;
    for (Candidate& candidate : candidates) {
        // A sole remaining candidate is taken even if its socket did not accept the probe, leaving
        // it to call to report the connection error. Of three descriptors with one ended, one
        // accepting and one not answering, two remain here and the accepting one is chosen.
        if (candidates.size() == 1 || answerOf(candidate) == protocol::SocketAnswer::Accepted)
            instances.append(candidate.descriptor);
    }
    if (instances.size() == 1) {
        *descriptor = instances.first();
        return true;
    }
    // Guessing between several live instances could control the wrong one, so the message lists
    // their identifiers for the user to choose from.
    if (instances.size() > 1) {
        QStringList identifiers;
        for (const QJsonObject& candidate : std::as_const(instances))
            identifiers.append(candidate.value(QStringLiteral("instanceId")).toString());
        return fail(message, tr("Multiple VEXO Vidizi instances were found (%1). Set VEXO_ZAVARA_INSTANCE_ID to "
                                "select one.")
                                 .arg(identifiers.join(QStringLiteral(", "))));
    }
    // Reached when no valid descriptor was found, when every candidate had ended, or when several
    // remained and none accepted the probe.
    return fail(message, tr("No running VEXO Vidizi diagnostic instance was found."));
}

// Reads one descriptor file as a JSON object, with its size bounded. It checks only the form of
// the file; the fields are left to validateDescriptor. descriptor is not touched on failure.
bool ApplicationConnection::readDescriptor(const QString& path, QJsonObject* descriptor, QString* message) const
{
    const QFileInfo info(path);
    // The link and file type tests are needed here as well, since a path built from a named
    // identifier has not gone through the folder filter.
    if (!info.exists() || !info.isFile() || info.isSymLink() || info.size() <= 0
        || info.size() > m_limits.maxDescriptorBytes)
        return fail(message, tr("The VEXO Vidizi diagnostic descriptor is missing or invalid: %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(message, tr("Could not read the VEXO Vidizi diagnostic descriptor %1: %2").arg(path, file.errorString()));
    // Reads one byte beyond the limit, so a file that grew after the size check is noticed: with a
    // limit of 1000, getting 1001 bytes means too large, rather than parsing a truncated text.
    const QByteArray bytes = file.read(m_limits.maxDescriptorBytes + 1);
    if (bytes.size() > m_limits.maxDescriptorBytes)
        return fail(message, tr("The VEXO Vidizi diagnostic descriptor is too large: %1").arg(path));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(message, tr("The VEXO Vidizi diagnostic descriptor contains invalid JSON: %1").arg(path));
    *descriptor = document.object();
    return true;
}

// Checks the fields that the search and call rely on. An empty expectedInstanceId accepts any
// identifier, as the folder search needs. Missing strings read as empty and fail the tests below.
bool ApplicationConnection::validateDescriptor(const QJsonObject& descriptor, const QString& expectedInstanceId) const
{
    static const QRegularExpression tokenPattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{32,512}")));
    if (wholeNumberOr(descriptor.value(QStringLiteral("apiVersion")), -1) != protocol::apiVersion())
        return false;
    const QString instanceId = descriptor.value(QStringLiteral("instanceId")).toString();
    if (instanceId.isEmpty())
        return false;
    if (!expectedInstanceId.isEmpty() && instanceId != expectedInstanceId)
        return false;
    const QString socketName = descriptor.value(QStringLiteral("socketName")).toString();
    if (socketName.isEmpty() || socketName.size() > kMaxSocketNameLength)
        return false;
    const QString token = descriptor.value(QStringLiteral("token")).toString();
    // The token must be 32 to 512 hexadecimal digits and even in number, so that it forms whole
    // bytes: 32 digits pass, 33 do not.
    if (token.size() % 2 != 0 || !tokenPattern.match(token).hasMatch())
        return false;
    const QJsonValue processId = descriptor.value(QStringLiteral("processId"));
    const double pid = processId.toDouble();
    if (!processId.isDouble() || !std::isfinite(pid) || std::floor(pid) != pid)
        return false;
    // Only the types matter here; a descriptor with controlEnabled false is still valid.
    return descriptor.value(QStringLiteral("controlEnabled")).isBool()
        && descriptor.value(QStringLiteral("createdAtUtc")).isString();
}

// Sends the whole line or fails. Being done takes two things: the socket has taken every byte, and
// its own buffer is empty. Waiting goes in short steps so that the connection state and the total
// time are checked again in between.
bool ApplicationConnection::writeLine(QLocalSocket* socket, const QByteArray& bytes, QString* message) const
{
    QElapsedTimer timer;
    timer.start();
    qint64 handed = 0;
    for (;;) {
        if (handed >= bytes.size() && socket->bytesToWrite() == 0)
            return true;
        if (socket->state() != QLocalSocket::ConnectedState)
            return fail(message, tr("The VEXO Vidizi diagnostic connection closed while sending a request."));
        if (handed < bytes.size()) {
            // write may take fewer bytes than offered, so handed moves forward by what was taken
            // and the next round offers the rest.
            const qint64 taken = socket->write(bytes.constData() + handed, bytes.size() - handed);
            if (taken < 0)
                return fail(message, tr("Could not send the diagnostic request: %1").arg(socket->errorString()));
            handed += taken;
        }
        if (handed < bytes.size() || socket->bytesToWrite() > 0)
            socket->waitForBytesWritten(m_limits.waitStepMs);
        // Checked after the wait, so the time limit can be exceeded by about one wait step.
        if (timer.elapsed() >= m_limits.ioTimeoutMs)
            return fail(message, tr("Timed out while sending the diagnostic request."));
    }
}

// Collects bytes until the first line feed and returns the text before it; anything after it is
// dropped. Its time limit is separate from the one for sending, so a slow send does not shorten
// the wait for the reply.
bool ApplicationConnection::readLine(QLocalSocket* socket, QByteArray* line, QString* message) const
{
    QElapsedTimer timer;
    timer.start();
    // Bytes may already have arrived while the request was being sent. They are taken first,
    // because waitForReadyRead waits for new data and would not report these.
    QByteArray received = socket->readAll();
    qsizetype searched = 0;
    for (;;) {
        // Only the bytes that arrived since the last search can hold the first line feed.
        const qsizetype lineFeed = received.indexOf('\n', searched);
        if (lineFeed >= 0) {
            // The limit excludes the line feed: with a limit of 100, a line feed at index 100 ends
            // a line of 100 bytes and passes, at index 101 it is refused.
            if (lineFeed > m_limits.maxResponseBytes)
                return fail(message, tr("The diagnostic response exceeds the allowed size."));
            *line = received.left(lineFeed);
            // Accepts lines ended by a carriage return and line feed as well.
            if (line->endsWith('\r'))
                line->chop(1);
            return true;
        }
        searched = received.size();
        // Stops an endless line without a line feed from filling memory, since received would
        // otherwise keep growing until the timeout.
        if (received.size() > m_limits.maxResponseBytes)
            return fail(message, tr("The diagnostic response exceeds the allowed size."));
        // Tested only after the search, so a complete reply that arrived just before the
        // application closed the connection is still returned.
        if (socket->state() == QLocalSocket::UnconnectedState)
            return fail(message, tr("The VEXO Vidizi diagnostic connection closed before returning a complete response."));
        if (timer.elapsed() >= m_limits.ioTimeoutMs)
            return fail(message, tr("Timed out while waiting for the diagnostic response."));
        // The return value is not needed: after a timeout or a close, the loop reads what is there
        // and the tests above decide.
        socket->waitForReadyRead(m_limits.waitStepMs);
        received += socket->readAll();
    }
}

} // namespace vexo::mcp

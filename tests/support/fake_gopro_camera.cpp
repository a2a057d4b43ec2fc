/*
 * Answers HTTP requests on a loopback address as a small camera would, sends a looping preview
 * stream over UDP and writes real video chapters when a recording is started. A facade used from
 * the test's thread shares one mutex-guarded state struct with a server object that lives on a
 * thread of its own. Each request is parsed, matched against the injected faults, answered from
 * the state under the lock and then written, cut short, delayed or dropped. There is no timer for
 * the camera model: recordings, scheduled statuses and late settings move on when a request looks
 * at them. start() must come before any client connects, and stop() waits for chapter writing
 * before it ends the thread.
 */
#include "tests/support/fake_gopro_camera.h"

#include "tests/support/synthetic_video_writer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUdpSocket>
#include <QUrlQuery>

#include <algorithm>

namespace vexo::testing {

namespace {

// One row of the preset list. The id also decides the group in the presets/get answer, and loading
// a preset copies id and flatMode into the statuses.
struct Preset {
    int id;
    QString mode;
    int flatMode;
    bool visible;
};

// Ids below 65536 are listed as video presets, ids from there up to 131071 as photo presets and
// the rest as time lapse, so a new row needs an id in the right range. The table is built once, on
// first use.
const QList<Preset>& presetTable()
{
    static const QList<Preset> presets = {
        {0, QStringLiteral("FLAT_MODE_VIDEO"), 12, true},
        {1, QStringLiteral("FLAT_MODE_VIDEO"), 12, true},
        {2, QStringLiteral("FLAT_MODE_VIDEO"), 12, true},
        {3, QStringLiteral("FLAT_MODE_VIDEO"), 12, false},
        {65536, QStringLiteral("FLAT_MODE_PHOTO"), 17, true},
        {65537, QStringLiteral("FLAT_MODE_NIGHT_PHOTO"), 18, true},
        {131072, QStringLiteral("FLAT_MODE_TIME_LAPSE_VIDEO"), 13, true},
    };
    return presets;
}

// An answer on its way from the camera model to the socket. The model fills in status and body;
// handle() then adds what a fault asks for, and write() turns the result into bytes.
struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    bool close = false;          // close without answer
    bool hang = false;           // never answer
    // Body bytes to send before falling silent with the connection left open. 0 sends the head
    // alone, and a negative value means no stall.
    qint64 stallAfterBytes = -1;
    // Bytes held back from the end of the body before the connection is closed, while
    // Content-Length still names the full size.
    qint64 shortBytes = 0;
    bool chunked = false;        // body holds the chunked encoding as it is sent
};

Answer reply(int status, const QByteArray& body)
{
    Answer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A status that is not listed, such as the 405 for other methods than GET, goes out with the plain
// word "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// The server side, living on the fake camera's own thread.
class FakeCameraServer : public QObject {
public:
    // The state struct is borrowed, not owned: stop() ends the thread, and the server with it,
    // while the struct still exists.
    explicit FakeCameraServer(FakeGoProCamera::Private* d) : d_(d) {}

    bool listen();
    void close();
    void dropConnections();
    void startStream();
    void stopStream();

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    // Takes the request by value because it fills in the sequence number and the answered flag
    // before logging it.
    void handle(QTcpSocket* socket, FakeCameraRequest request);
    void write(QTcpSocket* socket, const Answer& answer, int sequence);
    void sendStreamChunk();

    FakeGoProCamera::Private* d_;
    // The sockets and the timer are created on first use by code running on the server's thread,
    // since Qt ties them to the thread that creates them.
    QTcpServer* server_ = nullptr;
    QUdpSocket* claim_ = nullptr;
    QSet<QTcpSocket*> sockets_;
    // Bytes received on a connection that do not yet form a complete request head.
    QHash<QTcpSocket*, QByteArray> buffers_;
    QUdpSocket* udp_ = nullptr;
    QTimer* streamTimer_ = nullptr;
    QByteArray streamData_;
    // Position in the looping preview. It is kept when the stream stops, so the next start carries
    // on from there.
    qint64 streamOffset_ = 0;
    int datagramsPerTick_ = 1;
};

struct FakeGoProCamera::Private {
    // Third part of the address 127.20.x.51. start() may change it while it looks for a free one.
    int subnet = 145;
    quint16 port = 8080;
    bool fixedSubnet = false;
    QThread thread;
    FakeCameraServer* server = nullptr;
    QTemporaryDir mediaDir;
    // Runs the chapter encoding. Its jobs use the server object and this struct, which is why
    // stop() waits for them before the server goes away.
    QThreadPool writers;

    // Guards the fields below. It is not recursive, so the methods ending in Locked expect the
    // caller to hold it and must not lock it again.
    mutable QMutex mutex;
    QJsonObject info;
    // An undefined value leaves the version key out of the answer altogether.
    QJsonValue version = QStringLiteral("2.0");
    QMap<int, QJsonValue> statuses;
    QMap<int, int> settingValues;
    QSet<int> ignoredSettings;
    QMap<int, int> lateSettingReads;              // id -> state reads before it applies
    QList<QPair<int, QPair<int, int>>> lateSettings; // (reads left, (id, option))
    int busyReads = 0;
    QList<QPair<int, QPair<int, QJsonValue>>> scheduledStatuses; // (reads left, (id, value))
    // Keyed by the request path without its query, so one fault covers a path whatever its
    // parameters are.
    QMap<QString, FakeCameraFault> faults;
    QList<FakeCameraRequest> log;
    int sequence = 0;
    QList<FakeMediaFile> media;
    QHostAddress streamTarget;
    bool streaming = false;
    qint64 datagrams = 0;

    // Recording model.
    QElapsedTimer clock;
    // With 0 or less the length comes from setting 156 instead, in real seconds.
    int recordingMs = 0;
    int finalizingMs = 300;
    int chaptersPerRecording = 1;
    // Stays true through finalizing as well, until the chapters have entered the media list.
    bool recordingActive = false;
    qint64 recordingStart = 0;
    qint64 recordingLengthMs = 0;
    int recordingNominalSeconds = 0;
    int fileNumber = 0;
    // Set by the writer job; a recording cannot end before it, however long ago the finalizing
    // time ran out.
    bool chaptersReady = false;
    // Chapters already on disk but not listed yet, because the recording is still running or
    // finalizing.
    QList<FakeMediaFile> pendingChapters;

    void advanceLocked();
    QJsonObject stateLocked();
    Answer answerLocked(const FakeCameraRequest& request, bool applyEffects, bool* startStream, bool* stopStream,
                        bool* writeChapters);
    // Works on files and its arguments alone and does not take the mutex, so the camera can go on
    // answering while a chapter is encoded.
    bool writeChapterFile(const QString& name, int frames, FakeMediaFile* file, QString* error);
};

// ---- camera model ----

void FakeGoProCamera::Private::advanceLocked()
{
    if (!recordingActive)
        return;
    const qint64 elapsed = clock.elapsed() - recordingStart;
    if (elapsed < recordingLengthMs)
        return;
    if (elapsed < recordingLengthMs + finalizingMs || !chaptersReady)
        return;
    recordingActive = false;
    for (const FakeMediaFile& file : std::as_const(pendingChapters))
        media.append(file);
    pendingChapters.clear();
    // Goes up by one for a recording, not for each of its chapters.
    statuses[37] = statuses.value(37).toInt() + 1;
}

// Builds the state answer, and counts as one read for everything that is timed in reads. Recording
// and busy values are laid over a copy of the statuses, so the stored ones stay as they were set.
QJsonObject FakeGoProCamera::Private::stateLocked()
{
    advanceLocked();
    for (auto it = scheduledStatuses.begin(); it != scheduledStatuses.end();) {
        // Tests before it counts down: with 2 reads left, two answers still show the old value and
        // the third shows the new one. With 0 the very next answer shows it.
        if (it->first-- <= 0) {
            statuses[it->second.first] = it->second.second;
            it = scheduledStatuses.erase(it);
        } else {
            ++it;
        }
    }
    QJsonObject status;
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
        status.insert(QString::number(it.key()), it.value());
    if (recordingActive) {
        const qint64 elapsed = clock.elapsed() - recordingStart;
        if (elapsed < recordingLengthMs) {
            status.insert(QStringLiteral("10"), 1);
            // Scales the elapsed time to the nominal length, so a shortened recording still counts
            // up as a full one: 100 ms into a 300 ms recording of nominally 15 seconds reports 5.
            const qint64 seconds = recordingLengthMs > 0 ? elapsed * recordingNominalSeconds / recordingLengthMs : 0;
            status.insert(QStringLiteral("13"), static_cast<int>(seconds));
        } else {
            // Recording is over but the chapters are not listed yet: status 10 has dropped while
            // status 8 reports busy. This lasts beyond finalizingMs if the encoding takes longer.
            status.insert(QStringLiteral("10"), 0);
            status.insert(QStringLiteral("8"), 1);
            status.insert(QStringLiteral("13"), 0);
        }
    }
    // Comes after the recording values, so it can only add the busy state and cannot hide one that
    // is already there.
    if (busyReads > 0) {
        --busyReads;
        status.insert(QStringLiteral("8"), 1);
    }
    for (auto& late : lateSettings)
        --late.first;
    // A setting with 2 late reads goes 1, 0, -1 and takes effect in the third answer, the same
    // count as for scheduled statuses. The list is worked through in request order, so of two
    // writes to one setting that fall due together the later one wins.
    for (auto it = lateSettings.begin(); it != lateSettings.end();) {
        if (it->first < 0) {
            settingValues[it->second.first] = it->second.second;
            it = lateSettings.erase(it);
        } else {
            ++it;
        }
    }
    QJsonObject settingsObject;
    for (auto it = settingValues.cbegin(); it != settingValues.cend(); ++it)
        settingsObject.insert(QString::number(it.key()), it.value());
    return QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("settings"), settingsObject}};
}

// Finds the answer for a path and, when applyEffects is set, changes the state as the command
// would. Parameters are checked either way, so a bad request gets its 400 even when a fault holds
// the effect back. Work that needs the sockets or takes long is only flagged through the out
// parameters, for handle() to do after it has released the mutex.
Answer FakeGoProCamera::Private::answerLocked(const FakeCameraRequest& request, bool applyEffects,
                                              bool* startStream, bool* stopStream, bool* writeChapters)
{
    Answer answer;
    answer.body = "{}";
    const QString& path = request.path;
    // A parameter that is missing reads as an empty string, which does not convert, so ok is false
    // for it as for text that is not a number.
    const auto param = [&request](const char* name, bool* ok) {
        return request.queryItems.value(QLatin1String(name)).toInt(ok);
    };
    bool ok = false;

    if (path == QLatin1String("/gp/gpControl/info")) {
        answer.body = json(QJsonObject{{QStringLiteral("info"), info}});
    } else if (path == QLatin1String("/gopro/version")) {
        QJsonObject object;
        if (!version.isUndefined())
            object.insert(QStringLiteral("version"), version);
        answer.body = json(object);
    } else if (path == QLatin1String("/gopro/camera/state")) {
        // Counts as a read even if a fault later replaces the answer, so scheduled changes move on
        // with failed state requests too.
        answer.body = json(stateLocked());
    } else if (path == QLatin1String("/gopro/camera/control/wired_usb")) {
        const int p = param("p", &ok);
        if (!ok || (p != 0 && p != 1))
            return reply(400, "{\"error\":\"bad p\"}");
        if (applyEffects)
            statuses[116] = p;
    } else if (path == QLatin1String("/gopro/camera/control/set_ui_controller")) {
        const int p = param("p", &ok);
        if (!ok)
            return reply(400, "{\"error\":\"bad p\"}");
        if (applyEffects)
            statuses[114] = p;
    } else if (path == QLatin1String("/gopro/camera/analytics/set_client_info")
               || path == QLatin1String("/gopro/camera/keep_alive")) {
    } else if (path == QLatin1String("/gopro/camera/presets/get")) {
        QJsonArray videos;
        QJsonArray photos;
        QJsonArray lapses;
        for (const Preset& preset : presetTable()) {
            const QJsonObject entry{{QStringLiteral("id"), preset.id},
                                    {QStringLiteral("mode"), preset.mode},
                                    {QStringLiteral("isVisible"), preset.visible},
                                    {QStringLiteral("isModified"), false},
                                    {QStringLiteral("isFixed"), true},
                                    {QStringLiteral("settingArray"), QJsonArray{}}};
            if (preset.id < 65536)
                videos.append(entry);
            else if (preset.id < 131072)
                photos.append(entry);
            else
                lapses.append(entry);
        }
        const auto group = [](const char* id, const QJsonArray& presets) {
            return QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                               {QStringLiteral("presetArray"), presets},
                               {QStringLiteral("canAddPreset"), false}};
        };
        answer.body = json(QJsonObject{
            {QStringLiteral("presetGroupArray"),
             QJsonArray{group("PRESET_GROUP_ID_VIDEO", videos), group("PRESET_GROUP_ID_PHOTO", photos),
                        group("PRESET_GROUP_ID_TIMELAPSE", lapses)}}});
    } else if (path == QLatin1String("/gopro/camera/presets/load")) {
        const int id = param("id", &ok);
        const auto found = std::find_if(presetTable().cbegin(), presetTable().cend(),
                                        [id](const Preset& preset) { return preset.id == id; });
        if (!ok || found == presetTable().cend())
            return reply(400, "{\"error\":\"unknown preset\"}");
        // Loading 65536, for example, sets status 97 to 65536 and status 89 to 17.
        if (applyEffects) {
            statuses[97] = found->id;
            statuses[89] = found->flatMode;
        }
    } else if (path == QLatin1String("/gopro/camera/setting")) {
        bool settingOk = false;
        bool optionOk = false;
        const int id = param("setting", &settingOk);
        const int option = param("option", &optionOk);
        if (!settingOk || !optionOk)
            return reply(400, "{\"error\":\"bad setting\"}");
        // The answer is a plain success whether the setting is applied, put off or ignored, so a
        // client learns the outcome only by reading the state. An ignored setting stays ignored
        // even when it also has late reads.
        if (applyEffects && !ignoredSettings.contains(id)) {
            if (lateSettingReads.contains(id))
                lateSettings.append({lateSettingReads.value(id), {id, option}});
            else
                settingValues[id] = option;
        }
    } else if (path == QLatin1String("/gopro/media/list")) {
        advanceLocked();
        // The map groups the files but sorts folders by name; the separate list keeps the folders
        // in the order in which they first appear among the media.
        QMap<QString, QJsonArray> folders;
        QStringList order;
        for (const FakeMediaFile& file : std::as_const(media)) {
            if (!folders.contains(file.folder))
                order.append(file.folder);
            folders[file.folder].append(QJsonObject{{QStringLiteral("n"), file.name},
                                                    {QStringLiteral("s"), QString::number(file.size)},
                                                    {QStringLiteral("cre"), QString::number(file.created)},
                                                    {QStringLiteral("mod"), QString::number(file.modified)},
                                                    {QStringLiteral("glrv"), QStringLiteral("0")},
                                                    {QStringLiteral("ls"), QStringLiteral("-1")}});
        }
        QJsonArray list;
        for (const QString& folder : std::as_const(order))
            list.append(QJsonObject{{QStringLiteral("d"), folder}, {QStringLiteral("fs"), folders.value(folder)}});
        answer.body = json(QJsonObject{{QStringLiteral("id"), QStringLiteral("4386558014564231426")},
                                       {QStringLiteral("media"), list}});
    } else if (path == QLatin1String("/gopro/camera/stream/start")) {
        if (applyEffects) {
            statuses[32] = 1;
            streaming = true;
            *startStream = true;
        }
    } else if (path == QLatin1String("/gopro/camera/stream/stop")) {
        if (applyEffects) {
            statuses[32] = 0;
            streaming = false;
            *stopStream = true;
        }
    } else if (path == QLatin1String("/gopro/camera/shutter/start")) {
        advanceLocked();
        // A recording that is still finalizing refuses a new one as well. The second test looks at
        // the stored status 8, which setStatus() sets, and not at the busy reads.
        if (recordingActive || statuses.value(8).toInt() == 1)
            return reply(409, "{\"error\":\"busy\"}");
        if (applyEffects) {
            static const int seconds[] = {15, 15, 30, 60, 300};
            const int option = settingValues.value(156, 1);
            // Options 0 and 1 give 15 seconds, 2 gives 30, 3 gives 60 and 4 gives 300. Other
            // values are clamped into the table, so 9 also gives 300, and a missing setting counts
            // as 1.
            recordingNominalSeconds = seconds[std::clamp(option, 0, 4)];
            recordingLengthMs = recordingMs > 0 ? recordingMs : recordingNominalSeconds * 1000;
            recordingStart = clock.elapsed();
            recordingActive = true;
            // Must be reset together with the pending chapters: a flag left over from the last
            // recording would let this one end before its own files exist.
            chaptersReady = false;
            pendingChapters.clear();
            *writeChapters = true;
        }
    } else if (path.startsWith(QLatin1String("/videos/DCIM/"))) {
        // 13 is the length of "/videos/DCIM/". What follows has to be exactly a folder and a file
        // name; more or fewer parts are answered with 404.
        const QStringList parts = path.mid(13).split(QLatin1Char('/'));
        advanceLocked();
        const auto found = parts.size() != 2 ? media.cend()
                                             : std::find_if(media.cbegin(), media.cend(), [&parts](const FakeMediaFile& f) {
                                                   return f.folder == parts[0] && f.name == parts[1];
                                               });
        if (found == media.cend())
            return reply(404, "{\"error\":\"no such file\"}");
        QByteArray content;
        // A file with a local path is sent with its real content. One that was only described is
        // sent as zero bytes of the stated size, so a test can list a file without writing it.
        if (!found->localPath.isEmpty()) {
            QFile file(found->localPath);
            if (file.open(QIODevice::ReadOnly))
                content = file.readAll();
        } else {
            content = QByteArray(static_cast<int>(found->size), '\0');
        }
        answer.body = content;
        answer.contentType = "video/mp4";
    } else {
        return reply(404, "{\"error\":\"not found\"}");
    }
    return answer;
}

// Encodes a short 1080p clip at 240 frames per second into the media folder and fills in its name,
// size, path and times. On failure the file is left untouched and the writer's message is in
// error. The folder member is not set here, so it keeps what the caller's object has.
bool FakeGoProCamera::Private::writeChapterFile(const QString& name, int frames, FakeMediaFile* file, QString* error)
{
    test_support::SyntheticVideoSettings settings;
    settings.width = 1920;
    settings.height = 1080;
    settings.frameRate = {240, 1};
    settings.frameCount = frames;
    settings.gopSize = 24;
    settings.quantizer = 30;
    const QString localPath = mediaDir.filePath(name);
    test_support::SyntheticVideoOutput output;
    if (!test_support::writeSyntheticVideo(localPath, settings, &output, error))
        return false;
    file->name = name;
    file->size = output.fileSize;
    file->localPath = localPath;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    file->created = now;
    file->modified = now;
    return true;
}

// ---- server ----

bool FakeCameraServer::listen()
{
    if (server_ == nullptr) {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, &FakeCameraServer::onConnection);
    }
    if (server_->isListening())
        return true;
    const QHostAddress address(QStringLiteral("127.20.%1.51").arg(d_->subnet));
    // The camera's address and port stay claimed (a UDP socket on them, which no other fake
    // camera of any process can bind as well) for the camera's whole life, also while it refuses
    // connections, so that no other fake camera takes the address over meanwhile.
    if (claim_ == nullptr || claim_->localAddress() != address) {
        delete claim_;
        claim_ = new QUdpSocket(this);
        if (!claim_->bind(address, d_->port, QAbstractSocket::DontShareAddress)) {
            delete claim_;
            claim_ = nullptr;
            return false;
        }
    }
    return server_->listen(address, d_->port);
}

// Stops listening only. Connections that are already open go on, and the claim on the address
// stays.
void FakeCameraServer::close()
{
    if (server_ != nullptr)
        server_->close();
}

void FakeCameraServer::dropConnections()
{
    // Works on a copy, because abort() emits disconnected at once and the handler for it removes
    // the socket from the set.
    const QList<QTcpSocket*> sockets(sockets_.cbegin(), sockets_.cend());
    for (QTcpSocket* socket : sockets)
        socket->abort();
}

void FakeCameraServer::onConnection()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        sockets_.insert(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The socket is the sender of this signal, so it may not be deleted right here;
        // deleteLater() waits until control is back in the event loop.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            sockets_.remove(socket);
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

// TCP keeps no message borders: a head may arrive in pieces, or several heads in one read.
// Incomplete bytes stay in the buffer for the next call, and the loop takes out one complete head
// after another.
void FakeCameraServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        FakeCameraRequest request;
        request.method = QString::fromLatin1(requestLine.value(0));
        const QByteArray target = requestLine.value(1);
        // For "/gopro/camera/setting?setting=156&option=2" the path ends before the question mark.
        // The raw query is kept for the log, and the decoded items are what the camera model
        // reads.
        const qsizetype question = target.indexOf('?');
        request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
        request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
        const QUrlQuery query(request.query);
        for (const auto& item : query.queryItems(QUrl::FullyDecoded))
            request.queryItems.insert(item.first, item.second);
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. Names are stored in lower case, so look them up that way.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        request.peer = socket->peerAddress();
        handle(socket, request);
    }
}

// Takes one request through fault lookup, camera model and log under a single lock, then does the
// slow or socket-bound work without it. The order matters: effects and the log entry are complete
// before the client can see any answer.
void FakeCameraServer::handle(QTcpSocket* socket, FakeCameraRequest request)
{
    FakeCameraFault fault;
    bool faulted = false;
    Answer answer;
    bool startStream = false;
    bool stopStream = false;
    bool writeChapters = false;
    {
        QMutexLocker lock(&d_->mutex);
        request.sequence = ++d_->sequence;
        auto it = d_->faults.find(request.path);
        if (it != d_->faults.end() && it->remaining != 0) {
            fault = *it;
            faulted = true;
            // The fault was copied above, so it still applies to this request when its last use
            // removes it. A count of 2 hits two requests, and a negative count is not reduced and
            // lasts until it is cleared.
            if (it->remaining > 0 && --it->remaining == 0)
                d_->faults.erase(it);
        }
        // These faults keep the real answer from the client, so the command has no effect unless
        // applyEffect asks for it: a 500 on shutter/start with applyEffect does start a recording.
        // Delays, stalls and short or surplus bodies leave the effect in place.
        const bool failing = faulted
                             && (fault.hang || fault.closeWithoutAnswer || fault.httpStatus != 0
                                 || fault.replaceBody || fault.oversizeBytes > 0 || !fault.redirectTo.isEmpty());
        const bool effects = !failing || fault.applyEffect;
        if (request.method != QLatin1String("GET"))
            answer = reply(405, "{\"error\":\"method\"}");
        else
            answer = d_->answerLocked(request, effects, &startStream, &stopStream, &writeChapters);
        // Says whether an answer was meant to go out. Logging it under the same lock as the
        // sequence number keeps the log in sequence order.
        request.answered = !(faulted && (fault.hang || fault.closeWithoutAnswer));
        d_->log.append(request);
    }
    // Runs after the lock is released, since the first start encodes the preview and would
    // otherwise keep the facade's calls waiting.
    if (startStream)
        this->startStream();
    if (stopStream)
        this->stopStream();
    if (writeChapters) {
        // Encoding 1080p chapters takes a while: off the server thread, so the camera keeps answering.
        d_->writers.start([this] {
            QList<FakeMediaFile> chapters;
            int chapterCount = 1;
            int number = 0;
            {
                QMutexLocker lock(&d_->mutex);
                chapterCount = d_->chaptersPerRecording;
                number = ++d_->fileNumber;
            }
            for (int c = 1; c <= chapterCount; ++c) {
                FakeMediaFile file;
                QString error;
                // Chapter number first, then file number: the second chapter of the first
                // recording is GX020001.MP4. All chapters of a recording share the file number.
                const QString name = QStringLiteral("GX%1%2.MP4").arg(c, 2, 10, QLatin1Char('0')).arg(number, 4, 10, QLatin1Char('0'));
                // Each chapter is two frames longer than the one before, 14 and then 16, so they
                // can be told apart.
                if (d_->writeChapterFile(name, 12 + 2 * c, &file, &error))
                    chapters.append(file);
                else
                    qWarning("fake camera: chapter not written: %s", qPrintable(error));
            }
            QMutexLocker lock(&d_->mutex);
            d_->pendingChapters = chapters;
            // Set even when chapters failed, since the recording would otherwise stay in
            // finalizing for good; the list is then just shorter.
            d_->chaptersReady = true;
        });
    }

    if (faulted) {
        if (fault.closeWithoutAnswer) {
            socket->abort();
            return;
        }
        // The connection stays open and silent, leaving it to the client's own timeout to end the
        // wait.
        if (fault.hang)
            return;
        // One of these branches replaces the answer, with redirect before status, status before
        // oversize and oversize before a plain body. The transfer settings below are added to
        // whichever was chosen.
        if (!fault.redirectTo.isEmpty()) {
            answer = reply(302, "{}");
            answer.headers.append({"Location", fault.redirectTo.toUtf8()});
        } else if (fault.httpStatus != 0) {
            answer.status = fault.httpStatus;
            answer.body = fault.replaceBody || !fault.body.isEmpty() ? fault.body : QByteArray("{}");
        } else if (fault.oversizeBytes > 0) {
            QByteArray body = "{\"pad\":\"";
            // The JSON around the padding takes 10 bytes, so oversizeBytes is the size of the
            // whole body: 1000 gives 990 padding characters.
            body += QByteArray(fault.oversizeBytes - 10, 'x');
            body += "\"}";
            answer.body = body;
        } else if (fault.replaceBody) {
            answer.body = fault.body;
        }
        answer.chunked = fault.chunked;
        answer.stallAfterBytes = fault.stallAfterBytes;
        answer.shortBytes = fault.shortBytes;
        // Added before the head is built, so Content-Length includes the surplus. In a chunked
        // answer it follows the encoded body.
        if (fault.surplusBytes > 0)
            answer.body += QByteArray(fault.surplusBytes, 'S');
    }
    // Only the answer is late; the command took effect when the request arrived. The guarded
    // pointer turns null if the socket is deleted during the wait, and the answer is then dropped.
    if (faulted && fault.delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        const int sequence = request.sequence;
        QTimer::singleShot(fault.delayMs, this, [this, guard, answer, sequence] {
            if (guard)
                write(guard, answer, sequence);
        });
        return;
    }
    write(socket, answer, request.sequence);
}

// Content-Length is taken from the full body before anything is held back. With shortBytes 100 a
// body of 1000 bytes is announced as 1000, 900 are sent and the connection closes, so the client
// can notice the loss. A stall goes before a short body when both are set.
void FakeCameraServer::write(QTcpSocket* socket, const Answer& answer, int)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    head += "Content-Type: " + answer.contentType + "\r\n";
    if (answer.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    for (const auto& header : answer.headers)
        head += header.first + ": " + header.second + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head);
    if (answer.stallAfterBytes >= 0) {
        socket->write(answer.body.left(answer.stallAfterBytes));
        return;
    }
    if (answer.shortBytes > 0) {
        socket->write(answer.body.left(std::max<qint64>(0, answer.body.size() - answer.shortBytes)));
        socket->disconnectFromHost();
        return;
    }
    socket->write(answer.body);
}

void FakeCameraServer::startStream()
{
    // The preview is encoded once and kept in memory, as its temporary folder goes away at the end
    // of this block. After a failure the data is still empty, so the next start tries again.
    if (streamData_.isEmpty()) {
        QTemporaryDir dir;
        test_support::SyntheticVideoSettings settings;
        settings.container = QStringLiteral("mpegts");
        settings.width = 424;
        settings.height = 240;
        settings.frameRate = {30, 1};
        settings.frameCount = 60;
        settings.gopSize = 15;
        QString error;
        const QString path = dir.filePath(QStringLiteral("preview.ts"));
        if (!test_support::writeSyntheticVideo(path, settings, nullptr, &error)) {
            qWarning("fake camera: preview stream not written: %s", qPrintable(error));
            return;
        }
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            streamData_ = file.readAll();
        // Rounds up to whole datagrams of 1316 bytes, which is seven transport stream packets of
        // 188 bytes. 500000 bytes make 380 datagrams, so 2 go out per tick and the two seconds of
        // video take 1.9 seconds to send.
        const qint64 datagrams = (streamData_.size() + 1315) / 1316;
        datagramsPerTick_ = static_cast<int>(std::max<qint64>(1, (datagrams + 199) / 200)); // 2 s in 10 ms ticks
    }
    if (udp_ == nullptr) {
        udp_ = new QUdpSocket(this);
        // Bound to the camera's address so that the datagrams come from where the HTTP answers
        // come from; port 0 lets the system pick one.
        udp_->bind(QHostAddress(QStringLiteral("127.20.%1.51").arg(d_->subnet)), 0);
        streamTimer_ = new QTimer(this);
        streamTimer_->setInterval(10);
        connect(streamTimer_, &QTimer::timeout, this, &FakeCameraServer::sendStreamChunk);
    }
    streamTimer_->start();
}

void FakeCameraServer::stopStream()
{
    if (streamTimer_ != nullptr)
        streamTimer_->stop();
}

void FakeCameraServer::sendStreamChunk()
{
    if (streamData_.isEmpty())
        return;
    QHostAddress target;
    {
        QMutexLocker lock(&d_->mutex);
        // Read anew on each tick, so setStreamTarget() takes effect on a running stream. The lock
        // is not held while sending.
        target = d_->streamTarget;
    }
    for (int i = 0; i < datagramsPerTick_; ++i) {
        // Starts over at the end of the clip, so the stream goes on until it is stopped. The last
        // datagram before that may be shorter.
        if (streamOffset_ >= streamData_.size())
            streamOffset_ = 0;
        const QByteArray datagram = streamData_.mid(streamOffset_, 1316);
        streamOffset_ += datagram.size();
        if (udp_->writeDatagram(datagram, target, 8554) > 0) {
            QMutexLocker lock(&d_->mutex);
            ++d_->datagrams;
        }
    }
}

// ---- facade ----

FakeGoProCamera::FakeGoProCamera(int subnet, quint16 port, bool fixedSubnet) : d(std::make_unique<Private>())
{
    d->subnet = subnet;
    d->port = port;
    d->fixedSubnet = fixedSubnet;
    // Runs from here on without a restart, and recordings store their start as an offset on it.
    d->clock.start();
    d->streamTarget = QHostAddress(QStringLiteral("127.20.%1.53").arg(subnet));
    d->info = QJsonObject{{QStringLiteral("model_number"), 58},
                          {QStringLiteral("model_name"), QStringLiteral("HERO11 Black")},
                          {QStringLiteral("firmware_version"), QStringLiteral("H22.01.02.32.00")},
                          {QStringLiteral("serial_number"), QStringLiteral("C3461325%1").arg(subnet, 6, 10, QLatin1Char('0'))},
                          {QStringLiteral("board_type"), QStringLiteral("0x05")},
                          {QStringLiteral("ap_mac"), QStringLiteral("2474f7000000")},
                          {QStringLiteral("ap_ssid"), QStringLiteral("GP25000000")},
                          {QStringLiteral("ap_has_default_credentials"), QStringLiteral("0")},
                          {QStringLiteral("capabilities"), QStringLiteral("16")}};
    // Status 97 and 89 match preset 1 of the table, and status 10 and 8 begin as neither recording
    // nor busy. Setting 156 below begins at 1, a 15 second recording.
    d->statuses = {{10, 0}, {8, 0}, {116, 0}, {114, 0}, {70, 87}, {33, 0}, {54, 50331648}, {13, 0},
                   {97, 1}, {89, 12}, {96, 1000}, {37, 0}, {32, 0}};
    d->settingValues = {{2, 1}, {3, 5}, {121, 3}, {134, 3}, {156, 1}, {180, 1}};
    d->thread.setObjectName(QStringLiteral("Fake GoPro camera"));
}

FakeGoProCamera::~FakeGoProCamera()
{
    stop();
}

// Starts the server thread if needed and listens, moving to the next subnet while the address is
// taken, unless the subnet is fixed. Read subnet(), address() and serial() after this call. A move
// also replaces a serial or stream target set earlier, so set those afterwards.
bool FakeGoProCamera::start(QString* error)
{
    if (!d->thread.isRunning()) {
        d->server = new FakeCameraServer(d.get());
        d->server->moveToThread(&d->thread);
        // The server has no parent, as an object with one cannot change threads. It is deleted
        // when the thread finishes, and its sockets, being its children, go with it.
        QObject::connect(&d->thread, &QThread::finished, d->server, &QObject::deleteLater);
        d->thread.start();
    }
    bool listening = false;
    const int preferred = d->subnet;
    for (int attempt = 0; attempt < 254 && !listening; ++attempt) {
        // Blocks until the server's thread has run the call, which is what lets it write to a
        // local variable here.
        QMetaObject::invokeMethod(d->server, [this, &listening] { listening = d->server->listen(); },
                                  Qt::BlockingQueuedConnection);
        if (listening || d->fixedSubnet)
            break;
        // Steps through 1 to 254 and wraps: from 145 the next is 146, and after 254 comes 1. When
        // all 254 have failed it is back at the preferred one, which the error message then names.
        const int next = (preferred - 1 + attempt + 1) % 254 + 1;
        QMutexLocker lock(&d->mutex);
        d->subnet = next;
        d->streamTarget = QHostAddress(QStringLiteral("127.20.%1.53").arg(next));
        d->info.insert(QStringLiteral("serial_number"), QStringLiteral("C3461325%1").arg(next, 6, 10, QLatin1Char('0')));
    }
    if (!listening && error != nullptr)
        *error = QStringLiteral("fake camera cannot listen on %1:%2").arg(address().toString()).arg(d->port);
    return listening;
}

// Waits for the chapter jobs first, because they use the server that is about to be deleted. Timer
// and sockets are then shut down on their own thread. A second call returns early, so the
// destructor may follow an explicit stop; call it from outside the server's thread, as the
// blocking call would otherwise wait for itself.
void FakeGoProCamera::stop()
{
    d->writers.waitForDone();
    if (!d->thread.isRunning())
        return;
    QMetaObject::invokeMethod(d->server, [this] {
        d->server->stopStream();
        d->server->close();
        d->server->dropConnections();
    }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
    d->server = nullptr;
}

int FakeGoProCamera::subnet() const { return d->subnet; }

QHostAddress FakeGoProCamera::address() const { return QHostAddress(QStringLiteral("127.20.%1.51").arg(d->subnet)); }
QHostAddress FakeGoProCamera::adapterAddress() const { return QHostAddress(QStringLiteral("127.20.%1.53").arg(d->subnet)); }
quint16 FakeGoProCamera::port() const { return d->port; }

// Describes the computer's end of the USB link: its address ends in 53, in the same /24 network as
// the camera's 51. The serial in the device id is made from the subnet and does not follow
// setSerial().
vexo::camera::UsbAdapter FakeGoProCamera::adapter(quint32 interfaceIndex) const
{
    vexo::camera::UsbAdapter adapter;
    adapter.adapterId = QStringLiteral("fake-usb%1").arg(d->subnet);
    adapter.deviceInstanceId = QStringLiteral("USB\\VID_2672&PID_0059\\C3461325%1").arg(d->subnet, 6, 10, QLatin1Char('0'));
    adapter.displayName = QStringLiteral("GoPro RNDIS %1").arg(d->subnet);
    adapter.interfaceIndex = interfaceIndex;
    adapter.localAddress = adapterAddress();
    adapter.prefixLength = 24;
    return adapter;
}

vexo::camera::UsbEndpoint FakeGoProCamera::endpoint(quint32 interfaceIndex) const
{
    vexo::camera::UsbEndpoint endpoint(adapter(interfaceIndex));
    endpoint.address = address();
    endpoint.port = d->port;
    return endpoint;
}

void FakeGoProCamera::setSerial(const QString& serial)
{
    QMutexLocker lock(&d->mutex);
    d->info.insert(QStringLiteral("serial_number"), serial);
}

QString FakeGoProCamera::serial() const
{
    QMutexLocker lock(&d->mutex);
    return d->info.value(QLatin1String("serial_number")).toString();
}

void FakeGoProCamera::setFirmware(const QString& firmware)
{
    QMutexLocker lock(&d->mutex);
    d->info.insert(QStringLiteral("firmware_version"), firmware);
}

void FakeGoProCamera::setModel(const QString& name, const QJsonValue& number)
{
    QMutexLocker lock(&d->mutex);
    d->info.insert(QStringLiteral("model_name"), name);
    d->info.insert(QStringLiteral("model_number"), number);
}

void FakeGoProCamera::setApiVersion(const QJsonValue& version)
{
    QMutexLocker lock(&d->mutex);
    d->version = version;
}

// An undefined value removes the status, so the state answer no longer contains that id.
void FakeGoProCamera::setStatus(int id, const QJsonValue& value)
{
    QMutexLocker lock(&d->mutex);
    if (value.isUndefined())
        d->statuses.remove(id);
    else
        d->statuses[id] = value;
}

// Gives the stored value. What the state answer adds during a recording or for busy reads is not
// seen here; an unknown id gives undefined.
QJsonValue FakeGoProCamera::status(int id) const
{
    QMutexLocker lock(&d->mutex);
    return d->statuses.value(id, QJsonValue(QJsonValue::Undefined));
}

// Takes effect at once, past the ignored and late rules, which apply to settings sent by HTTP.
void FakeGoProCamera::setSetting(int id, int option)
{
    QMutexLocker lock(&d->mutex);
    d->settingValues[id] = option;
}

// Returns -1 for an id that has no value.
int FakeGoProCamera::setting(int id) const
{
    QMutexLocker lock(&d->mutex);
    return d->settingValues.value(id, -1);
}

QJsonObject FakeGoProCamera::settings() const
{
    QMutexLocker lock(&d->mutex);
    QJsonObject object;
    for (auto it = d->settingValues.cbegin(); it != d->settingValues.cend(); ++it)
        object.insert(QString::number(it.key()), it.value());
    return object;
}

// Reads are requests for the camera state: with 2, two more answers show the old value. Several
// changes may be waiting at once.
void FakeGoProCamera::changeStatusAfterReads(int reads, int id, const QJsonValue& value)
{
    QMutexLocker lock(&d->mutex);
    d->scheduledStatuses.append({reads, {id, value}});
}

// Replaces the count that is left rather than adding to it.
void FakeGoProCamera::setBusyForReads(int reads)
{
    QMutexLocker lock(&d->mutex);
    d->busyReads = reads;
}

void FakeGoProCamera::setSettingIgnored(int id, bool ignored)
{
    QMutexLocker lock(&d->mutex);
    if (ignored)
        d->ignoredSettings.insert(id);
    else
        d->ignoredSettings.remove(id);
}

// Applies to setting requests that arrive from now on; those already waiting keep their own count.
// 0 or less goes back to applying at once.
void FakeGoProCamera::setSettingAppliedAfterReads(int id, int reads)
{
    QMutexLocker lock(&d->mutex);
    if (reads <= 0)
        d->lateSettingReads.remove(id);
    else
        d->lateSettingReads[id] = reads;
}

// The recording time is taken over when a recording starts, while the finalizing time is looked up
// at each check and so also affects one that is running.
void FakeGoProCamera::setRecordingTiming(int recordingMs, int finalizingMs)
{
    QMutexLocker lock(&d->mutex);
    d->recordingMs = recordingMs;
    d->finalizingMs = finalizingMs;
}

void FakeGoProCamera::setChaptersPerRecording(int chapters)
{
    QMutexLocker lock(&d->mutex);
    d->chaptersPerRecording = std::max(1, chapters);
}

// Turns false when the recording time is over, although the camera still finalizes and refuses a
// new recording.
bool FakeGoProCamera::recording() const
{
    QMutexLocker lock(&d->mutex);
    return d->recordingActive && d->clock.elapsed() - d->recordingStart < d->recordingLengthMs;
}

void FakeGoProCamera::addMediaFile(const FakeMediaFile& file)
{
    QMutexLocker lock(&d->mutex);
    d->media.append(file);
}

// Takes the file out of the list only. A chapter on disk stays there until the camera's temporary
// folder is removed.
void FakeGoProCamera::removeMediaFile(const QString& folder, const QString& name)
{
    QMutexLocker lock(&d->mutex);
    d->media.removeIf([&](const FakeMediaFile& file) { return file.folder == folder && file.name == name; });
}

void FakeGoProCamera::clearMedia()
{
    QMutexLocker lock(&d->mutex);
    d->media.clear();
}

// Does not move the recording on: new chapters show up here after a state, media list, shutter or
// download request has found the recording finished.
QList<FakeMediaFile> FakeGoProCamera::mediaFiles() const
{
    QMutexLocker lock(&d->mutex);
    return d->media;
}

// Encodes on the calling thread and returns when the file is listed. Status 37 is not raised. The
// file goes to the same folder as recorded chapters, so give it a name of its own.
bool FakeGoProCamera::addRecordedChapter(const QString& name, int frames, QString* error)
{
    FakeMediaFile file;
    if (!d->writeChapterFile(name, frames, &file, error))
        return false;
    addMediaFile(file);
    return true;
}

void FakeGoProCamera::setStreamTarget(const QHostAddress& target)
{
    QMutexLocker lock(&d->mutex);
    d->streamTarget = target;
}

// Follows the start and stop requests, not the sending itself; streamDatagramsSent() tells whether
// data has gone out.
bool FakeGoProCamera::streaming() const
{
    QMutexLocker lock(&d->mutex);
    return d->streaming;
}

qint64 FakeGoProCamera::streamDatagramsSent() const
{
    QMutexLocker lock(&d->mutex);
    return d->datagrams;
}

// Replaces an earlier fault for the same path. The path is compared exactly and must not include a
// query.
void FakeGoProCamera::setFault(const QString& path, const FakeCameraFault& fault)
{
    QMutexLocker lock(&d->mutex);
    d->faults.insert(path, fault);
}

void FakeGoProCamera::clearFault(const QString& path)
{
    QMutexLocker lock(&d->mutex);
    d->faults.remove(path);
}

void FakeGoProCamera::clearFaults()
{
    QMutexLocker lock(&d->mutex);
    d->faults.clear();
}

// New connections fail and open ones are cut, but the address stays claimed, so
// acceptConnections() can open the same one again.
void FakeGoProCamera::refuseConnections()
{
    if (d->server != nullptr)
        QMetaObject::invokeMethod(d->server, [this] {
            d->server->close();
            d->server->dropConnections();
        }, Qt::BlockingQueuedConnection);
}

void FakeGoProCamera::acceptConnections()
{
    if (d->server != nullptr)
        QMetaObject::invokeMethod(d->server, [this] { d->server->listen(); }, Qt::BlockingQueuedConnection);
}

// Cuts the open connections while the camera goes on listening, so a client can reconnect at once.
void FakeGoProCamera::dropConnections()
{
    if (d->server != nullptr)
        QMetaObject::invokeMethod(d->server, [this] { d->server->dropConnections(); }, Qt::BlockingQueuedConnection);
}

QList<FakeCameraRequest> FakeGoProCamera::requests() const
{
    QMutexLocker lock(&d->mutex);
    return d->log;
}

// The query is given as it was sent, not decoded, so expected values must be written in their
// encoded form.
QStringList FakeGoProCamera::requestPaths() const
{
    QMutexLocker lock(&d->mutex);
    QStringList paths;
    for (const FakeCameraRequest& request : std::as_const(d->log))
        paths.append(request.query.isEmpty() ? request.path : request.path + QLatin1Char('?') + request.query);
    return paths;
}

// Counts by path whatever the query, and includes requests that were left unanswered.
int FakeGoProCamera::requestCount(const QString& path) const
{
    QMutexLocker lock(&d->mutex);
    return static_cast<int>(std::count_if(d->log.cbegin(), d->log.cend(),
                                          [&path](const FakeCameraRequest& request) { return request.path == path; }));
}

// Empties the log while the sequence numbers go on, so later requests still carry higher numbers
// than the cleared ones.
void FakeGoProCamera::clearRequests()
{
    QMutexLocker lock(&d->mutex);
    d->log.clear();
}

} // namespace vexo::testing

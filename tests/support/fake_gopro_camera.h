#pragma once

#include "camera/camera_records.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace vexo::testing {

// One request as the fake camera received it.
struct FakeCameraRequest {
    int sequence = 0;
    QString path;                        // "/gopro/camera/state"
    QString query;                       // raw query text without "?", e.g. "p=1"
    QMap<QString, QString> queryItems;
    QString method;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QHostAddress peer;
    bool answered = false;               // false: hung, closed or still delayed

    QString queryItem(const QString& name) const { return queryItems.value(name); }
};

// How the fake camera misbehaves on one path. `remaining` counts the requests the fault still
// applies to (-1: every request). When several knobs are set, the first of close / hang /
// redirect / status / body applies; `delayMs` always applies first.
struct FakeCameraFault {
    int remaining = -1;
    int delayMs = 0;
    bool hang = false;                   // read the request, never answer
    bool closeWithoutAnswer = false;     // close the connection on receipt
    int httpStatus = 0;                  // answer with this status (body "{}" unless set)
    QByteArray body;                     // raw body instead of the normal answer
    bool replaceBody = false;            // use `body` even with a 200
    bool chunked = false;                // send `body` as it is after "Transfer-Encoding: chunked"
    qint64 oversizeBytes = 0;            // a JSON-looking body of this many bytes
    QString redirectTo;                  // 302 with this Location
    bool applyEffect = false;            // a command still takes effect under a failing answer
    // Downloads of media files.
    qint64 stallAfterBytes = -1;         // send this many body bytes, then nothing more
    qint64 surplusBytes = 0;             // this many bytes beyond the file (Content-Length too)
    qint64 shortBytes = 0;               // announce the whole file, send this many bytes less, close
};

struct FakeMediaFile {
    QString folder = QStringLiteral("100GOPRO");
    QString name;                        // "GX010001.MP4"
    qint64 size = 0;                     // as the list reports it
    qint64 created = 0;
    qint64 modified = 0;
    QString localPath;                   // file served for downloads; empty: zero bytes of `size`
};

// A GoPro HERO11 Black on loopback: an HTTP/1.1 server on its own thread bound to
// 127.20.<subnet>.51:8080 answering the Open GoPro requests the program uses, with a request log,
// fault knobs per path, and a model of the camera's control, preset, setting, recording, media
// and preview-stream behaviour. All members may be called from the test thread at any time.
class FakeGoProCamera {
public:
    // The camera takes 127.20.<subnet>.51; when another fake camera (of this test or of another
    // one running at the same time) holds that address, start() moves on to the next free /24
    // unless `fixedSubnet` is set. The address stays the camera's until stop(), also while it
    // refuses connections. Read addresses from the fake after start().
    explicit FakeGoProCamera(int subnet = 145, quint16 port = 8080, bool fixedSubnet = false);
    ~FakeGoProCamera();
    FakeGoProCamera(const FakeGoProCamera&) = delete;
    FakeGoProCamera& operator=(const FakeGoProCamera&) = delete;

    bool start(QString* error);
    void stop();

    int subnet() const;
    QHostAddress address() const;        // 127.20.<subnet>.51
    QHostAddress adapterAddress() const; // 127.20.<subnet>.53
    quint16 port() const;
    vexo::camera::UsbEndpoint endpoint(quint32 interfaceIndex = 1) const;
    vexo::camera::UsbAdapter adapter(quint32 interfaceIndex = 1) const;

    // Identity and version.
    void setSerial(const QString& serial);
    QString serial() const;
    void setFirmware(const QString& firmware);
    void setModel(const QString& name, const QJsonValue& number);
    void setApiVersion(const QJsonValue& version); // "2.0" by default; Undefined drops the member

    // Camera state. Statuses and settings are kept as JSON numbers.
    void setStatus(int id, const QJsonValue& value);
    QJsonValue status(int id) const;
    void setSetting(int id, int option);
    int setting(int id) const;           // -1 when unknown
    QJsonObject settings() const;
    void setEncoding(bool encoding) { setStatus(10, encoding ? 1 : 0); }
    void setBusy(bool busy) { setStatus(8, busy ? 1 : 0); }
    // Someone else changes a status just before the state read after the next `reads` ones
    // (0: before the very next read).
    void changeStatusAfterReads(int reads, int id, const QJsonValue& value);
    // The next `reads` state answers report busy, later ones the real value again.
    void setBusyForReads(int reads);
    // A setting request of `id` is answered with success but not applied.
    void setSettingIgnored(int id, bool ignored);
    // A setting request of `id` takes effect only after this many later state reads.
    void setSettingAppliedAfterReads(int id, int reads);

    // Recording: a shutter start records for `recordingMs` (0: the length chosen by setting 156,
    // 15/30/60/300 s), then the camera is busy for `finalizingMs` while writing, and the chapters
    // appear in the media list. Chapters are real 1920x1080 240 fps H.264 MP4 files.
    void setRecordingTiming(int recordingMs, int finalizingMs);
    void setChaptersPerRecording(int chapters);
    bool recording() const;

    // Media list.
    void addMediaFile(const FakeMediaFile& file);
    void removeMediaFile(const QString& folder, const QString& name);
    void clearMedia();
    QList<FakeMediaFile> mediaFiles() const;
    // Writes one genuine chapter file and lists it; `frames` varies its size.
    bool addRecordedChapter(const QString& name, int frames, QString* error);

    // Preview stream: MPEG-TS over UDP from the camera address to `target`:8554 (by default the
    // adapter address) while the camera streams.
    void setStreamTarget(const QHostAddress& target);
    bool streaming() const;
    qint64 streamDatagramsSent() const;

    // Faults.
    void setFault(const QString& path, const FakeCameraFault& fault);
    void clearFault(const QString& path);
    void clearFaults();
    // The camera goes away: the listening socket closes (connections are refused) and open
    // connections drop; acceptConnections opens it again.
    void refuseConnections();
    void acceptConnections();

    // Request log.
    QList<FakeCameraRequest> requests() const;
    QStringList requestPaths() const;    // "path" or "path?query", in order of arrival
    int requestCount(const QString& path) const;
    void clearRequests();
    // Closes every open connection (the peer sees a reset or close).
    void dropConnections();

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace vexo::testing

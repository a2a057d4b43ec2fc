#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <atomic>
#include <thread>

namespace vexo::test_support {

// A camera-like live preview made in-process with libav: by default H.264 (libx264, no B-frames, short
// GOP, parameter sets in band before every key frame, as a stream that joins at any point
// needs) in an MPEG transport stream held in memory.
struct PreviewStreamSettings {
    int width = 320;
    int height = 240;
    int framesPerSecond = 25;
    int frameCount = 75;
    int gopSize = 10;
    // Remove every sequence and picture parameter set: the stream is still identified as
    // H.264 video but no frame of it can be decoded.
    bool stripParameterSets = false;
    // The encoder by its libav name ("libx264", or "mpeg2video" for a stream of another codec).
    QString encoder = QStringLiteral("libx264");
    // The constant picture, as BT.601 limited-range Y, Cb, Cr (default: a saturated red).
    int luma = 81;
    int blueDifference = 90;
    int redDifference = 240;
    // Null transport packets (PID 0x1FFF) ahead of the stream, as a sender that pads its start:
    // 2 000 of them (376 000 bytes) push the stream table past the demuxer's 256 KiB probe.
    int leadingNullPackets = 0;
    // The video stream's PID (0: the muxer's first, 0x100). A stream appended to one of another
    // PID arrives as a stream that a later stream table adds.
    int videoPid = 0;
};

struct PreviewStream {
    QByteArray bytes;
    QList<qint64> frameEnds;   // byte offset just after frame i in bytes
    int framesPerSecond = 25;

    // Appends another stream after this one: its frames follow at their own pace.
    void append(const PreviewStream& next)
    {
        const qint64 offset = bytes.size();
        bytes.append(next.bytes);
        for (const qint64 end : next.frameEnds)
            frameEnds.append(offset + end);
    }
};

bool makePreviewStream(const PreviewStreamSettings& settings, PreviewStream* stream,
                       QString* error);

// A stream in a file, so that another process can send it.
bool savePreviewStream(const PreviewStream& stream, const QString& path, QString* error);
bool loadPreviewStream(const QString& path, PreviewStream* stream, QString* error);

// Sends a preview stream as the camera does: 1316-byte datagrams (seven transport packets)
// from a socket bound to `source`, each frame's bytes at that frame's time, so the stream runs
// at real-time pace. Optional pauses hold the stream before a frame. Sends on its own thread
// from start() until the stream ends or stop().
class PreviewSender {
public:
    struct Pause {
        int beforeFrame = 0;
        int milliseconds = 0;
    };

    PreviewSender() = default;
    ~PreviewSender() { stop(); }
    PreviewSender(const PreviewSender&) = delete;
    PreviewSender& operator=(const PreviewSender&) = delete;

    // False with a message when the socket cannot be made or bound.
    bool start(const PreviewStream& stream, const QHostAddress& source,
               const QHostAddress& target, quint16 port, QList<Pause> pauses, QString* error);
    // Empty datagrams every 20 ms until stop(): not data, however many arrive.
    bool startEmpty(const QHostAddress& source, const QHostAddress& target, quint16 port,
                    QString* error);
    void stop();

    // The number of frames whose bytes went out so far.
    int framesSent() const { return m_framesSent.load(); }
    bool finished() const { return m_finished.load(); }

private:
    bool openSocket(const QHostAddress& source, const QHostAddress& target, quint16 port,
                    QString* error);

    int m_socket = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_framesSent{0};
};

} // namespace vexo::test_support

#pragma once

#include "tests/support/frame_index_code.h"
#include "media/temporary_video.h"
#include "media/video_frame.h"
#include "media/video_info.h"

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace vexo::test_support {

// A finished temporary result of the given number of frames at info's frame size: stored frame k
// is dark grey and carries index k, so a shown pair tells which stored frame came with it. Null
// when the store refuses (the reason is logged).
inline std::shared_ptr<project_data::TemporaryVideo> indexedResult(VideoInfo info, int frames)
{
    info.frameCount = frames;
    auto result = std::make_shared<project_data::TemporaryVideo>(info);
    QString error;
    if (!result->create(&error)) {
        qWarning("could not create the stored result: %s", qPrintable(error));
        return nullptr;
    }
    for (int k = 0; k < frames; ++k) {
        media::VideoFrame frame;
        frame.image = QImage(info.frameSize, QImage::Format_ARGB32);
        frame.image.fill(Qt::darkGray);
        paintFrameIndex(frame.image, k);
        frame.frameIndex = k;
        frame.timestampUs = k;
        if (!result->writeFrame(frame, &error)) {
            qWarning("could not store frame %d: %s", k, qPrintable(error));
            return nullptr;
        }
    }
    if (!result->finish(&error)) {
        qWarning("could not finish the stored result: %s", qPrintable(error));
        return nullptr;
    }
    return result;
}

} // namespace vexo::test_support

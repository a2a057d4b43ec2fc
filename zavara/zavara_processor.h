#pragma once

#include "processing_parameters.h"
#include "media/video_frame.h"
#include "media/video_info.h"

#include <QList>
#include <QString>

namespace vexo::zavara_core {

// A motion amplifier fed with the frames of one fragment in increasing time. Every failing
// call returns false and writes its translated message to error when error is not null.
// All calls of one processor come from one thread.
class IZavaraProcessor {
public:
    virtual ~IZavaraProcessor() = default;

    // Starts over: checks the source and the parameters and forgets every earlier frame.
    virtual bool configure(const VideoInfo& videoInfo,
                           const project_data::ProcessingParameters& parameters,
                           QString* error) = 0;

    // Forgets the frame history but keeps the configuration.
    virtual void reset() = 0;

    // On success output holds exactly one frame: the input's timestamp and index with the
    // processed picture.
    virtual bool processFrame(const media::VideoFrame& input,
                              QList<media::VideoFrame>* output,
                              QString* error) = 0;

    // Hands out frames held back at the end of the fragment (after the last processFrame).
    virtual bool flushRemaining(QList<media::VideoFrame>* output, QString* error) = 0;
};

} // namespace vexo::zavara_core

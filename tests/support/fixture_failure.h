#pragma once

#include <QString>

namespace vexo::test_support {

// Error reporting of the plain-libav fixtures (writer and probe), kept apart from the program's
// own ffmpegErrorText so that the fixtures depend on no media code.

// av_strerror's text for the code, or the code as a decimal number when FFmpeg has none.
QString libavErrorText(int code);

// Writes "what" (code 0) or "what: <libav text of code>" to error when it is not null; false.
bool fixtureFailure(QString* error, const QString& what, int code = 0);

} // namespace vexo::test_support

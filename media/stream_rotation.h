#pragma once

struct AVStream;

namespace vexo::media::libav {

// An angle in degrees as 0 .. 359: lround(degrees) modulo 360, made non-negative; 0 when the
// angle is not finite.
int normalisedRotationDegrees(double degrees);

// Counter-clockwise degrees (0 .. 359) by which the stream's coded picture is turned for
// display: the display matrix when the stream carries one, else the legacy "rotate" tag when it
// parses as a number, else 0. The analyzer and the file source both read rotation here, so the
// analysed upright size and the decoded frames always agree.
int streamRotationDegrees(const AVStream* stream);

} // namespace vexo::media::libav

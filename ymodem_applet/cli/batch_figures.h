// The figures of a batch under way, as the tool's live line and the
// station's live block show them: the share of its bytes sent, and the
// time it took or has left, in minutes and seconds.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ymodem_applet/appenum.h"

// The share of the batch's bytes sent, from 0 to 100.
double percent_sent(const BytesSent& bytes);
// "1:05", whole seconds, cut rather than rounded.
std::string minutes_and_seconds(std::chrono::duration<double> duration);
// "1:21 left" at the pace so far; nothing before the first bytes are
// through, when there is no pace yet.
std::optional<std::string> time_left(const BytesSent& bytes, std::chrono::duration<double> elapsed);

// The time a batch has left at the pace of its bytes so far: the one rule
// that the wizard's progress line, the tool's live line and the station's
// live block each show in their own words.
#pragma once

#include <chrono>
#include <optional>

#include "ymodem_applet/appenum.h"

// The batch's bytes still to go at the rate of those sent in `elapsed`;
// nothing before the first bytes are through, when there is no pace yet.
std::optional<std::chrono::duration<double>> time_left_at_pace(const BytesSent& bytes,
                                                              std::chrono::duration<double> elapsed);

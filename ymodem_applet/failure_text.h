// What the window tells a person when an update cannot go on: why, and what
// to do about it, made from the transfer's or the firmware check's reason
// text and the facts the window gathers once the transfer has ended.
#pragma once

#include <QString>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "ymodem_applet/serial_access.h"

struct FailureFacts {
  std::string reason;  // the text of the ABORTED event
  std::optional<PortOpenFailure> open_failure;
  std::optional<std::filesystem::path> firmware_dir;
};

// Texts from outside the program (the system's error texts, reasons this
// window does not know) are cut to this many bytes, so that the sentence
// fits the failure screen; the log keeps them whole.
inline constexpr std::size_t MAX_QUOTED_TEXT = 160;

// One or two sentences: first what happened, then what to do. A reason that
// is not recognised is shown as it is, as a sentence.
std::string failure_sentence(const FailureFacts& facts);

// The sentence as rich text for a label: escaped, and, when the log file is
// known, followed by a "Details:" link to the file and the file's path.
QString reason_markup(const std::string& sentence, const std::optional<std::filesystem::path>& log_file);

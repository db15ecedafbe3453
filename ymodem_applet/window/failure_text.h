// What the window tells a person when an update cannot go on: why, and what
// to do about it, chosen by the kind of the transfer's or the firmware
// check's failure and made with the facts that failure carries.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "ymodem_applet/engine/transfer_failure.h"

class QString;

// Texts that a sentence quotes (the system's error texts, file names, the
// firmware check's own reasons) are cut to this many bytes, so that the sentence
// fits the failure screen; the log keeps them whole.
inline constexpr std::size_t MAX_QUOTED_TEXT = 160;

// Whose the firmware folder is. A developer's build reads it from its
// working directory, where the person may fix the set; an installed
// package's belongs to the system, and only a new install mends it.
enum class FirmwareOwner { developer_build, installed_package };

// How this program runs: installed_package when its data lie beside its
// executable, as an install puts them. Needs the application object.
FirmwareOwner running_firmware_owner();

// One or two sentences: first what happened, then what to do.
std::string failure_sentence(const TransferFailure& failure,
                             FirmwareOwner owner = FirmwareOwner::developer_build);

// The sentence as rich text for a label: escaped, and, when the log file is
// known, followed by a "Details:" link to the file and the file's path.
QString reason_markup(const std::string& sentence, const std::optional<std::filesystem::path>& log_file);

// What the window tells a person when an update cannot go on: the
// failure's sentence (engine/failure_sentence.h) as a label's rich text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ymodem_applet/engine/failure_sentence.h"

class QString;

// The sentence as rich text for a label: escaped, and, when the log file is
// known, followed by a "Details:" link to the file and the file's path.
QString reason_markup(const std::string& sentence, const std::optional<std::filesystem::path>& log_file);

// The reasons the transfer gives are matched on their leading words,
// which the engine keeps stable; the rest of a reason may carry names,
// numbers and the system's own words.
#include "ymodem_applet/failure_text.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <QUrl>

#include "ymodem/utf8_path.h"

namespace {

using namespace std::string_view_literals;

constexpr std::string_view BLANKS = " \t\r\n";

std::string shortened(std::string_view text) {
  if (text.size() <= MAX_QUOTED_TEXT) return std::string(text);
  std::size_t end = MAX_QUOTED_TEXT;
  // Back to the start of a UTF-8 character, never into the middle of one.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "…";
}

// What follows `lead` in `text`, up to `stop` or the end.
std::string_view after(std::string_view text, std::string_view lead, std::string_view stop = {}) {
  text.remove_prefix(lead.size());
  return stop.empty() ? text : text.substr(0, text.find(stop));
}

// A group is named only where joining it lets this user open the port;
// otherwise the port's owner and mode say why not, and only someone who
// administers the computer can change them.
std::string no_permission_sentence(const std::string& port, const PortOpenFailure& failure) {
  if (!failure.group.empty()) {
    return "This user may not open " + port + ": join the group " + failure.group + " (sudo usermod -aG " +
           failure.group + " $USER), then log out and back in and try again";
  }
  if (failure.ownership) {
    return "This user may not open " + port + ", which is owned by " + ownership_text(*failure.ownership) +
           ": a udev rule that gives it a group with read and write access fixes this; ask whoever administers "
           "this computer to add one, then try again";
  }
  return "This user may not open " + port + ": ask whoever administers this computer for access to it, then try "
         "again";
}

std::string open_failure_sentence(const FailureFacts& facts) {
  const std::optional<PortOpenFailure>& failure = facts.open_failure;
  if (!failure) {
    return "Could not open the remote's port: check that it is plugged in and in update mode, then try again";
  }
  const std::string port = failure->port.empty() ? "the remote's port" : failure->port;
  switch (failure->cause) {
    case PortOpenCause::not_found:
      return "The remote was not found on " + port +
             ": check that it is plugged in with a data cable and in update mode, then try again";
    case PortOpenCause::in_use:
      return port + " is in use by another program: close that program (a terminal or another updater, for " +
             "example), then try again";
    case PortOpenCause::no_permission:
      return no_permission_sentence(port, *failure);
    case PortOpenCause::other:
      break;
  }
  const std::string why = failure->system_text.empty() ? "" : " (" + shortened(failure->system_text) + ")";
  return "Could not open " + port + why + ": unplug the remote, plug it in again, then try again";
}

std::string unreadable_file_sentence(const FailureFacts& facts) {
  return "The firmware file " + shortened(after(facts.reason, "Could not read ", ": ")) +
         " could not be read: download the firmware set again, then try again";
}

std::string long_name_sentence(const FailureFacts& facts) {
  return "The firmware file name " + shortened(after(facts.reason, "The file name ", " is too long")) +
         " is too long to send: download the firmware set again, then try again";
}

std::string no_files_sentence(const FailureFacts& facts) {
  const std::string where = facts.firmware_dir ? ymodem::utf8_text(*facts.firmware_dir) : "the firmware folder";
  return "No firmware files were found in " + where +
         ": put the firmware files (*.bin and *.sfb) there, then try again";
}

std::string unexpected_error_sentence(const FailureFacts& facts) {
  return "An unexpected error ended the transfer (" +
         shortened(after(facts.reason, "An unexpected error ended the transfer: ")) +
         "): try again, and if it happens again, report it";
}

// Reasons whose sentence takes names or facts in.
struct Reading {
  std::string_view lead;
  std::string (*say)(const FailureFacts& facts);
};
const std::array READINGS{
    Reading{"Could not open port!", open_failure_sentence},
    Reading{"Could not read ", unreadable_file_sentence},
    Reading{"The file name ", long_name_sentence},
    Reading{"No valid files found!", no_files_sentence},
    Reading{"An unexpected error ended the transfer", unexpected_error_sentence},
};

constexpr std::string_view STOPPED_ANSWERING =
    "The remote stopped answering during the transfer: check the cable, wait for the remote to return to its main "
    "menu, then try again";
constexpr std::string_view NOT_IN_UPDATE_MODE =
    "The device on this port is not the remote in update mode: put the remote in update mode "
    "(Menu > Remote > Update > Confirm), plug it in, then try again";

// Reasons with a sentence of their own; more particular leading words come
// before the more general ones they begin with.
struct FixedReading {
  std::string_view lead;
  std::string_view sentence;
};
constexpr std::array FIXED_READINGS{
    FixedReading{"The receiver did not ask for the start of the transfer",
                 "The remote did not answer: check that it is in update mode (Menu > Remote > Update > Confirm), "
                 "then try again"},
    FixedReading{"The receiver stopped answering", STOPPED_ANSWERING},
    FixedReading{"The receiver did not acknowledge", STOPPED_ANSWERING},
    FixedReading{"The receiver did not ask for", STOPPED_ANSWERING},
    FixedReading{"The receiver cancelled the transfer",
                 "The remote cancelled the transfer: wait for it to return to its main menu, then try again"},
    FixedReading{"The serial port failed",
                 "The connection to the remote was lost (the cable was pulled or the remote restarted): plug it in "
                 "again, put it in update mode, then try again"},
    FixedReading{"The receiver asked for checksum mode", NOT_IN_UPDATE_MODE},
    FixedReading{"The receiver asked for YMODEM-g", NOT_IN_UPDATE_MODE},
    FixedReading{"The receiver refused the end of the batch",
                 "The remote did not accept the end of the transfer: wait for it to return to its main menu and "
                 "check its version; if it has not changed, try again"},
    FixedReading{"The transfer ended without completing",
                 "The transfer ended before it was complete: wait for the remote to return to its main menu, then "
                 "try again"},
};

std::string what_happened_and_what_to_do(const FailureFacts& facts) {
  for (const Reading& reading : READINGS) {
    if (facts.reason.starts_with(reading.lead)) return reading.say(facts);
  }
  for (const FixedReading& reading : FIXED_READINGS) {
    if (facts.reason.starts_with(reading.lead)) return std::string(reading.sentence);
  }
  if (facts.reason.find_first_not_of(BLANKS) == std::string::npos) {
    return "The update failed: wait for the remote to return to its main menu, then try again";
  }
  // Reasons from checks this window does not know already say what to do.
  return shortened(facts.reason);
}

bool is_lower_case_word(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Closed with a full stop unless it already ends a sentence, and with an
// upper-case first letter, unless the first word is a name: a file name
// such as remote_app.sfb must keep its spelling.
std::string as_sentence(std::string_view words) {
  words.remove_prefix(std::min(words.find_first_not_of(BLANKS), words.size()));
  std::string text(words.substr(0, words.find_last_not_of(BLANKS) + 1));
  const std::string_view first_word = std::string_view(text).substr(0, text.find_first_of(" ,:;"));
  if (is_lower_case_word(first_word)) text.front() = static_cast<char>(text.front() - 'a' + 'A');
  if (!text.ends_with('.') && !text.ends_with('!') && !text.ends_with('?')) text += '.';
  return text;
}

}  // namespace

std::string failure_sentence(const FailureFacts& facts) { return as_sentence(what_happened_and_what_to_do(facts)); }

QString reason_markup(const std::string& sentence, const std::optional<std::filesystem::path>& log_file) {
  QString markup = QString::fromStdString(sentence).toHtmlEscaped();
  if (!log_file) return markup;
  const QString path = QString::fromStdString(ymodem::utf8_text(*log_file));
  // The path breaks nowhere, not even after a slash: it goes to the next
  // line whole.
  return markup + QStringLiteral(" <a href=\"%1\">Details:</a> <span style=\"white-space:nowrap\">%2</span>")
                      .arg(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toHtmlEscaped(), path.toHtmlEscaped());
}

// The reasons the transfer gives are matched on their leading words,
// which the engine keeps stable; the rest of a reason may carry names,
// numbers and the system's own words.
#include "ymodem_applet/failure_text.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "ymodem/utf8_path.h"

namespace {

using namespace std::string_view_literals;

constexpr std::string_view BLANKS = " \t\r\n";
constexpr std::string_view TRY_AGAIN_FROM_MENU = "wait for it to return to its main menu, then try again";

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

std::string no_permission_sentence(const std::string& port, const std::string& group) {
  if (group.empty()) {
    return "This user may not open " + port + ": ask the computer's administrator for access to it, then try again";
  }
  return "This user may not open " + port + ": join the group " + group + " (sudo usermod -aG " + group +
         " $USER), then log out and back in and try again";
}

std::string open_failure_sentence(const std::optional<PortOpenFailure>& failure) {
  if (!failure) return "Could not open the remote's port: check that it is plugged in and in update mode, then try again";
  const std::string port = failure->port.empty() ? "the remote's port" : failure->port;
  switch (failure->cause) {
    case PortOpenCause::not_found:
      return "The remote was not found on " + port +
             ": check that it is plugged in with a data cable and in update mode, then try again";
    case PortOpenCause::in_use:
      return port + " is in use by another program: close that program (a terminal or another updater, for example)"
                    ", then try again";
    case PortOpenCause::no_permission:
      return no_permission_sentence(port, failure->group);
    case PortOpenCause::other:
      break;
  }
  const std::string why = failure->system_text.empty() ? "" : " (" + shortened(failure->system_text) + ")";
  return "Could not open " + port + why + ": unplug the remote, plug it in again, then try again";
}

std::string stopped_answering(const FailureFacts&) {
  return "The remote stopped answering during the transfer: check the cable, " + std::string(TRY_AGAIN_FROM_MENU);
}

std::string not_in_update_mode(const FailureFacts&) {
  return "The device on this port is not the remote in update mode: put the remote in update mode "
         "(Menu > Remote > Update > Confirm), plug it in, then try again";
}

std::string no_files(const FailureFacts& facts) {
  const std::string where = facts.firmware_dir ? ymodem::utf8_text(*facts.firmware_dir) : "the firmware folder";
  return "No firmware files were found in " + where + ": put the firmware files (*.bin and *.sfb) there, then try again";
}

struct Reading {
  std::string_view lead;
  std::string (*say)(const FailureFacts& facts);
};

// More particular leading words come before the more general ones they begin with.
const std::array READINGS{
    Reading{"Could not open port!"sv, [](const FailureFacts& f) { return open_failure_sentence(f.open_failure); }},
    Reading{"The receiver did not ask for the start of the transfer"sv,
            [](const FailureFacts&) {
              return std::string("The remote did not answer: check that it is in update mode "
                                 "(Menu > Remote > Update > Confirm), then try again");
            }},
    Reading{"The receiver stopped answering"sv, stopped_answering},
    Reading{"The receiver did not acknowledge"sv, stopped_answering},
    Reading{"The receiver did not ask for"sv, stopped_answering},
    Reading{"The receiver cancelled the transfer"sv,
            [](const FailureFacts&) { return "The remote cancelled the transfer: " + std::string(TRY_AGAIN_FROM_MENU); }},
    Reading{"The serial port failed"sv,
            [](const FailureFacts&) {
              return std::string("The connection to the remote was lost (the cable was pulled or the remote restarted)"
                                 ": plug it in again, put it in update mode, then try again");
            }},
    Reading{"Could not read "sv,
            [](const FailureFacts& f) {
              return "The firmware file " + shortened(after(f.reason, "Could not read ", ": ")) +
                     " could not be read: download the firmware set again, then try again";
            }},
    Reading{"The file name "sv,
            [](const FailureFacts& f) {
              return "The firmware file name " + shortened(after(f.reason, "The file name ", " is too long")) +
                     " is too long to send: download the firmware set again, then try again";
            }},
    Reading{"The receiver asked for checksum mode"sv, not_in_update_mode},
    Reading{"The receiver asked for YMODEM-g"sv, not_in_update_mode},
    Reading{"The receiver refused the end of the batch"sv,
            [](const FailureFacts&) {
              return std::string("The remote did not accept the end of the transfer: wait for it to return to its "
                                 "main menu and check its version; if it has not changed, try again");
            }},
    Reading{"No valid files found!"sv, no_files},
    Reading{"The transfer ended without completing"sv,
            [](const FailureFacts&) {
              return "The transfer ended before it was complete: " + std::string(TRY_AGAIN_FROM_MENU);
            }},
    Reading{"An unexpected error ended the transfer"sv,
            [](const FailureFacts& f) {
              return "An unexpected error ended the transfer (" +
                     shortened(after(f.reason, "An unexpected error ended the transfer: ")) +
                     "): try again, and if it happens again, report it";
            }},
};

std::string what_happened_and_what_to_do(const FailureFacts& facts) {
  for (const Reading& reading : READINGS) {
    if (facts.reason.starts_with(reading.lead)) return reading.say(facts);
  }
  if (facts.reason.find_first_not_of(BLANKS) == std::string::npos) {
    return "The update failed: " + std::string(TRY_AGAIN_FROM_MENU);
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

std::string failure_sentence(const FailureFacts& facts) {
  std::string text = as_sentence(what_happened_and_what_to_do(facts));
  if (facts.log_file) text += " Details: " + ymodem::utf8_text(*facts.log_file);
  return text;
}

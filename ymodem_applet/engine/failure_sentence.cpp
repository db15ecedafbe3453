// The sentence is chosen by the failure's kind alone, never by its reason's
// words: those may change, and carry names, numbers and the system's words.
#include "ymodem_applet/engine/failure_sentence.h"

#include <QCoreApplication>
#include <algorithm>
#include <optional>
#include <string_view>

#include "ymodem_applet/engine/resources.h"

namespace {

constexpr std::string_view BLANKS = " \t\r\n";

std::string shortened(std::string_view text) {
  if (text.size() <= MAX_QUOTED_TEXT) return std::string(text);
  std::size_t end = MAX_QUOTED_TEXT;
  // Back to the start of a UTF-8 character, never into the middle of one.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "…";
}

// A group is named only where joining it lets this user open the port;
// otherwise the port's owner and mode say why not, and only someone who
// administers the computer can change them. The package's udev rule gives
// the person at the desktop the remote's port without the group: a build
// not installed from it lacks the rule, and a bench without a desktop seat
// still needs the group.
std::string no_permission_sentence(const std::string& port, const PortOpenFailure& failure) {
  if (!failure.group.empty()) {
    return "This user may not open " + port + ": at this computer's desktop, install the updater's package, "
           "whose udev rule lets you open the remote, then plug the remote in again; otherwise join the group " +
           failure.group + " (sudo usermod -aG " + failure.group + " $USER), then log out and back in and try again";
  }
  if (failure.ownership) {
    return "This user may not open " + port + ", which is owned by " + ownership_text(*failure.ownership) +
           ": a udev rule that gives it a group with read and write access fixes this; ask whoever administers "
           "this computer to add one, then try again";
  }
  return "This user may not open " + port + ": ask whoever administers this computer for access to it, then try "
         "again";
}

std::string open_failure_sentence(const std::optional<PortOpenFailure>& failure) {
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
    case PortOpenCause::not_serial:
      return port + " is not a serial port: name the remote's port (--list shows them), then try again";
    case PortOpenCause::other:
      break;
  }
  const std::string why = failure->system_text.empty() ? "" : " (" + shortened(failure->system_text) + ")";
  return "Could not open " + port + why + ": unplug the remote, plug it in again, then try again";
}

std::string no_files_sentence(const std::string& folder) {
  return "No firmware files were found in " + (folder.empty() ? std::string("the firmware folder") : folder) +
         ": put the firmware files (*.bin and *.sfb) there, then try again";
}

std::string unexpected_error_sentence(const std::string& what) {
  const std::string quoted = what.find_first_not_of(BLANKS) == std::string::npos ? "" : " (" + shortened(what) + ")";
  return "An unexpected error ended the transfer" + quoted + ": try again, and if it happens again, report it";
}

std::string what_happened_and_what_to_do(const TransferFailure& failure) {
  switch (failure.kind) {
    case FailureKind::port_not_opened: return open_failure_sentence(failure.open_failure);
    case FailureKind::no_files: return no_files_sentence(failure.detail);
    case FailureKind::file_unreadable:
      return "The firmware file " + shortened(failure.detail) +
             " could not be read: download the firmware set again, then try again";
    case FailureKind::file_name_too_long:
      return "The firmware file name " + shortened(failure.detail) +
             " is too long to send: download the firmware set again, then try again";
    case FailureKind::file_changed:
      return "The firmware file " + shortened(failure.detail) +
             " changed on this computer after it was checked, so it was not sent whole: wait until the new "
             "firmware files are all in place, then update the remote again";
    // The manifest check's reasons are written for a person: they name the
    // file at fault and say what to do.
    case FailureKind::firmware_set_refused: return shortened(failure.reason);
    case FailureKind::folder_not_checked: return "The firmware folder could not be checked: " + shortened(failure.detail);
    case FailureKind::no_start_request:
      return "The remote did not answer: check that it is in update mode (Menu > Remote > Update > Confirm), then "
             "try again";
    case FailureKind::other_mode:
      return "The device on this port is not the remote in update mode: put the remote in update mode "
             "(Menu > Remote > Update > Confirm), plug it in, then try again";
    case FailureKind::stopped_answering:
      return "The remote stopped answering during the transfer: check the cable, wait for the remote to return to "
             "its main menu, then try again";
    case FailureKind::receiver_cancelled:
      return "The remote cancelled the transfer: wait for it to return to its main menu, then try again";
    case FailureKind::end_refused:
      return "The remote did not accept the end of the transfer: wait for it to return to its main menu and check "
             "its version; if it has not changed, try again";
    case FailureKind::connection_lost:
      return "The connection to the remote was lost (the cable was pulled or the remote restarted): plug it in "
             "again, put it in update mode, then try again";
    case FailureKind::interrupted: return "The transfer was interrupted on this computer";
    case FailureKind::ended_incomplete:
      return "The transfer ended before it was complete: wait for the remote to return to its main menu, then try "
             "again";
    case FailureKind::unexpected_error: return unexpected_error_sentence(failure.detail);
  }
  return unexpected_error_sentence(failure.reason);  // a value outside the kinds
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

// What went wrong with the firmware set, for a kind that is about the set;
// nothing for a kind that is about the remote or the line.
std::optional<std::string> set_problem(const TransferFailure& failure) {
  switch (failure.kind) {
    case FailureKind::no_files:
      return "no firmware files were found in " + (failure.detail.empty() ? "its folder" : failure.detail);
    case FailureKind::file_unreadable: return shortened(failure.detail) + " could not be read";
    case FailureKind::file_name_too_long: return "the file name " + shortened(failure.detail) + " is too long to send";
    case FailureKind::firmware_set_refused: return shortened(failure.reason);
    case FailureKind::folder_not_checked: return "its folder could not be checked: " + shortened(failure.detail);
    default: return std::nullopt;
  }
}

// The installed set is not the person's to mend: a new install is.
std::optional<std::string> installed_set_sentence(const TransferFailure& failure) {
  const std::optional<std::string> problem = set_problem(failure);
  if (!problem) return std::nullopt;
  return "The firmware installed with this updater cannot be sent: reinstall the updater, or download it again and "
         "install it (" + *problem + ")";
}

}  // namespace

FirmwareOwner running_firmware_owner() {
  const std::filesystem::path executable_dir(QCoreApplication::applicationDirPath().toStdU16String());
  return installed_data_directory(executable_dir).empty() ? FirmwareOwner::developer_build
                                                          : FirmwareOwner::installed_package;
}

std::string failure_sentence(const TransferFailure& failure, FirmwareOwner owner) {
  if (owner == FirmwareOwner::installed_package) {
    if (std::optional<std::string> sentence = installed_set_sentence(failure)) return as_sentence(*sentence);
  }
  return as_sentence(what_happened_and_what_to_do(failure));
}

// The failure screen's sentence for every kind of failure: what happened
// comes first, what to do after it, and the details' place last. It is
// chosen by the kind, whatever words the reason has.
#include "ymodem_applet/window/failure_text.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct SentenceCase {
  const char* name;
  TransferFailure failure;
  // Each must appear, after the one before it.
  std::vector<std::string> in_order;
};

void PrintTo(const SentenceCase& row, std::ostream* out) { *out << row.name; }

PortOpenFailure open_failure(PortOpenCause cause, std::string system_text = "", std::string group = "") {
  return {"/dev/ttyACM0", cause, std::move(system_text), std::move(group), std::nullopt};
}

// A device this user may not open, owned as `ownership` says.
PortOpenFailure not_permitted(PortOwnership ownership) {
  return {"/dev/pts/3", PortOpenCause::no_permission, "Permission denied", joinable_group(ownership), ownership};
}

// The sentence never reads a reason's words, except where the reason is
// itself written for a person (the manifest check's): every other failure
// below carries a reason that says nothing.
constexpr const char* ANY_WORDS = "reworded";

TransferFailure port(std::optional<PortOpenFailure> failure) {
  return {FailureKind::port_not_opened, ANY_WORDS, {}, std::move(failure)};
}

// As the sender tells it.
TransferFailure sent(ymodem::FailureKind kind, std::string detail = {}) {
  return sender_failure({kind, ANY_WORDS, std::move(detail)});
}

TransferFailure engine(FailureKind kind, std::string detail = {}, std::string reason = ANY_WORDS) {
  return {kind, std::move(reason), std::move(detail), std::nullopt};
}

const std::string LONG_NAME = std::string(200, 'x') + ".sfb";
using K = ymodem::FailureKind;

const std::vector<SentenceCase> CASES{
    {"PortNotFound", port(open_failure(PortOpenCause::not_found, "No such file or directory")),
     {"The remote was not found on /dev/ttyACM0", "plugged in with a data cable", "in update mode", "try again."}},
    {"PortInUse", port(open_failure(PortOpenCause::in_use, "Device or resource busy")),
     {"/dev/ttyACM0 is in use by another program", "close that program", "terminal", "try again."}},
    {"PortNotPermitted", port(open_failure(PortOpenCause::no_permission, "Permission denied", "dialout")),
     {"may not open /dev/ttyACM0", "install the updater's package, whose udev rule lets you open the remote",
      "plug the remote in again", "join the group dialout", "sudo usermod -aG dialout $USER", "log out and back in"}},
    {"PortNotPermittedWithoutGroup", port(open_failure(PortOpenCause::no_permission, "Permission denied")),
     {"may not open /dev/ttyACM0", "ask whoever administers this computer"}},
    {"PortOfRootOnly", port(not_permitted({"root", "root", 0, 0600})),
     {"may not open /dev/pts/3", "owned by root:root, mode 0600", "udev rule", "ask whoever administers"}},
    {"PortGroupMayOpen", port(not_permitted({"root", "dialout", 20, 0660})),
     {"may not open /dev/pts/3", "join the group dialout", "sudo usermod -aG dialout $USER"}},
    {"PortNotSerial", port(open_failure(PortOpenCause::not_serial, "Inappropriate ioctl for device")),
     {"/dev/ttyACM0 is not a serial port", "try again."}},
    {"PortOtherFailure", port(open_failure(PortOpenCause::other, "Input/output error")),
     {"Could not open /dev/ttyACM0 (Input/output error)", "unplug the remote", "try again."}},
    {"PortWithoutFacts", port(std::nullopt), {"Could not open the remote's port", "plugged in", "try again."}},
    {"NeverAnswered", sent(K::no_start_request), {"The remote did not answer", "update mode", "try again."}},
    {"StoppedAnswering", sent(K::stopped_answering), {"The remote stopped answering", "check the cable", "try again."}},
    {"Cancelled", sent(K::cancelled), {"The remote cancelled the transfer", "main menu", "try again."}},
    {"ConnectionLost", sent(K::line_failed, "Writing to /dev/ttyACM0: the device is gone"),
     {"connection to the remote was lost", "cable was pulled", "plug it in again", "try again."}},
    {"FileUnreadable", sent(K::file_unreadable, "remote_app.sfb"),
     {"The firmware file remote_app.sfb could not be read", "download the firmware set again"}},
    {"FileChanged", sent(K::file_changed, "remote_app.sfb"),
     {"The firmware file remote_app.sfb changed on this computer", "wait until the new firmware files",
      "update the remote again."}},
    {"FileNameTooLong", sent(K::file_name_too_long, LONG_NAME),
     {"The firmware file name xxx", "…", "too long to send", "download the firmware set again"}},
    {"OtherModeAsked", sent(K::other_mode), {"not the remote in update mode", "put the remote in update mode", "try again."}},
    {"EndRefused", sent(K::end_refused), {"did not accept the end of the transfer", "check its version", "try again."}},
    {"Interrupted", sent(K::interrupted), {"The transfer was interrupted on this computer."}},
    {"CallersOwnError", sent(K::caller_failed, "std::bad_alloc"),
     {"An unexpected error ended the transfer (std::bad_alloc)", "try again", "report it."}},
    {"NoFiles", engine(FailureKind::no_files, "/opt/orvanta/firmwarebins"),
     {"No firmware files were found in /opt/orvanta/firmwarebins", "*.bin and *.sfb", "try again."}},
    {"NoFilesFolderUnknown", engine(FailureKind::no_files), {"No firmware files were found in the firmware folder"}},
    {"EndedIncomplete", engine(FailureKind::ended_incomplete),
     {"The transfer ended before it was complete", "try again."}},
    {"UnexpectedError", engine(FailureKind::unexpected_error, "std::bad_alloc"),
     {"An unexpected error ended the transfer (std::bad_alloc)", "try again", "report it."}},
    {"UnexpectedErrorWithoutWords", engine(FailureKind::unexpected_error, " "),
     {"An unexpected error ended the transfer: try again", "report it."}},
    {"FolderNotChecked", engine(FailureKind::folder_not_checked, "disk gone"),
     {"The firmware folder could not be checked: disk gone."}},
    {"FirmwareSetRefusedKeepsFileName",
     engine(FailureKind::firmware_set_refused, {},
            "remote_app.sfb does not match its checksum: the firmware set is damaged, download it again"),
     {"remote_app.sfb does not match its checksum: the firmware set is damaged, download it again."}},
    {"FirmwareSetRefusedBecomesSentence",
     engine(FailureKind::firmware_set_refused, {}, "  the manifest cannot be read: download the set again\n"),
     {"The manifest cannot be read: download the set again."}},
};

class FailureSentence : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(FailureSentence, SaysWhatHappenedThenWhatToDo) {
  const SentenceCase& c = GetParam();
  const std::string sentence = failure_sentence(c.failure);
  std::size_t from = 0;
  for (const std::string& part : c.in_order) {
    const std::size_t at = sentence.find(part, from);
    EXPECT_NE(at, std::string::npos) << "\"" << part << "\" missing or out of order in: " << sentence;
    if (at != std::string::npos) from = at + part.size();
  }
  EXPECT_TRUE(sentence.ends_with('.')) << sentence;
  EXPECT_EQ(sentence.find(ANY_WORDS), std::string::npos) << "a reason's words were shown: " << sentence;
  if (c.failure.open_failure && !c.failure.open_failure->group.empty()) return;
  EXPECT_EQ(sentence.find("join the group"), std::string::npos) << sentence;
}

INSTANTIATE_TEST_SUITE_P(EveryReason, FailureSentence, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<SentenceCase>& info) { return info.param.name; });

// In an installed package the firmware folder belongs to the system: the
// advice is a new install, never to put files into it; failures of the
// remote or the line read as in a developer's build.
TEST(FailureSentenceInstalled, ASetThatCannotBeSentAdvisesANewInstall) {
  const struct {
    const char* what;
    TransferFailure failure;
    const char* cause;  // the part of the sentence that says what is wrong; empty: not about the set
  } cases[]{
      {"no files", engine(FailureKind::no_files, "/usr/share/orvanta-updater/firmwarebins"),
       "no firmware files were found in /usr/share/orvanta-updater/firmwarebins"},
      {"unreadable", engine(FailureKind::file_unreadable, "remote_app.sfb"), "remote_app.sfb could not be read"},
      {"name too long", engine(FailureKind::file_name_too_long, "stack.bin"), "stack.bin is too long to send"},
      {"refused", engine(FailureKind::firmware_set_refused, {}, "stack.bin is not listed in SHA256SUMS"),
       "stack.bin is not listed in SHA256SUMS"},
      {"not checked", engine(FailureKind::folder_not_checked, "disk gone"), "could not be checked: disk gone"},
      {"the remote's failure", sent(K::no_start_request), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string installed = failure_sentence(c.failure, FirmwareOwner::installed_package);
    if (*c.cause == '\0') {
      EXPECT_EQ(installed, failure_sentence(c.failure));
      continue;
    }
    EXPECT_EQ(installed.rfind("The firmware installed with this updater cannot be sent: reinstall the updater", 0), 0u)
        << installed;
    EXPECT_NE(installed.find(c.cause), std::string::npos) << installed;
    EXPECT_EQ(installed.find("put the firmware files"), std::string::npos) << installed;
    EXPECT_TRUE(installed.ends_with(").")) << installed;
  }
}

// A text from outside is cut short at a character's start, so the sentence
// fits the screen and stays valid UTF-8.
TEST(FailureSentenceLength, ForeignTextCutAtACharacter) {
  std::string accents;
  for (int i = 0; i < 500; ++i) accents += "é";  // two bytes each
  const std::string sentence = failure_sentence(port(open_failure(PortOpenCause::other, accents)));
  const std::size_t start = sentence.find('(') + 1;
  const std::size_t cut = sentence.find("…");
  ASSERT_NE(cut, std::string::npos) << sentence;
  EXPECT_LE(cut - start, MAX_QUOTED_TEXT);
  EXPECT_EQ((cut - start) % 2, 0u) << "cut inside a character";
  EXPECT_NE(sentence.find("): unplug the remote"), std::string::npos) << "what to do was cut too";
}

// A group is worth joining only when it may read and write the port and is
// not root's.
TEST(JoinableGroup, OnlyAGroupThatMayOpenAndIsNotRoot) {
  const struct {
    const char* what;
    PortOwnership ownership;
    const char* group;
  } cases[]{
      {"dialout may read and write", {"root", "dialout", 20, 0660}, "dialout"},
      {"root's group", {"root", "root", 0, 0660}, ""},
      {"only the owner may", {"root", "dialout", 20, 0600}, ""},
      {"the group may only read", {"root", "dialout", 20, 0640}, ""},
      {"a pty of its user", {"ana", "tty", 5, 0620}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(joinable_group(c.ownership), c.group) << c.what;
  EXPECT_EQ(ownership_text({"root", "root", 0, 0600}), "root:root, mode 0600");
}

// The sentence is escaped; "Details:" links to the log file, whose path
// follows unbroken.
TEST(ReasonMarkup, DetailsLinkToTheLogFileAndPathWhole) {
  const std::string markup =
      reason_markup("Put the files in <firmwarebins> & try again.", "/home/ana lee/.local/state/updater.log")
          .toStdString();
  EXPECT_EQ(markup.rfind("Put the files in &lt;firmwarebins&gt; &amp; try again. ", 0), 0u) << markup;
  EXPECT_NE(markup.find("<a href=\"file:///home/ana%20lee/.local/state/updater.log\">Details:</a>"), std::string::npos)
      << markup;
  EXPECT_EQ(reason_markup("No log.", std::nullopt).toStdString(), "No log.");
}

// Laid out narrower than the sentence and the path together, the path goes
// to the next line whole, whichever system's path it is.
TEST(ReasonMarkup, PathIsNeverBrokenWhereTheLineWraps) {
  // Laying text out takes a window system's fonts; the Windows build runs
  // the sentences alone, without one.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) GTEST_SKIP() << "no QGuiApplication";
  for (const char* path : {"/tmp/shots/out1/updater.log", "/home/ana lee/.local/state/updater.log",
                           "C:\\users\\ana\\AppData\\Local\\orvanta-updater\\updater.log"}) {
    SCOPED_TRACE(path);
    QTextDocument document;
    document.setHtml(reason_markup("The remote cancelled the transfer: wait for it to return to its main menu.", path));
    document.setTextWidth(QFontMetricsF(document.defaultFont()).horizontalAdvance(QString(path)) * 1.2);
    document.size();  // lays the text out
    const QTextBlock block = document.firstBlock();
    const int start = static_cast<int>(block.text().indexOf("Details:")) + 9;
    const int end = static_cast<int>(block.text().size()) - 1;
    ASSERT_GT(block.layout()->lineCount(), 1) << "the line wraps";
    EXPECT_EQ(block.layout()->lineForTextPosition(start).lineNumber(),
              block.layout()->lineForTextPosition(end).lineNumber());
  }
}

}  // namespace

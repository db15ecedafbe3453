// The failure screen's sentence for every reason the transfer gives: what
// happened comes first, what to do after it, and the details' place last.
#include "ymodem_applet/failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SentenceCase {
  const char* name;
  FailureFacts facts;
  // Each must appear, after the one before it.
  std::vector<std::string> in_order;
};

PortOpenFailure open_failure(PortOpenCause cause, std::string system_text = "", std::string group = "") {
  return {"/dev/ttyACM0", cause, std::move(system_text), std::move(group), std::nullopt};
}

// A device this user may not open, owned as `ownership` says.
PortOpenFailure not_permitted(PortOwnership ownership) {
  return {"/dev/pts/3", PortOpenCause::no_permission, "Permission denied", joinable_group(ownership), ownership};
}

const std::string LONG_NAME = std::string(200, 'x') + ".sfb";

const std::vector<SentenceCase> CASES{
    {"PortNotFound",
     {"Could not open port!", open_failure(PortOpenCause::not_found, "No such file or directory")},
     {"The remote was not found on /dev/ttyACM0", "plugged in with a data cable", "in update mode", "try again."}},
    {"PortInUse",
     {"Could not open port!", open_failure(PortOpenCause::in_use, "Device or resource busy")},
     {"/dev/ttyACM0 is in use by another program", "close that program", "terminal", "try again."}},
    {"PortNotPermitted",
     {"Could not open port!", open_failure(PortOpenCause::no_permission, "Permission denied", "dialout")},
     {"may not open /dev/ttyACM0", "join the group dialout", "sudo usermod -aG dialout $USER", "log out and back in"}},
    {"PortNotPermittedWithoutGroup",
     {"Could not open port!", open_failure(PortOpenCause::no_permission, "Permission denied")},
     {"may not open /dev/ttyACM0", "ask whoever administers this computer"}},
    {"PortOfRootOnly",
     {"Could not open port!", not_permitted({"root", "root", 0, 0600})},
     {"may not open /dev/pts/3", "owned by root:root, mode 0600", "udev rule", "ask whoever administers"}},
    {"PortGroupMayOpen",
     {"Could not open port!", not_permitted({"root", "dialout", 20, 0660})},
     {"may not open /dev/pts/3", "join the group dialout", "sudo usermod -aG dialout $USER"}},
    {"PortOtherFailure",
     {"Could not open port!", open_failure(PortOpenCause::other, "Input/output error")},
     {"Could not open /dev/ttyACM0 (Input/output error)", "unplug the remote", "try again."}},
    {"PortWithoutFacts", {"Could not open port!"}, {"Could not open the remote's port", "plugged in", "try again."}},
    {"NeverAnswered",
     {"The receiver did not ask for the start of the transfer within 60 s"},
     {"The remote did not answer", "update mode", "try again."}},
    {"StoppedAnswering",
     {"The receiver stopped answering: no acknowledgement of block 4 of file 1 for 60 s"},
     {"The remote stopped answering", "check the cable", "try again."}},
    {"NotAcknowledged",
     {"The receiver did not acknowledge block 4 of file 1 after 10 tries"},
     {"The remote stopped answering", "try again."}},
    {"NextFileNotAskedFor",
     {"The receiver did not ask for file 2 within 60 s"},
     {"The remote stopped answering", "try again."}},
    {"Cancelled",
     {"The receiver cancelled the transfer"},
     {"The remote cancelled the transfer", "main menu", "try again."}},
    {"ConnectionLost",
     {"The serial port failed: write to /dev/ttyACM0: resource error"},
     {"connection to the remote was lost", "cable was pulled", "plug it in again", "try again."}},
    {"FileUnreadable",
     {"Could not read remote_app.sfb: Permission denied"},
     {"The firmware file remote_app.sfb could not be read", "download the firmware set again"}},
    {"FileNameTooLong",
     {"The file name " + LONG_NAME + " is too long to send"},
     {"The firmware file name xxx", "…", "too long to send", "download the firmware set again"}},
    {"ChecksumModeAsked",
     {"The receiver asked for checksum mode (NAK), which this tool does not send"},
     {"not the remote in update mode", "put the remote in update mode", "try again."}},
    {"StreamingModeAsked",
     {"The receiver asked for YMODEM-g ('G'), which this tool does not send"},
     {"not the remote in update mode", "try again."}},
    {"EndRefused",
     {"The receiver refused the end of the batch 10 times"},
     {"did not accept the end of the transfer", "check its version", "try again."}},
    {"NoFiles",
     {"No valid files found!", std::nullopt, "/opt/orvanta/firmwarebins"},
     {"No firmware files were found in /opt/orvanta/firmwarebins", "*.bin and *.sfb", "try again."}},
    {"NoFilesFolderUnknown", {"No valid files found!"}, {"No firmware files were found in the firmware folder"}},
    {"EndedIncomplete",
     {"The transfer ended without completing"},
     {"The transfer ended before it was complete", "try again."}},
    {"UnexpectedError",
     {"An unexpected error ended the transfer: std::bad_alloc"},
     {"An unexpected error ended the transfer (std::bad_alloc)", "try again", "report it."}},
    {"FirmwareSetCheckKeepsFileName",
     {"remote_app.sfb does not match its checksum: the firmware set is damaged, download it again"},
     {"remote_app.sfb does not match its checksum: the firmware set is damaged, download it again."}},
    {"FirmwareSetCheckAsItIs",
     {"SHA256SUMS line 3 is malformed: download the firmware set again"},
     {"SHA256SUMS line 3 is malformed: download the firmware set again."}},
    {"UnknownReasonBecomesSentence", {"  timed out waiting\n"}, {"Timed out waiting."}},
    {"BlankReason", {" "}, {"The update failed", "try again."}},
};

class FailureSentence : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(FailureSentence, SaysWhatHappenedThenWhatToDo) {
  const SentenceCase& c = GetParam();
  const std::string sentence = failure_sentence(c.facts);
  std::size_t from = 0;
  for (const std::string& part : c.in_order) {
    const std::size_t at = sentence.find(part, from);
    EXPECT_NE(at, std::string::npos) << "\"" << part << "\" missing or out of order in: " << sentence;
    if (at != std::string::npos) from = at + part.size();
  }
  EXPECT_TRUE(sentence.ends_with('.')) << sentence;
  if (c.facts.open_failure && !c.facts.open_failure->group.empty()) return;
  EXPECT_EQ(sentence.find("join the group"), std::string::npos) << sentence;
}

INSTANTIATE_TEST_SUITE_P(EveryReason, FailureSentence, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<SentenceCase>& info) { return info.param.name; });

// A text from outside is cut short at a character's start, so the sentence
// fits the screen and stays valid UTF-8.
TEST(FailureSentenceLength, ForeignTextCutAtACharacter) {
  std::string accents;
  for (int i = 0; i < 500; ++i) accents += "é";  // two bytes each
  const std::string sentence = failure_sentence({"Could not open port!", open_failure(PortOpenCause::other, accents)});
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
  EXPECT_NE(markup.find("<span style=\"white-space:nowrap\">/home/ana lee/.local/state/updater.log</span>"),
            std::string::npos)
      << markup;
  EXPECT_EQ(reason_markup("No log.", std::nullopt).toStdString(), "No log.");
}

}  // namespace

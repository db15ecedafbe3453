// One whole update through the window, with the model's real transfer over
// a pty pair to the project's YMODEM receiver: the remote's port appears,
// the wizard moves on by itself, Update sends the firmware, COMPLETED
// shows, and "Update next remote" leads to the next remote's first step.
#include <QPushButton>

#include "tests/support/child_process.h"
#include "tests/support/log_pipe.h"
#include "tests/support/pty_pair.h"
#include "tests/support/receiver_exit.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/engine/logging.h"

namespace window_test {
namespace {

class WholePass : public WizardTest {
 protected:
  WholePass() {
    std::filesystem::copy(SOURCE_ASSETS, directory.assets(), std::filesystem::copy_options::overwrite_existing);
    for (const auto& [file, size] : FIRMWARE) {
      test_support::write_random_file(directory.path() / "firmwarebins" / file, size, size);
    }
  }

  void press(const char* which, AppState then) {
    // No events are pumped between the click and the check, so the state must change within
    // click() itself.
    button(which).click();
    ASSERT_EQ(state(), then);
  }

  // From WELCOME through one transfer to COMPLETED, the remote being the
  // scripted receiver on a pty; the View records of the transfer.
  std::vector<std::string> update_one_remote() {
    const std::filesystem::path receiver_log = received.path() / "receiver.log";
    std::filesystem::create_directory(received.path() / "out");
    test_support::ChildProcess receiver({YMODEM_TEST_RECEIVER, "--port", pty.receiver_path().string(), "--out",
                                         (received.path() / "out").string(), "--time-limit-s", "60"},
                                        test_support::ChildIo().stderr_to(receiver_log));
    start(100ms);
    press("next_button", AppState::WARNING);
    press("next_button", AppState::PUT_DUT_INUP);
    press("next_button", AppState::WAIT_PORT);
    ports.replace_from_now({"/dev/ttyS0", pty.sender_path().string()});
    EXPECT_TRUE(pump_until([&] { return state() == AppState::WAIT_START; }));
    EXPECT_EQ(button("next_button").text().toStdString(), "Update");

    const std::size_t before = record_count();
    press("next_button", AppState::UPDATING);
    EXPECT_TRUE(pump_until([&] { return state() == AppState::COMPLETED; }, 60s))
        << test_support::read_text_file(receiver_log);
    EXPECT_EQ(receiver.wait_for(30s), test_support::receiver_exit::batch_complete)
        << test_support::read_text_file(receiver_log);
    for (const auto& [file, size] : FIRMWARE) {
      EXPECT_EQ(test_support::compare_files(directory.path() / "firmwarebins" / file, received.path() / "out" / file),
                "");
    }
    return view_records(before);
  }

  const std::vector<std::pair<std::string, std::uint64_t>> FIRMWARE{
      {"stack.bin", 3000}, {"app.sfb", 9000}, {"extra.sfb", 1200}};
  test_support::TemporaryDirectory received{"wizard-received"};
  test_support::PtyPair pty;
};

TEST_F(WholePass, FromStartToTheNextRemote) {
  const std::vector<std::string> records = update_one_remote();
  for (const char* expected :
       {"INFO:View:Event UPDATE_STATE with data Sending 1 of 3",
        "INFO:View:Event UPDATE_STATE with data Sending 3 of 3", "INFO:View:Event SUCCESS with data Finished Update"}) {
    EXPECT_NE(std::find(records.begin(), records.end(), expected), records.end()) << expected;
  }
  EXPECT_EQ(status(), "");

  press("next_button", AppState::PUT_DUT_INUP);
  EXPECT_FALSE(button("back_button").isHidden());
  EXPECT_EQ(cell_of(button("back_button")), (Cell{6, 2}));
  EXPECT_EQ(cell_of(button("next_button")), (Cell{6, 4}));
}

// A pipe full to its last byte where the log file belongs: the wizard, its
// UI thread and its transfer worker both logging, still updates the remote.
TEST_F(WholePass, FullPipeAtTheLogPathStopsNoUpdate) {
  const test_support::LogPipe pipe(received.path() / "state" / "updater.log", test_support::LogPipe::Kind::full);
  testing::internal::CaptureStderr();
  log_to_file(received.path() / "state" / "updater.log");
  const std::string note = testing::internal::GetCapturedStderr();
  EXPECT_EQ(note, "Cannot write the log file " + (received.path() / "state" / "updater.log").string() +
                      ": updater.log: it is a named pipe, not a file; logging to standard error only\n");
  const std::vector<std::string> records = update_one_remote();
  EXPECT_NE(std::find(records.begin(), records.end(), "INFO:View:Event SUCCESS with data Finished Update"),
            records.end());
}

}  // namespace
}  // namespace window_test

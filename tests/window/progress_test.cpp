// The UPDATING screen's progress: the delay counted down, a bar for the
// batch's bytes with the percentage and the time left, and the status
// line's word when the remote does not answer.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/receiver_exit.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/instructions.h"
#include "ymodem_applet/window/batch_progress.h"

namespace window_test {
namespace {

using Clock = BatchProgress::Clock;

TEST(SendingFile, ReadsOnlyTheTransfersOwnStatus) {
  EXPECT_EQ(sending_file("Sending 1 of 3"), (SendingFile{0, 3}));
  EXPECT_EQ(sending_file("Sending 3 of 3"), (SendingFile{2, 3}));
  for (const char* other : {"Sending 0 of 3", "Sending 4 of 3", "Sending 1 of", "Sending 1 of 3 files",
                            "Connecting to port:/dev/ttyACM0", ""}) {
    EXPECT_FALSE(sending_file(other)) << other;
  }
}

TEST(BatchProgress, WeighsEachFileByItsBytes) {
  const Clock::time_point start{};
  struct Case {
    const char* what;
    std::vector<std::uint64_t> sizes;
    SendingFile file;
    double file_fraction;
    double batch_fraction;
  };
  const Case cases[]{
      {"half the first, larger file", {3000, 1000}, {0, 2}, 0.5, 0.375},
      {"the first file done, 40 % of the second", {3000, 1000}, {1, 2}, 0.4, 0.85},
      {"sizes unknown: each file weighs the same", {}, {1, 2}, 0.5, 0.75},
      {"sizes of another batch: each file weighs the same", {10, 20, 30}, {0, 2}, 1.0, 0.5},
  };
  for (const Case& c : cases) {
    BatchProgress progress(c.sizes);
    progress.file_started(c.file, start);
    progress.file_fraction(c.file_fraction);
    EXPECT_DOUBLE_EQ(progress.fraction(), c.batch_fraction) << c.what;
  }
  EXPECT_DOUBLE_EQ(BatchProgress({1, 1}).fraction(), 0.0) << "nothing started";
}

TEST(BatchProgress, TimeLeftOnceTheRateSaysSomething) {
  const Clock::time_point start{};
  BatchProgress progress({1000});
  progress.file_started({0, 1}, start);
  progress.file_fraction(0.4);
  EXPECT_FALSE(progress.time_left(start + std::chrono::seconds(2))) << "too soon";
  EXPECT_EQ(progress.time_left(start + std::chrono::seconds(40)), std::chrono::seconds(60));
  progress.file_fraction(0.01);
  EXPECT_FALSE(progress.time_left(start + std::chrono::seconds(40))) << "too little done";
}

TEST(ProgressLine, PercentAndRoundedTimeLeft) {
  EXPECT_EQ(progress_line(0.0, std::nullopt), "0 %");
  EXPECT_EQ(progress_line(0.999, std::nullopt), "99 %");
  EXPECT_EQ(progress_line(0.4, std::chrono::seconds(62)), "40 % · about 1 min 5 s left");
  EXPECT_EQ(progress_line(0.4, std::chrono::seconds(12)), "40 % · about 15 s left");
  EXPECT_EQ(progress_line(0.1, std::chrono::seconds(754)), "10 % · about 13 min left");
}

class Progress : public WizardTest {
 protected:
  QProgressBar& bar() const { return *wizard->Window()->findChild<QProgressBar*>("progress_bar"); }
  std::string line() const { return label("progress_line").text().toStdString(); }
  bool panel_shown() const { return wizard->Window()->findChild<QWidget*>("progress_panel")->isVisible(); }
};

TEST_F(Progress, CountsTheDelayDownThenFollowsTheBatchsBytes) {
  test_support::write_random_file(directory.path() / "firmwarebins" / "image.sfb", 1000, 2);
  start(1500ms);
  pump_for(300ms);  // the firmware check, whose sizes weigh the files
  EXPECT_FALSE(panel_shown());
  wizard->render_screen(AppState::UPDATING);
  EXPECT_TRUE(panel_shown());
  EXPECT_EQ(line(), "Starting in 2 s");
  EXPECT_EQ(bar().value(), 0);
  ASSERT_TRUE(pump_until([&] { return line() == "Starting in 1 s"; }, 2s));
  report(ProgressEvents::UPDATE_STATE, "Sending 1 of 2");
  EXPECT_EQ(line(), "0 %");
  report(ProgressEvents::UPDATE_PP, 0.5);
  EXPECT_EQ(bar().value(), 375) << "half of 3000 bytes of 4000";
  EXPECT_EQ(line(), "37 %");
  EXPECT_EQ(status(), "Sending 1 of 2");
  report(ProgressEvents::UPDATE_STATE, "Sending 2 of 2");
  report(ProgressEvents::UPDATE_PP, 0.4);
  EXPECT_EQ(bar().value(), 850);
  EXPECT_EQ(line(), "85 %");
  report(ProgressEvents::UPDATE_PP, 1.0001);  // rejected: the bar stays
  EXPECT_EQ(bar().value(), 850);
  wizard->render_screen(AppState::COMPLETED);
  EXPECT_FALSE(panel_shown());
}

// The sender waits for a remote that does not answer and says so at each
// wait that brought nothing; the status line tells the person, until the
// remote answers.
TEST_F(Progress, ARemoteNotAnsweringYetIsToldAsAwaited) {
  test_support::PtyPair pty;
  test_support::TemporaryDirectory received{"wizard-received"};
  start(100ms);
  go_to(AppState::WAIT_PORT);
  ports.replace_from_now({"/dev/ttyS0", pty.sender_path().string()});
  ASSERT_TRUE(pump_until([&] { return state() == AppState::WAIT_START; }));
  button("next_button").click();
  ASSERT_TRUE(pump_until([&] { return status() == TEXT_NOT_ANSWERING; }, 15s)) << status();
  EXPECT_EQ(state(), AppState::UPDATING);
  EXPECT_EQ(line(), "0 %");
  std::filesystem::create_directory(received.path() / "out");
  test_support::ChildProcess receiver({YMODEM_TEST_RECEIVER, "--port", pty.receiver_path().string(), "--out",
                                       (received.path() / "out").string(), "--time-limit-s", "30",
                                       // holds its first answers, so that the sending screen lasts
                                       // longer than one pass of the event loop on a loaded machine
                                       "--slow-ack-ms", "1000"},
                                      test_support::ChildIo().stderr_to(received.path() / "receiver.log"));
  ASSERT_TRUE(pump_until([&] { return status() == "Sending 1 of 1"; }, 15s)) << status();
  ASSERT_TRUE(pump_until([&] { return state() == AppState::COMPLETED; }, 30s));
  EXPECT_EQ(receiver.wait_for(30s), test_support::receiver_exit::batch_complete);
}

}  // namespace
}  // namespace window_test

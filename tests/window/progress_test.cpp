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

TEST(BatchProgress, FollowsTheBatchsBytesAndTellsTheTimeLeftOnceTheRateSaysSomething) {
  const Clock::time_point start{};
  BatchProgress progress;
  EXPECT_DOUBLE_EQ(progress.fraction(), 0.0) << "nothing started";
  progress.file_started(start);
  progress.bytes_sent({1.0, 400, 1000});
  EXPECT_DOUBLE_EQ(progress.fraction(), 0.4);
  EXPECT_FALSE(progress.time_left(start + std::chrono::seconds(2))) << "too soon";
  EXPECT_EQ(progress.time_left(start + std::chrono::seconds(40)), std::chrono::seconds(60));
  progress.file_started(start + std::chrono::seconds(30));  // the next file: the clock runs on
  EXPECT_EQ(progress.time_left(start + std::chrono::seconds(40)), std::chrono::seconds(60));
  progress.bytes_sent({0.01, 10, 1000});
  EXPECT_FALSE(progress.time_left(start + std::chrono::seconds(40))) << "too little done";
  progress.bytes_sent({1.0, 0, 0});
  EXPECT_DOUBLE_EQ(progress.fraction(), 0.0) << "a batch of no bytes";
}

// A silent remote makes the rate meaningless: the time left is not known
// until bytes move again, and then comes back.
TEST(BatchProgress, TimeLeftIsUnknownWhileTheRemoteIsSilent) {
  const Clock::time_point start{};
  BatchProgress progress;
  progress.file_started(start);
  progress.bytes_sent({0.6, 600, 1000});
  progress.remote_silent();
  EXPECT_TRUE(progress.is_silent());
  EXPECT_FALSE(progress.time_left(start + std::chrono::seconds(40)));
  progress.bytes_sent({0.6, 600, 1000});
  EXPECT_TRUE(progress.is_silent()) << "the same bytes again are no answer";
  progress.bytes_sent({0.7, 700, 1000});
  EXPECT_FALSE(progress.is_silent());
  EXPECT_TRUE(progress.time_left(start + std::chrono::seconds(40)));
  EXPECT_EQ(progress_line(0.6, std::chrono::seconds(5), true), "60 % · time left unknown");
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
  start(1500ms);
  EXPECT_FALSE(panel_shown());
  wizard->render_screen(AppState::UPDATING);
  EXPECT_TRUE(panel_shown());
  EXPECT_EQ(line(), "Starting in 2 s");
  EXPECT_EQ(bar().value(), 0);
  ASSERT_TRUE(pump_until([&] { return line() == "Starting in 1 s"; }, 2s));
  report(ProgressEvents::UPDATE_STATE, sending(1, 2));
  EXPECT_EQ(line(), "0 %");
  report(ProgressEvents::UPDATE_PP, fraction(0.5, 1500, 4000));
  EXPECT_EQ(bar().value(), 375) << "half of 3000 bytes of 4000";
  EXPECT_EQ(line(), "37 %");
  EXPECT_EQ(status(), "Sending 1 of 2");
  report(ProgressEvents::UPDATE_STATE, sending(2, 2));
  report(ProgressEvents::UPDATE_PP, fraction(0.4, 3400, 4000));
  EXPECT_EQ(bar().value(), 850);
  EXPECT_EQ(line(), "85 %");
  report(ProgressEvents::UPDATE_PP, fraction(1.0001, 4000, 4000));  // rejected: the bar stays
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
  EXPECT_EQ(line(), "0 % · time left unknown");
  std::filesystem::create_directory(received.path() / "out");
  test_support::ChildProcess receiver({YMODEM_TEST_RECEIVER, "--port", pty.receiver_path().string(), "--out",
                                       (received.path() / "out").string(), "--time-limit-s", "30",
                                       // holds its first answers, so that the sending screen lasts
                                       // longer than one pass of the event loop on a loaded machine
                                       "--slow-ack-ms", "1000"},
                                      test_support::ChildIo().stderr_to(received.path() / "receiver.log"));
  ASSERT_TRUE(pump_until([&] { return status() == "Sending 1 of 1"; }, 15s)) << status();
  ASSERT_TRUE(pump_until([&] { return line().find("unknown") == std::string::npos; }, 15s))
      << "the time left did not come back once bytes moved: " << line();
  ASSERT_TRUE(pump_until([&] { return state() == AppState::COMPLETED; }, 30s));
  EXPECT_EQ(receiver.wait_for(30s), test_support::receiver_exit::batch_complete);
}

}  // namespace
}  // namespace window_test

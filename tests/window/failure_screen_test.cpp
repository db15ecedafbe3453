// The failure screen says why the update failed: the facts of a real
// failed transfer reach it, a long reason wraps clear of the Next button,
// and every other screen shows none.
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <fstream>

#include "tests/support/pty_pair.h"
#include "tests/support/test_files.h"
#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/failure_text.h"

namespace window_test {
namespace {

class FailureScreen : public WizardTest {
 protected:
  // From PUT_DUT_INUP through WAIT_PORT again, `port` plugged in anew.
  void go_to_next_port_again(const std::string& port) {
    ports.replace_from_now({"/dev/ttyS0"});
    button("next_button").click();  // Continue to WAIT_PORT
    ports.replace_from_now({"/dev/ttyS0", port});
    ASSERT_TRUE(pump_until([&] { return state() == AppState::WAIT_START; }));
  }
  QLabel& reason() const { return label("failure_reason"); }
  std::string reason_text() const { return reason().text().toStdString(); }
};

// Words with spaces between them, `bytes` long, as a system's error text would be.
std::string long_words(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "resource temporarily unavailable ";
  return text.substr(0, bytes);
}

TEST_F(FailureScreen, NamesThePortThatWouldNotOpen) {
  start(50ms);
  go_to(AppState::WAIT_PORT);
  ports.replace_from_now({"/dev/ttyS0", "/dev/ttyGONE9"});
  ASSERT_TRUE(pump_until([&] { return state() == AppState::WAIT_START; }));
  const std::size_t before = record_count();
  button("next_button").click();
  ASSERT_TRUE(pump_until([&] { return state() == AppState::FAILED; }));
  EXPECT_EQ(reason_text().rfind("The remote was not found on /dev/ttyGONE9: check that it is plugged in", 0), 0u)
      << reason_text();
  EXPECT_EQ(status(), "");
  // The log keeps the transfer's own words.
  const std::vector<std::string> records = view_records(before);
  EXPECT_NE(std::find(records.begin(), records.end(), "INFO:View:Event ABORTED with data Could not open port!"),
            records.end());

  button("next_button").click();
  EXPECT_EQ(state(), AppState::PUT_DUT_INUP);
  EXPECT_EQ(reason_text(), "");
}

TEST_F(FailureScreen, DamagedFirmwareSetIsRefusedWithItsReason) {
  const std::filesystem::path firmware = directory.path() / "firmwarebins";
  test_support::write_random_file(firmware / "stack.bin", 3000, 1);
  test_support::write_random_file(firmware / "image.sfb", 5000, 2);
  std::ofstream(firmware / "SHA256SUMS")
      << "4f1b1c8e2a9d0c3b5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d  image.sfb\n";
  test_support::PtyPair line;
  start(50ms);
  go_to(AppState::WAIT_PORT);
  ports.replace_from_now({"/dev/ttyS0", line.sender_path().string()});
  ASSERT_TRUE(pump_until([&] { return state() == AppState::WAIT_START; }));
  button("next_button").click();
  ASSERT_TRUE(pump_until([&] { return state() == AppState::FAILED; }));
  EXPECT_EQ(reason_text().rfind("stack.bin is not listed in SHA256SUMS", 0), 0u) << reason_text();

  std::ofstream(firmware / "SHA256SUMS")
      << "4f1b1c8e2a9d0c3b5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d  image.sfb\n"
      << "4f1b1c8e2a9d0c3b5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d  stack.bin\n";
  button("next_button").click();  // Update next remote
  go_to_next_port_again(line.sender_path().string());
  button("next_button").click();
  ASSERT_TRUE(pump_until([&] { return state() == AppState::FAILED; }));
  EXPECT_EQ(reason_text().rfind("stack.bin does not match its checksum: the firmware set is damaged, download it again", 0),
            0u) << reason_text();
}

TEST_F(FailureScreen, LongReasonWrapsClearOfTheButton) {
  start();
  wizard->render_screen(AppState::UPDATING);
  report(ProgressEvents::ABORTED, "An unexpected error ended the transfer: " + long_words(1000));
  pump_for(20ms);
  const QRect text = reason().geometry();
  const QRect next = button("next_button").geometry();
  EXPECT_NE(reason_text().find("report it."), std::string::npos) << reason_text();
  EXPECT_TRUE(wizard->Window()->rect().contains(text));
  EXPECT_FALSE(text.intersects(next));
  EXPECT_LE(reason().heightForWidth(text.width()), text.height()) << "the reason is cut off";

  // On the screen itself: the reason's dark red ink lies within its own
  // place, and there is some.
  const QImage shot = wizard->Window()->grab().toImage();
  const auto reddish = [&](int x, int y) {
    const QRgb pixel = shot.pixel(QPoint(x, y) * shot.devicePixelRatio());
    return qRed(pixel) > qGreen(pixel) + 60 && qRed(pixel) > qBlue(pixel) + 60;
  };
  int inside = 0;
  int outside = 0;
  for (int y = 0; y < wizard->Window()->height(); ++y) {
    for (int x = 0; x < wizard->Window()->width(); ++x) {
      if (reddish(x, y)) ++(text.contains(x, y) ? inside : outside);
    }
  }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

// The room under the buttons holds the longest sentence that the program
// makes: a port failure with the system's text cut to its limit and the
// log file's place.
TEST_F(FailureScreen, RoomHoldsTheLongestSentence) {
  start();
  const FailureFacts longest{"Could not open port!",
                             PortOpenFailure{"/dev/ttyACM0", PortOpenCause::other, long_words(2 * MAX_QUOTED_TEXT), ""},
                             std::nullopt, "/home/firstname.lastname/.local/state/orvanta-updater/updater.log"};
  reason().setText(QString::fromStdString(failure_sentence(longest)));
  EXPECT_LE(reason().heightForWidth(reason().width()), reason().height());
}

TEST_F(FailureScreen, EveryRenderClearsTheReason) {
  start();
  report(ProgressEvents::ABORTED, "The receiver cancelled the transfer");
  ASSERT_EQ(state(), AppState::FAILED);
  EXPECT_EQ(reason_text().rfind("The remote cancelled the transfer", 0), 0u) << reason_text();
  for (const AppState screen : {AppState::FAILED, AppState::COMPLETED, AppState::WELCOME}) {
    reason().setText("left over");
    wizard->render_screen(screen);
    EXPECT_EQ(reason_text(), "") << name(screen);
  }
}

}  // namespace
}  // namespace window_test

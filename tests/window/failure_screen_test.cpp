// The failure screen says why the update failed: the facts of a real
// failed transfer reach it, a long reason wraps clear of the Next button
// and of the instruction's text, and every other screen shows none but
// WELCOME, which tells a firmware set that cannot be sent.
#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <fstream>

#include "tests/support/pty_pair.h"
#include "tests/support/test_files.h"
#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/window/failure_text.h"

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

// The reason's place in the window's own coordinates.
QRect in_window(const QWidget& widget) { return {widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()}; }

// Pixels of the reason's dark red and of the instruction's dark ink, inside
// and outside the reason's place.
struct Ink {
  int reason_inside = 0;
  int reason_outside = 0;
  int text_inside = 0;
};

Ink ink_around(QWidget& window, const QRect& place) {
  const QImage shot = window.grab().toImage();
  Ink ink;
  for (int y = 0; y < window.height(); ++y) {
    for (int x = 0; x < window.width(); ++x) {
      const QRgb pixel = shot.pixel(QPoint(x, y) * shot.devicePixelRatio());
      const bool reddish = qRed(pixel) > qGreen(pixel) + 60 && qRed(pixel) > qBlue(pixel) + 60;
      const bool dark = qRed(pixel) < 110 && qGreen(pixel) < 110 && qBlue(pixel) < 130 && !reddish;
      if (reddish) ++(place.contains(x, y) ? ink.reason_inside : ink.reason_outside);
      if (dark && place.contains(x, y)) ++ink.text_inside;
    }
  }
  return ink;
}

// The longest sentences the transfer's reasons make, with the log file's
// place after them, fill the instruction's blank lines: inside the window,
// whole, clear of the button and of the instruction's text.
TEST_F(FailureScreen, LongestReasonsFitBetweenTheTextAndTheButton) {
  log_to_file(directory.path() / "firstname.lastname" / ".local" / "state" / "orvanta-updater" / "updater.log");
  const std::string reasons[]{
      "An unexpected error ended the transfer: " + long_words(1000),
      "Could not read " + std::string(300, 'x') + ".sfb: " + long_words(500),
  };
  start();
  const int window_height = wizard->Window()->height();
  for (const std::string& abort_reason : reasons) {
    SCOPED_TRACE(abort_reason.substr(0, 40));
    wizard->render_screen(AppState::UPDATING);
    report(ProgressEvents::ABORTED, failed(abort_reason));
    pump_for(20ms);
    const QRect text = in_window(reason());
    ASSERT_NE(reason_text().find("Details:"), std::string::npos) << reason_text();
    EXPECT_TRUE(wizard->Window()->rect().contains(text));
    EXPECT_FALSE(text.intersects(button("next_button").geometry()));
    EXPECT_LE(reason().heightForWidth(text.width()), text.height()) << "the reason is cut off";
    EXPECT_EQ(wizard->Window()->height(), window_height) << "the window grew";
    const Ink ink = ink_around(*wizard->Window(), text);
    EXPECT_GT(ink.reason_inside, 100);
    EXPECT_EQ(ink.reason_outside, 0);
    EXPECT_EQ(ink.text_inside, 0) << "the reason lies over the instruction's text";
  }
}

// Selecting the reason's text leaves the focus on Next, so Enter still
// presses it; "Details:" opens the log file with the desktop's handler.
class ReasonLine : public FailureScreen {
 protected:
  void start_failed() {
    start();
    QApplication::setActiveWindow(wizard->Window());
    pump_until([&] { return wizard->Window()->isActiveWindow(); }, 2s);
    report(ProgressEvents::ABORTED, failed("The receiver cancelled the transfer"));
    ASSERT_EQ(state(), AppState::FAILED);
    ASSERT_TRUE(button("next_button").hasFocus());
  }
};

TEST_F(ReasonLine, SelectingKeepsEnterOnNext) {
  start_failed();
  const QRect place = reason().rect();
  const int y = reason().fontMetrics().height() / 2 + 1;
  QTest::mousePress(&reason(), Qt::LeftButton, {}, QPoint(2, y));
  QTest::mouseMove(&reason(), QPoint(place.width() - 2, y));
  QTest::mouseRelease(&reason(), Qt::LeftButton, {}, QPoint(place.width() - 2, y));
  EXPECT_TRUE(reason().hasSelectedText());
  EXPECT_TRUE(button("next_button").hasFocus()) << "the selection took the focus";
  QWidget* focused = wizard->Window()->focusWidget();
  QTest::keyClick(focused ? focused : wizard->Window(), Qt::Key_Return);
  EXPECT_EQ(state(), AppState::PUT_DUT_INUP);
}

TEST_F(ReasonLine, DetailsOpensTheLogFile) {
  const std::filesystem::path log = directory.path() / "state" / "updater.log";
  log_to_file(log);
  OpenedUrls opened;
  QDesktopServices::setUrlHandler("file", &opened, "open");
  start_failed();
  // Where the pointer turns to a link, as the person finds it.
  bool over_link = false;
  QObject::connect(&reason(), &QLabel::linkHovered, [&](const QString& hovered) { over_link = !hovered.isEmpty(); });
  std::optional<QPoint> link;
  for (int y = 2; y < reason().height() && !link; y += 4) {
    for (int x = 2; x < reason().width() && !link; x += 4) {
      QTest::mouseMove(&reason(), QPoint(x, y));
      if (over_link) link = QPoint(x, y);
    }
  }
  ASSERT_TRUE(link) << "no link in " << reason_text();
  QTest::mouseClick(&reason(), Qt::LeftButton, {}, *link);
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(opened.urls.size(), 1u);
  EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(QString::fromStdString(log.string())));
  EXPECT_TRUE(button("next_button").hasFocus());
}

// The firmware set is checked when the window starts and each time WELCOME
// is shown again; a set that cannot be sent is told there, and logged.
struct WelcomeCase {
  const char* name;
  std::function<void(const std::filesystem::path& firmware)> make_set;
  const char* reason;  // the sentence's start; empty for none
};

void PrintTo(const WelcomeCase& row, std::ostream* out) { *out << row.name; }

class SetOnWelcome : public FailureScreen {
 protected:
  std::filesystem::path firmware() const { return directory.path() / "firmwarebins"; }
  // Until the check's record, or a while when none is expected.
  void wait_for_check(bool expect_warning) {
    const auto warned = [&] { return logs.count_starting("WARNING:Model:The firmware set in ") > 0; };
    if (expect_warning) {
      ASSERT_TRUE(pump_until(warned));
    } else {
      pump_for(300ms);
    }
    pump_for(20ms);
  }
};

class WelcomeCheck : public SetOnWelcome, public ::testing::WithParamInterface<WelcomeCase> {};

void write_good_set(const std::filesystem::path& firmware) {
  test_support::write_random_file(firmware / "stack.bin", 3000, 1);
  test_support::write_random_file(firmware / "image.sfb", 5000, 2);
}

const WelcomeCase WELCOME_CASES[]{
    {"EmptyFolder", [](const std::filesystem::path& firmware) { std::filesystem::remove(firmware / "stack.bin"); },
     "No firmware files were found in "},
    {"DamagedSet",
     [](const std::filesystem::path& firmware) {
       write_good_set(firmware);
       std::ofstream(firmware / "SHA256SUMS")
           << "4f1b1c8e2a9d0c3b5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7c8d  image.sfb\n";
     },
     "stack.bin is not listed in SHA256SUMS"},
    {"GoodSet", write_good_set, ""},
};

TEST_P(WelcomeCheck, TellsASetThatCannotBeSent) {
  const WelcomeCase& c = GetParam();
  c.make_set(firmware());
  start();
  const bool unsendable = *c.reason != '\0';
  wait_for_check(unsendable);
  ASSERT_EQ(state(), AppState::WELCOME);
  EXPECT_EQ(reason_text().rfind(c.reason, 0), 0u) << reason_text();
  EXPECT_EQ(logs.count_starting("WARNING:Model:The firmware set in "), unsendable ? 1u : 0u);
  if (!unsendable) {
    EXPECT_EQ(reason_text(), "");
  }
  EXPECT_EQ(button("next_button").text().toStdString(), "Start");
  EXPECT_TRUE(button("next_button").isEnabled()) << "Start checks a refused set again";
  if (unsendable) {
    EXPECT_TRUE(reason_text().find("Once the folder is put right, press Start: the set is checked again.") !=
                std::string::npos)
        << reason_text();
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, WelcomeCheck, ::testing::ValuesIn(WELCOME_CASES),
                         [](const ::testing::TestParamInfo<WelcomeCase>& info) { return info.param.name; });

// A refused set is checked again when its folder changes or Start is
// pressed: Start leads on once the set passes, and stays on WELCOME,
// saying so, while it does not.
struct MendCase {
  const char* name;
  std::function<void(const std::filesystem::path& firmware)> break_set;
  std::function<void(const std::filesystem::path& firmware)> mend_set;  // nothing: left broken
  bool press_at_once;  // Start pressed right after the mend, before the folder's change is seen
};

void PrintTo(const MendCase& row, std::ostream* out) { *out << row.name; }

void remove_files(const std::filesystem::path& firmware) { std::filesystem::remove(firmware / "stack.bin"); }
void list_a_wrong_digest(const std::filesystem::path& firmware) {
  write_good_set(firmware);
  std::ofstream(firmware / "SHA256SUMS") << std::string(64, '0') << "  image.sfb\n" << std::string(64, '0') << "  stack.bin\n";
}
void drop_the_manifest(const std::filesystem::path& firmware) { std::filesystem::remove(firmware / "SHA256SUMS"); }

class MendedSet : public SetOnWelcome, public ::testing::WithParamInterface<MendCase> {};

TEST_P(MendedSet, IsCheckedAgainAndStartLeadsOnOnceItPasses) {
  const MendCase& row = GetParam();
  row.break_set(firmware());
  start();
  wait_for_check(true);
  ASSERT_FALSE(reason_text().empty());
  if (!row.mend_set) {
    button("next_button").click();
    ASSERT_TRUE(pump_until([&] { return status() == "Checked again: the firmware set still cannot be sent."; }))
        << status();
    EXPECT_EQ(state(), AppState::WELCOME);
    EXPECT_FALSE(reason_text().empty());
    EXPECT_TRUE(button("next_button").isEnabled());
    return;
  }
  row.mend_set(firmware());
  if (!row.press_at_once) {
    ASSERT_TRUE(pump_until([&] { return reason_text().empty(); })) << "the folder's change was not seen";
    EXPECT_EQ(state(), AppState::WELCOME);
  }
  button("next_button").click();
  ASSERT_TRUE(pump_until([&] { return state() == AppState::WARNING; })) << reason_text();
}

const MendCase MEND_CASES[]{
    {"FilesAddedThenStartPressed", remove_files, write_good_set, true},
    {"FilesAddedAndSeen", remove_files, write_good_set, false},
    {"ManifestMendedAndSeen", list_a_wrong_digest, drop_the_manifest, false},
    {"LeftBrokenStartPressed", list_a_wrong_digest, {}, true},
};

INSTANTIATE_TEST_SUITE_P(Sets, MendedSet, ::testing::ValuesIn(MEND_CASES),
                         [](const ::testing::TestParamInfo<MendCase>& info) { return info.param.name; });

// Back on WELCOME the set is checked again: a file that went missing
// meanwhile is told.
TEST_F(FailureScreen, WelcomeShownAgainChecksAgain) {
  write_good_set(directory.path() / "firmwarebins");
  start();
  pump_for(300ms);
  ASSERT_EQ(reason_text(), "");
  button("next_button").click();
  std::filesystem::remove(directory.path() / "firmwarebins" / "stack.bin");
  std::filesystem::remove(directory.path() / "firmwarebins" / "image.sfb");
  button("back_button").click();
  ASSERT_TRUE(pump_until([&] { return !reason_text().empty(); }));
  EXPECT_EQ(reason_text().rfind("No firmware files were found in ", 0), 0u) << reason_text();
}

TEST_F(FailureScreen, EveryRenderClearsTheReason) {
  start();
  report(ProgressEvents::ABORTED, failed("The receiver cancelled the transfer"));
  ASSERT_EQ(state(), AppState::FAILED);
  // No transfer recorded this failure: it is told in its own words.
  EXPECT_EQ(reason_text().rfind("An unexpected error ended the transfer (The receiver cancelled the transfer)", 0), 0u)
      << reason_text();
  for (const AppState screen : {AppState::FAILED, AppState::COMPLETED, AppState::WELCOME}) {
    reason().setText("left over");
    wizard->render_screen(screen);
    EXPECT_EQ(reason_text(), "") << name(screen);
  }
}

}  // namespace
}  // namespace window_test

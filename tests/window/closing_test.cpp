// Closing the window: the model is shut down before the window goes; a
// transfer under way is waited for and its outcome told first. Also how an image that
// cannot be opened ends the program.
#include <cstdlib>
#include <QObject>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/receiver_exit.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "tests/window/wizard_fixture.h"

namespace window_test {
namespace {

const std::string WINDOW_GONE = "INFO:Test:window gone";

class Closing : public WizardTest {
 protected:
  // Writes WINDOW_GONE into the log at the moment the window is destroyed.
  void mark_window_end() {
    QObject::connect(wizard->Window(), &QObject::destroyed, [] { Logger("Test").info("window gone"); });
  }
  // On UPDATING, its transfer `delay` away, to a port that has gone by then;
  // the window's end is marked in the log.
  void update_a_remote_whose_port_goes(std::chrono::milliseconds delay) {
    start(delay, {.outcome_shown = 400ms});
    go_to(AppState::WAIT_PORT);
    ports.replace_from_now({"/dev/ttyS0", "/dev/ttyGONE9"});
    ASSERT_TRUE(pump_until([&] { return state() == AppState::WAIT_START; }));
    button("next_button").click();
    ASSERT_EQ(state(), AppState::UPDATING);
    mark_window_end();
  }
  // Position of the first record starting with `prefix`; the record count when none.
  std::size_t position(const std::string& prefix) {
    const std::vector<std::string> lines = logs.lines();
    return static_cast<std::size_t>(
        std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) -
        lines.begin());
  }
};

TEST_F(Closing, WhileWaitingForThePortStopsTheWatcherFirst) {
  start();
  go_to(AppState::WAIT_PORT);
  ASSERT_TRUE(pump_until([&] { return logs.contains("INFO:Model:Spawned port check thread"); }));
  mark_window_end();
  QTimer::singleShot(100ms, wizard->Window(), [this] { wizard->Window()->close(); });
  wizard->run();
  EXPECT_EQ(wizard->Window(), nullptr);
  const std::size_t stopped = position("WARNING:Model:Stopping update ports thread");
  EXPECT_LT(stopped, position(WINDOW_GONE));
  EXPECT_LT(position(WINDOW_GONE), logs.lines().size());
}

// The transfer's outcome is logged as for a transfer that ends on its own,
// and its screen stays for a moment before the window goes.
TEST_F(Closing, OnUpdatingWaitsForTheTransferThenShowsItsOutcome) {
  update_a_remote_whose_port_goes(400ms);
  if (HasFatalFailure()) return;
  QElapsedTimer shown_for;
  QTimer sampler;
  sampler.callOnTimeout([&] {
    if (wizard->Window() && state() == AppState::FAILED && !shown_for.isValid()) shown_for.start();
  });
  sampler.start(10ms);
  wizard->Window()->close();
  ASSERT_TRUE(pump_until([&] { return wizard->Window() == nullptr; }));
  const qint64 shown_ms = shown_for.isValid() ? shown_for.elapsed() : -1;
  pump_for(200ms);
  EXPECT_LT(position("ERROR:Model:Could not open /dev/ttyGONE9"), position("INFO:View:Event ABORTED"));
  EXPECT_LT(position("INFO:View:Event ABORTED"), position(WINDOW_GONE));
  EXPECT_LT(position(WINDOW_GONE), logs.lines().size());
  EXPECT_GE(shown_ms, 250) << "the outcome was not shown, or not for long enough";
  EXPECT_EQ(state(), AppState::FAILED);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The close still waits for the transfer, but meanwhile the window says
// why it stays and goes on drawing, the busy animation too.
TEST_F(Closing, DuringATransferSaysSoAndGoesOnDrawing) {
  update_a_remote_whose_port_goes(1500ms);
  if (HasFatalFailure()) return;
  PaintCounter counter(label("image_panel"));
  struct Seen {
    int paints;
    std::string frame;
  };
  std::vector<Seen> while_finishing;
  QTimer sampler;
  sampler.callOnTimeout([&] {
    if (wizard->Window() && status() == "Finishing the transfer before the window closes…") {
      while_finishing.push_back({counter.paints, shown()});
    }
  });
  sampler.start(150ms);
  wizard->Window()->close();
  ASSERT_TRUE(pump_until([&] { return wizard->Window() == nullptr; }));
  sampler.stop();
  pump_for(200ms);
  ASSERT_GE(while_finishing.size(), 4u) << "the window did not say it was finishing, or stopped drawing";
  EXPECT_GT(while_finishing.back().paints, while_finishing.front().paints);
  EXPECT_NE(while_finishing.back().frame, while_finishing.front().frame) << "the busy animation stopped";
  // The window went only after the transfer had tried the port and its
  // ABORTED was handled.
  EXPECT_LT(position("INFO:View:Event ABORTED"), position(WINDOW_GONE));
  EXPECT_LT(position(WINDOW_GONE), logs.lines().size());
}

// A close during a transfer offers to stop it; the remote is paced by its
// line so that the transfer outlasts the offer.
struct OfferRow {
  const char* name;
  const char* line_baud;
  bool second_close;          // the offer is asked for by a second close, not by its delay
  const char* answer_button;  // in the offer
  const char* end_record;     // the outcome, as logged
  int receiver_status;
};
void PrintTo(const OfferRow& row, std::ostream* out) { *out << row.name; }

class CloseOffer : public Closing, public ::testing::WithParamInterface<OfferRow> {
 protected:
  QMessageBox* offer() const { return wizard->Window() ? wizard->Window()->findChild<QMessageBox*>("stop_offer") : nullptr; }
};

TEST_P(CloseOffer, StopsOrKeepsTheTransferAsAnsweredThenCloses) {
  const OfferRow& row = GetParam();
  test_support::PtyPair pty;
  test_support::TemporaryDirectory received{"wizard-received"};
  std::filesystem::create_directory(received.path() / "out");
  test_support::ChildProcess receiver({YMODEM_TEST_RECEIVER, "--port", pty.receiver_path().string(), "--out",
                                       (received.path() / "out").string(), "--time-limit-s", "60", "--line-baud",
                                       row.line_baud},
                                      test_support::ChildIo().stderr_to(received.path() / "receiver.log"));
  start(50ms, {.outcome_shown = 300ms, .stop_offer = row.second_close ? 60s : 300ms});
  go_to(AppState::WAIT_PORT);
  ports.replace_from_now({"/dev/ttyS0", pty.sender_path().string()});
  ASSERT_TRUE(pump_until([&] { return state() == AppState::WAIT_START; }));
  button("next_button").click();
  ASSERT_TRUE(pump_until([&] { return status() == "Sending 1 of 1"; }, 15s)) << status();
  QObject::connect(wizard->Window(), &QObject::destroyed, [] { Logger("Test").info("window gone"); });
  wizard->Window()->close();
  pump_for(100ms);
  EXPECT_EQ(status(), "Finishing the transfer before the window closes…");
  EXPECT_EQ(offer(), nullptr) << "offered before the transfer had a few seconds to end";
  if (row.second_close) wizard->Window()->close();
  ASSERT_TRUE(pump_until([&] { return offer() && offer()->isVisible(); }, 2s));
  EXPECT_EQ(offer()->defaultButton(), offer()->findChild<QPushButton*>("keep_updating_button"));
  offer()->findChild<QPushButton*>(row.answer_button)->click();
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until([&] { return wizard->Window() == nullptr; }, 20s));
  if (std::string_view(row.answer_button) == "stop_update_button") {
    EXPECT_LT(std::chrono::steady_clock::now() - answered, 3s) << "a stopped update kept the window";
  }
  EXPECT_LT(position(row.end_record), position(WINDOW_GONE)) << "the outcome was not logged before the window went";
  EXPECT_LT(position(WINDOW_GONE), logs.lines().size());
  EXPECT_EQ(receiver.wait_for(30s), row.receiver_status);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CloseOffer,
    ::testing::Values(OfferRow{"stop_at_a_second_close", "2400", true, "stop_update_button",
                               "INFO:View:Event ABORTED with data The transfer was interrupted on this computer",
                               test_support::receiver_exit::sender_cancelled},
                      OfferRow{"keep_after_the_delay", "9600", false, "keep_updating_button",
                               "INFO:View:Event SUCCESS with data Finished Update",
                               test_support::receiver_exit::batch_complete}),
    [](const auto& info) { return std::string(info.param.name); });

class MissingImage : public WizardTest {};

// Every picture is checked at start, also those that only a later screen
// shows (the success screen's among them): a missing or unreadable one
// fails the constructor, whose error the program shows in a message box.
TEST_F(MissingImage, AtStartFailsTheConstructorNamingFileAndPath) {
  for (const char* image : {"TransparentLogo.png", "welcomecropped.png", "thumbsup.png", "updatefailed.png",
                            "ajax-loader-cropped.gif", "non_branded_icon.png"}) {
    for (const bool damaged : {false, true}) {
      SCOPED_TRACE(std::string(image) + (damaged ? " damaged" : " missing"));
      const std::filesystem::path path = std::filesystem::canonical(directory.assets()) / image;
      const std::filesystem::path kept = directory.path() / "kept";
      std::filesystem::rename(path, kept);
      if (damaged) std::ofstream(path) << "not a picture";
      try {
        start();
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot open the image " + std::string(image) + " at " + path.string()),
                  std::string::npos)
            << error.what();
      }
      std::filesystem::remove(path);
      std::filesystem::rename(kept, path);
    }
  }
}

// The icon is loaded once the window is on screen: one that went since the
// start closes the window, and run() ends with the error.
TEST_F(MissingImage, IconClosesTheWindowOnceShown) {
  const std::filesystem::path icon = std::filesystem::canonical(directory.assets()) / "non_branded_icon.png";
  start();
  std::filesystem::remove(icon);
  try {
    wizard->run();
    ADD_FAILURE() << "run() returned without the error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(icon.string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(wizard->Window(), nullptr);
}

TEST_F(MissingImage, WhileNavigatingClosesTheWindowAndEndsRun) {
  start();
  std::filesystem::remove(directory.assets() / "warning.png");
  QTimer::singleShot(0, wizard->Window(), [this] { button("next_button").click(); });
  try {
    wizard->run();
    ADD_FAILURE() << "run() returned without the error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("warning.png"), std::string::npos) << error.what();
  }
  EXPECT_EQ(wizard->Window(), nullptr);
  // Neither the log line nor the model's change of state took place.
  EXPECT_EQ(state(), AppState::WELCOME);
  EXPECT_EQ(view_records(), std::vector<std::string>{});
}

TEST_F(MissingImage, ProgramEndsWithOneLineAndStatusOne) {
  std::filesystem::remove_all(directory.assets());
  const std::filesystem::path errors = directory.path() / "stderr.txt";
  test_support::ChildProcess program({YMODEMRUNNER}, test_support::ChildIo().stderr_to(errors));
  EXPECT_EQ(program.wait_for(30s), 1);
  const std::string text = test_support::read_text_file(errors);
  std::vector<std::string> naming;
  std::string first_record;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    const std::string line = text.substr(begin, end - begin);
    if (line.find("TransparentLogo.png") != std::string::npos) naming.push_back(line);
    const bool record = line.rfind("INFO:", 0) == 0 || line.rfind("WARNING:", 0) == 0 || line.rfind("ERROR:", 0) == 0;
    if (record && first_record.empty()) first_record = line;
    begin = end + 1;
  }
  ASSERT_EQ(naming.size(), 1u) << text;
  // The log file is shared with the tool: its reader learns which program wrote what follows.
  EXPECT_EQ(first_record, "INFO:View:ymodemrunner " UPDATER_VERSION " started") << text;
  EXPECT_NE(naming[0].find((directory.path() / "assets" / "TransparentLogo.png").string()), std::string::npos)
      << naming[0];
  // The log file, which a person without a console can send, holds it too.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data_home, nullptr);
  const std::string log = test_support::read_text_file(std::filesystem::path(data_home) / "orvanta-updater" / "updater.log");
  EXPECT_NE(log.find(naming[0]), std::string::npos) << "the record is missing from the log file";
}

// Answered before any window system is asked for, so it works on a machine without a display too.
TEST(WizardProgram, VersionIsPrintedWithoutAWindow) {
  const test_support::TemporaryDirectory directory("wizard-version");
  test_support::ChildProcess program({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
                                      YMODEMRUNNER, "--version"},
                                     test_support::ChildIo().stdout_to(directory.path() / "stdout.txt"));
  EXPECT_EQ(program.wait_for(30s), 0);
  EXPECT_EQ(test_support::read_text_file(directory.path() / "stdout.txt"), "ymodemrunner " UPDATER_VERSION "\n");
}

}  // namespace
}  // namespace window_test

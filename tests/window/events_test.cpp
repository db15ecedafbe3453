// Each kind of progress event handed over from a worker thread: what the
// window shows afterwards, where the wizard stands, and which records the
// window writes, early ends included.
#include <QCoreApplication>
#include <QLabel>
#include <atomic>
#include <thread>

#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/instructions.h"
#include "ymodem_applet/window/progress_fraction.h"

namespace window_test {
namespace {

// How a case gets the wizard into place before its event.
enum class Setup {
  WaitingForPort,      // WAIT_PORT entered through the buttons; the watcher runs
  PortFound,           // WAIT_START after WAIT_PORT
  BackBeforeHandling,  // WAIT_PORT; the event is handed over, then Back is pressed before it is handled
  Updating,            // only the UPDATING screen with its animation, "Sending 2 of 3" in the status
                       // line; the model stays in WELCOME and so starts no transfer
  Completed,           // as Updating, then SUCCESS
};

struct EventCase {
  const char* what;
  Setup setup;
  ProgressEvents event;
  ProgressData data;
  AppState screen;  // whose header shows afterwards
  AppState model;   // the model's state afterwards
  std::string status;
  std::vector<std::string> records;
};

const std::string WRONG_STATE = "ERROR:View:Got usb event when not in waiting port state, check your statemachine";

const std::vector<EventCase> CASES{
    {"port found while waiting for it",
     Setup::WaitingForPort,
     ProgressEvents::FOUND_USB,
     PortFound{"/dev/ttyACM7"},
     AppState::WAIT_START,
     AppState::WAIT_START,
     "",
     {"INFO:View:New state WAIT_START", "INFO:View:Event FOUND_USB with data /dev/ttyACM7"}},
    {"port found when already found",
     Setup::PortFound,
     ProgressEvents::FOUND_USB,
     PortFound{"/dev/ttyACM7"},
     AppState::WAIT_START,
     AppState::WAIT_START,
     "Connecting to port:/dev/ttyACM7",
     {WRONG_STATE}},
    {"port found just as Back left waiting",
     Setup::BackBeforeHandling,
     ProgressEvents::FOUND_USB,
     PortFound{"/dev/ttyACM7"},
     AppState::PUT_DUT_INUP,
     AppState::PUT_DUT_INUP,
     "Connecting to port:/dev/ttyACM7",
     {WRONG_STATE}},
    {"fraction 1",
     Setup::Updating,
     ProgressEvents::UPDATE_PP,
     fraction(1.0),
     AppState::UPDATING,
     AppState::WELCOME,
     "Sending 2 of 3",
     {"INFO:View:Event UPDATE_PP with data 1.0"}},
    {"fraction above 1",
     Setup::Updating,
     ProgressEvents::UPDATE_PP,
     fraction(1.0001),
     AppState::UPDATING,
     AppState::WELCOME,
     "Sending 2 of 3",
     {"ERROR:View:Progress update somehow larger than 1"}},
    {"negative fraction",
     Setup::Updating,
     ProgressEvents::UPDATE_PP,
     fraction(-0.25),
     AppState::UPDATING,
     AppState::WELCOME,
     "Sending 2 of 3",
     {"INFO:View:Event UPDATE_PP with data -0.25"}},
    {"next file",
     Setup::Updating,
     ProgressEvents::UPDATE_STATE,
     sending(3, 3),
     AppState::UPDATING,
     AppState::WELCOME,
     "Sending 3 of 3",
     {"INFO:View:Event UPDATE_STATE with data Sending 3 of 3"}},
    {"transfer aborted",
     Setup::Updating,
     ProgressEvents::ABORTED,
     failed("Timed out"),
     AppState::FAILED,
     AppState::FAILED,
     "",
     {"INFO:View:Event ABORTED with data Timed out"}},
    {"transfer succeeded",
     Setup::Updating,
     ProgressEvents::SUCCESS,
     finished(),
     AppState::COMPLETED,
     AppState::COMPLETED,
     "",
     {"INFO:View:Event SUCCESS with data Finished Update"}},
    {"aborted after success",
     Setup::Completed,
     ProgressEvents::ABORTED,
     failed("Timed out"),
     AppState::FAILED,
     AppState::FAILED,
     "",
     {"INFO:View:Event ABORTED with data Timed out"}},
};

class ProgressEventHandling : public WizardTest {
 protected:
  // Brings the wizard into place; for BackBeforeHandling also hands the event over.
  void prepare(const EventCase& c) {
    switch (c.setup) {
      case Setup::WaitingForPort:
        go_to(AppState::WAIT_PORT);
        break;
      case Setup::PortFound:
        go_to(AppState::WAIT_PORT);
        wizard->go_next_state();
        break;
      case Setup::BackBeforeHandling:
        go_to(AppState::WAIT_PORT);
        std::thread([&] { wizard->progress_cb(c.event, c.data); }).join();
        wizard->go_back_state();
        break;
      case Setup::Updating:
      case Setup::Completed:
        // Only the screen: the model starts no transfer that could report.
        wizard->render_screen(AppState::UPDATING);
        report(ProgressEvents::UPDATE_STATE, sending(2, 3));
        if (c.setup == Setup::Completed) report(ProgressEvents::SUCCESS, finished());
        break;
    }
  }
};

TEST_F(ProgressEventHandling, EachEventKind) {
  for (const EventCase& c : CASES) {
    SCOPED_TRACE(c.what);
    start();
    prepare(c);
    const std::size_t before = record_count();
    if (c.setup == Setup::BackBeforeHandling) {
      QCoreApplication::sendPostedEvents();
    } else {
      report(c.event, c.data);
    }
    EXPECT_EQ(state(), c.model);
    EXPECT_EQ(label("header").text().toStdString(), ScreenStateDict.at(c.screen).Header());
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(view_records(before), c.records);
    wizard.reset();
  }
}

// The window's check of a fraction passes 1 and below and rejects what is
// above 1 with its error.
TEST(ProgressFraction, AboveOneIsRejectedWithItsError) {
  test_support::LogCapture logs;
  const Logger view("View");
  EXPECT_EQ(accepted_fraction(1.0, view), 1.0);
  EXPECT_EQ(accepted_fraction(-0.25, view), -0.25);
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_EQ(accepted_fraction(1.0001, view), std::nullopt);
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{"ERROR:View:Progress update somehow larger than 1"}));
}

// The reporting thread never waits for the window, and the window handles
// one worker's events in the order reported.
TEST_F(ProgressEventHandling, HandedOverWithoutWaitingInOrder) {
  start();
  wizard->render_screen(AppState::UPDATING);
  std::atomic<bool> returned = false;
  std::thread worker([&] {
    wizard->progress_cb(ProgressEvents::UPDATE_STATE, sending(1, 2));
    wizard->progress_cb(ProgressEvents::UPDATE_PP, fraction(0.5));
    wizard->progress_cb(ProgressEvents::UPDATE_STATE, sending(2, 2));
    wizard->progress_cb(ProgressEvents::SUCCESS, finished());
    returned = true;
  });
  // The UI thread handles nothing meanwhile; the worker must get through.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!returned && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  const bool returned_unaided = returned;
  const std::size_t before = record_count();
  pump_until([&] { return returned.load(); });
  worker.join();
  ASSERT_TRUE(returned_unaided);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(view_records(before), (std::vector<std::string>{
                                      "INFO:View:Event UPDATE_STATE with data Sending 1 of 2",
                                      "INFO:View:Event UPDATE_PP with data 0.5",
                                      "INFO:View:Event UPDATE_STATE with data Sending 2 of 2",
                                      "INFO:View:Event SUCCESS with data Finished Update",
                                  }));
  EXPECT_EQ(state(), AppState::COMPLETED);
}

}  // namespace
}  // namespace window_test

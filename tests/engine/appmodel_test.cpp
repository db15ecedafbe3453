// The application model's entry actions and workers, driven without a
// window: a scripted enumeration says which ports exist at each poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "tests/support/model_fixture.h"
#include "ymodem_applet/appmodel.h"

namespace {

using namespace test_support;
using S = AppState;

// The system's ports are changed by the test; the watcher looks at them
// every 10 ms.
struct Wizard {
  // The model gets the ports by reference and calls the recorder from its own threads, so both
  // members must be built before it. The 50 ms delay is the time a transfer worker waits before it
  // opens the port; tests use it to change state while the worker is still waiting.
  explicit Wizard(PortList present, std::chrono::milliseconds delay = 50ms)
      : ports({std::move(present)}), model(recorder.callback(), AppModelSeams{std::ref(ports), delay, 10ms}) {}

  void to_wait_port() {
    model.change_state(S::WARNING);
    model.change_state(S::PUT_DUT_INUP);
    model.change_state(S::WAIT_PORT);
  }
  // The system now shows `now`, and the watcher has looked at it.
  bool watcher_sees(PortList now, std::size_t looks = 1) {
    // Callers assert the result, because a check that nothing was reported means little unless the
    // watcher has really polled the new list.
    ports.replace_from_now(std::move(now));
    return ports.wait_for_looks(looks);
  }

  // The order of these members matters: they are destroyed in reverse, so the model goes first,
  // while the log capture, ports and recorder that its threads use still exist.
  LogCapture logs;
  ScriptedPorts ports;
  EventRecorder recorder;
  AppModel model;
};

// In each case the looks before the last must stay silent, and only the last one may bring a
// report. The snapshot is what a look is compared with, and it follows the ports both ways: a port
// that vanishes leaves it, which is why the same port counts as new when it returns.
TEST(AppModelWatcher, ReportsOnlyPortsThatWereNotThereOnEnteringWaitPort) {
  struct Case {
    const char* what;
    std::vector<PortList> looks;  // what each look of the watcher finds, in turn
    const char* reported;         // nullptr: nothing
    PortList snapshot_after;
  };
  const PortList present{"/dev/ttyS0", "/dev/ttyACM0"};
  const std::vector<Case> cases{
      {"a new port among the present ones", {present, {"/dev/ttyS0", "/dev/ttyACM1", "/dev/ttyACM0"}},
       "/dev/ttyACM1", {"/dev/ttyS0", "/dev/ttyACM1", "/dev/ttyACM0"}},
      {"a present port unplugged and plugged in again", {present, {"/dev/ttyS0"}, present}, "/dev/ttyACM0", present},
      {"the ports as they were", {present, present}, nullptr, present},
      {"a port gone is no news", {present, {"/dev/ttyS0"}}, nullptr, {"/dev/ttyS0"}},
      {"several new ports at once: the first is reported, all join the snapshot",
       {{"/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}}, "/dev/ttyUSB0",
       {"/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}},
      {"a failing enumeration counts as no ports and polling goes on",
       {{"!fail"}, {"!fail"}, {"/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyACM3"}}, "/dev/ttyACM3",
       {"/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyACM3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wizard wizard(present);
    wizard.to_wait_port();
    // Runs over each look but the last; a case with a single look skips the loop and goes straight
    // to the final one.
    for (std::size_t i = 0; i + 1 < c.looks.size(); ++i) {
      ASSERT_TRUE(wizard.watcher_sees(c.looks[i]));
      EXPECT_TRUE(wizard.recorder.events().empty()) << "look " << i;
    }
    wizard.ports.replace_from_now(c.looks.back());
    if (c.reported) {
      EXPECT_TRUE(wizard.recorder.wait_for(ProgressEvents::FOUND_USB));
      // The event is sent before the port is remembered, so the state changes first: the checks
      // below need the watcher to have finished its poll.
      wizard.model.change_state(S::WAIT_START);
      EXPECT_EQ(wizard.recorder.texts(), std::vector<std::string>{std::string("FOUND_USB ") + c.reported});
      EXPECT_EQ(wizard.model.remembered_port(), c.reported);
      EXPECT_TRUE(wizard.logs.contains("INFO:Model:Found port"));
    } else {
      // Silence has no event to wait for, so the watcher gets two looks in which it could report
      // wrongly.
      EXPECT_TRUE(wizard.ports.wait_for_looks(2));
      EXPECT_TRUE(wizard.recorder.events().empty());
      EXPECT_FALSE(wizard.model.remembered_port());
    }
    // A failed look must not empty the snapshot. If it did, the next good look would report
    // /dev/ttyS0 as the first new port instead of /dev/ttyACM3.
    EXPECT_EQ(wizard.model.ports_snapshot(), c.snapshot_after);
    // Two failing looks in a row give one warning, not one per poll. The expected count hangs on
    // the word "failing" in the case's description, so keep that word there and out of the other
    // cases.
    EXPECT_EQ(wizard.logs.count_starting("WARNING:Model:Listing the serial ports failed"),
              std::string(c.what).find("failing") != std::string::npos ? 1u : 0u);
    wizard.model.destroy();
  }
}

// Each way a person reaches WAIT_PORT with the remote already plugged in:
// it is not taken for a new remote, and unplugging it and plugging it in
// again is noticed.
TEST(AppModelWatcher, ARemotePluggedInBeforeWaitPortIsFoundOnceReplugged) {
  const PortList without{"/dev/ttyS0"};
  // One path goes through UPDATING, where a worker opens the found port; a path that cannot exist
  // keeps the test off real devices.
  const PortList with{"/dev/ttyS0", "/nonexistent/ttyACM0"};
  // A state to enter, or the ports the system shows from then on.
  using Step = std::variant<S, PortList>;
  struct Path {
    const char* what;
    PortList at_start;
    std::vector<Step> steps;  // ending on WAIT_PORT with the remote plugged in
  };
  const std::vector<Path> paths{
      {"plugged in while PUT_DUT_INUP was shown, then Continue",
       without,
       {S::WARNING, S::PUT_DUT_INUP, with, S::WAIT_PORT}},
      {"Back from WAIT_START with the cable still in",
       without,
       {S::WARNING, S::PUT_DUT_INUP, S::WAIT_PORT, with, S::WAIT_START, S::WAIT_PORT}},
      {"the cable left in after a failure, then Update next remote",
       without,
       {S::WARNING, S::PUT_DUT_INUP, S::WAIT_PORT, with, S::WAIT_START, S::UPDATING, S::FAILED, S::PUT_DUT_INUP,
        S::WAIT_PORT}},
      {"plugged in from the start", with, {S::WARNING, S::PUT_DUT_INUP, S::WAIT_PORT}},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.what);
    Wizard wizard(path.at_start);
    std::size_t found = 0;
    for (const Step& step : path.steps) {
      if (const PortList* ports = std::get_if<PortList>(&step)) {
        wizard.ports.replace_from_now(*ports);
        continue;
      }
      const S state = std::get<S>(step);
      if (state == S::WAIT_START) {
        // WAIT_START is entered only after a find. The recorder counts events from the start of
        // the path, so the wait is for the running total, not for one more event.
        ASSERT_TRUE(wizard.recorder.wait_for(ProgressEvents::FOUND_USB, ++found));
      }
      wizard.model.change_state(state);
    }
    ASSERT_TRUE(wizard.watcher_sees(with, 2));
    // Only FOUND_USB is counted, as the path through UPDATING also records the transfer's ABORTED
    // event.
    const auto reports = [&] {
      const std::vector<Event> events = wizard.recorder.events();
      return std::count_if(events.begin(), events.end(), [](const Event& e) { return e.event == ProgressEvents::FOUND_USB; });
    };
    EXPECT_EQ(reports(), static_cast<std::ptrdiff_t>(found)) << "the remote still in was reported";
    // The watcher must see the list without the remote before it is put back. Were both changes to
    // fall between two polls, the list would look unchanged and nothing would be reported.
    ASSERT_TRUE(wizard.watcher_sees(without));
    wizard.ports.replace_from_now(with);
    // For the paths that never reached WAIT_START found is 0 and this is their first report; for
    // the other two it is the second.
    EXPECT_TRUE(wizard.recorder.wait_for(ProgressEvents::FOUND_USB, found + 1));
    EXPECT_EQ(wizard.recorder.texts().back(), "FOUND_USB /nonexistent/ttyACM0");
    wizard.model.destroy();
  }
}

TEST(AppModelWatcher, BackToPutDutInupStopsTheWatcherThenTakesAFreshSnapshot) {
  Wizard wizard({"/dev/ttyS0"});
  wizard.to_wait_port();
  ASSERT_TRUE(wizard.watcher_sees({"/dev/ttyS0"}));
  wizard.ports.replace_from_now({"/dev/ttyS0", "/dev/ttyUSB7"});
  wizard.model.change_state(S::PUT_DUT_INUP);
  // The watcher has ended before the change returns; a port that came in
  // meanwhile is part of the fresh snapshot, not a found port.
  EXPECT_TRUE(wizard.logs.contains("WARNING:Model:Stopping update ports thread"));
  EXPECT_EQ(wizard.model.ports_snapshot(), (PortList{"/dev/ttyS0", "/dev/ttyUSB7"}));
  EXPECT_TRUE(wizard.recorder.events().empty());
  // The same port does not count as new when WAIT_PORT is entered again.
  wizard.model.change_state(S::WAIT_PORT);
  ASSERT_TRUE(wizard.watcher_sees({"/dev/ttyS0", "/dev/ttyUSB7"}, 2));
  EXPECT_TRUE(wizard.recorder.events().empty());
  wizard.model.destroy();
  // One warning comes from going back to PUT_DUT_INUP, the other from destroy() while WAIT_PORT
  // was running again.
  EXPECT_EQ(wizard.logs.count_starting("WARNING:Model:Stopping update ports thread"), 2u);
}

TEST(AppModelWatcher, StopRequestedWhileReportingStillRemembersThePort) {
  Wizard wizard({"/dev/ttyS0"});
  std::mutex mutex;
  std::condition_variable changed;
  bool reporting = false;
  // The hook runs on the watcher's thread in the middle of its report. Holding it there for 300 ms
  // lets the state change below arrive before the port is remembered.
  wizard.recorder.on_event = [&](ProgressEvents) {
    {
      std::lock_guard lock(mutex);
      reporting = true;
    }
    changed.notify_all();
    std::this_thread::sleep_for(300ms);  // the person presses Back meanwhile
  };
  wizard.to_wait_port();
  wizard.ports.replace_from_now({"/dev/ttyS0", "/dev/ttyACM0"});
  ASSERT_TRUE(wait_until(mutex, changed, [&] { return reporting; }));
  wizard.model.change_state(S::PUT_DUT_INUP);
  // The watcher completes the report it has begun: one event, with the port both remembered and in
  // the snapshot. It then ends by itself, so no warning about stopping it is logged.
  EXPECT_EQ(wizard.recorder.texts(), std::vector<std::string>{"FOUND_USB /dev/ttyACM0"});
  EXPECT_EQ(wizard.model.remembered_port(), "/dev/ttyACM0");
  EXPECT_EQ(wizard.model.ports_snapshot(), (PortList{"/dev/ttyS0", "/dev/ttyACM0"}));
  EXPECT_FALSE(wizard.logs.contains("WARNING:Model:Stopping update ports thread"));
}

TEST(AppModelWatcher, AFailureInsideAPollIsLoggedAndPollingGoesOn) {
  Wizard wizard({"/dev/ttyS0"});
  std::atomic<int> reports{0};
  // Only the first report throws. The port must then be neither remembered nor in the snapshot, or
  // the next poll would not see it as new. The counter is atomic because the watcher's thread
  // changes it.
  wizard.recorder.on_event = [&](ProgressEvents) {
    if (reports++ == 0) throw std::runtime_error("the hand-over broke");
  };
  wizard.to_wait_port();
  wizard.ports.replace_from_now({"/dev/ttyS0", "/dev/ttyACM0"});
  ASSERT_TRUE(wizard.recorder.wait_for(ProgressEvents::FOUND_USB));
  wizard.model.change_state(S::WAIT_START);
  EXPECT_TRUE(wizard.logs.contains("WARNING:Model:The port check failed, polling goes on: the hand-over broke"));
  EXPECT_EQ(wizard.model.remembered_port(), "/dev/ttyACM0") << "the next poll found the port again";
}

TEST(AppModelWatcher, StoppingWhileTheEnumerationFailsKeepsTheSnapshot) {
  Wizard wizard({"/dev/ttyS0"});
  wizard.to_wait_port();
  ASSERT_TRUE(wizard.watcher_sees({"!fail"}));
  wizard.model.change_state(S::PUT_DUT_INUP);
  EXPECT_TRUE(wizard.logs.contains("WARNING:Model:Stopping update ports thread"));
  // Entering PUT_DUT_INUP takes a new snapshot, but the enumeration fails here too, so the old
  // list stays. An empty one would make /dev/ttyS0 look like a new port later.
  EXPECT_EQ(wizard.model.ports_snapshot(), PortList{"/dev/ttyS0"});
}

TEST(AppModelStates, EntryActionsLogAndStoreEveryState) {
  Wizard wizard(PortList{});
  EXPECT_EQ(wizard.model.State(), S::WELCOME);
  wizard.model.change_state(S::PUT_DUT_INUP);  // before any watcher: nothing to wait for
  EXPECT_EQ(wizard.model.State(), S::PUT_DUT_INUP);
  wizard.model.change_state(S::END_ENUM);
  // An unrecognised state is logged as an error, yet it is still stored and does not throw.
  EXPECT_EQ(wizard.model.State(), S::END_ENUM);
  EXPECT_TRUE(wizard.logs.contains("ERROR:Model:Unrecognised State to change into"));
  EXPECT_TRUE(wizard.recorder.events().empty());
}

TEST(AppModelTransfer, UpdatingUsesThePortFoundLastAndFailedWaitsForTheWorker) {
  Wizard wizard({"/dev/ttyS0"});
  wizard.to_wait_port();
  wizard.ports.replace_from_now({"/dev/ttyS0", "/nonexistent/ttyFIRST"});
  ASSERT_TRUE(wizard.recorder.wait_for(ProgressEvents::FOUND_USB));
  wizard.model.change_state(S::WAIT_START);
  wizard.model.change_state(S::UPDATING);
  EXPECT_TRUE(wizard.logs.contains("INFO:Model:Starting update"));
  // FAILED while the worker is still in its delay waits for the whole transfer.
  wizard.model.change_state(S::FAILED);
  // ABORTED is already recorded when change_state returns, with no wait in the test: this is the
  // proof that entering FAILED waited for the worker.
  EXPECT_EQ(wizard.recorder.texts(),
            (std::vector<std::string>{"FOUND_USB /nonexistent/ttyFIRST", "ABORTED Could not open port!"}));
  EXPECT_EQ(wizard.logs.count_starting("ERROR:Model:Could not open /nonexistent/ttyFIRST: "), 1u);
  // Events of a transfer arrive on the worker's thread, so a receiver must not assume that it is
  // called on the thread that changed the state.
  EXPECT_NE(wizard.recorder.events().back().thread, std::this_thread::get_id());
  wizard.model.change_state(S::FAILED);  // the worker has ended: returns at once

  // The next remote: a new pass finds a new port and the transfer goes there.
  wizard.ports.replace_from_now({"/dev/ttyS0", "/nonexistent/ttyFIRST"});
  wizard.model.change_state(S::PUT_DUT_INUP);
  wizard.ports.replace_from_now({"/dev/ttyS0", "/nonexistent/ttyFIRST"});
  wizard.model.change_state(S::WAIT_PORT);
  // The new port is listed ahead of the old one, so choosing the last entry of the list, or
  // keeping the first remote's port, would fail the checks below.
  wizard.ports.replace_from_now({"/dev/ttyS0", "/nonexistent/ttySECOND", "/nonexistent/ttyFIRST"});
  ASSERT_TRUE(wizard.recorder.wait_for(ProgressEvents::FOUND_USB, 2));
  wizard.model.change_state(S::WAIT_START);
  wizard.model.change_state(S::UPDATING);
  wizard.model.destroy();  // closing during the delay waits for the transfer
  EXPECT_EQ(wizard.logs.count_starting("ERROR:Model:Could not open /nonexistent/ttySECOND: "), 1u);
  EXPECT_EQ(wizard.recorder.texts().back(), "ABORTED Could not open port!");
}

TEST(AppModelTransfer, ClosingDuringWaitPortStopsTheWatcher) {
  Wizard wizard({"/dev/ttyS0"});
  wizard.to_wait_port();
  ASSERT_TRUE(wizard.watcher_sees({"/dev/ttyS0"}));
  wizard.model.destroy();
  EXPECT_TRUE(wizard.logs.contains("WARNING:Model:Stopping update ports thread"));
  EXPECT_TRUE(wizard.recorder.events().empty());
}

}  // namespace

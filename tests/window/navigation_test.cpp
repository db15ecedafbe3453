// Walking the wizard through every button of every screen, with the model
// behind it: where each press leads, where the buttons stand afterwards,
// and which records the window writes on the way.
#include <QLabel>
#include <QPushButton>
#include <optional>

#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/instructions.h"

namespace window_test {
namespace {

// What moves the wizard in a step: a press of one of its buttons, a change in the list of ports,
// or nothing but the passing of time until the running transfer ends.
enum class Action { Next, Back, PortAppears, TransferEnds };

// One row of the walk: what is done, then everything that must hold once the wizard has settled on
// the screen `then`.
struct Step {
  const char* what;
  Action action;
  AppState then;
  std::optional<Cell> back;  // absent: not shown
  std::optional<Cell> next;
  std::vector<std::string> records;  // of the logger "View", during this step
  // Compared only where `next` has a cell. This field and `port` come last with defaults, so most
  // rows leave them out; a row that names a port has to write `true` here first.
  bool next_enabled = true;
  const char* port = "";  // for PortAppears
};

constexpr Cell LEFT{6, 2};
// The place of a button that stands alone, as on WELCOME and FAILED; LEFT and RIGHT hold a pair on
// the same row.
constexpr Cell MIDDLE{6, 3};
constexpr Cell RIGHT{6, 4};

// The order matters: each row starts from the screen the row before it left, so a row added or
// removed must keep the chain whole. Going back writes no record, hence the empty lists there.
const std::vector<Step> WALK{
    {"Start", Action::Next, AppState::WARNING, LEFT, RIGHT, {"INFO:View:New state WARNING"}},
    {"Back to the start", Action::Back, AppState::WELCOME, std::nullopt, MIDDLE, {}},
    {"Start again", Action::Next, AppState::WARNING, LEFT, RIGHT, {"INFO:View:New state WARNING"}},
    {"Continue", Action::Next, AppState::PUT_DUT_INUP, LEFT, RIGHT, {"INFO:View:New state PUT_DUT_INUP"}},
    {"Back to the warning", Action::Back, AppState::WARNING, LEFT, RIGHT, {}},
    {"Continue again", Action::Next, AppState::PUT_DUT_INUP, LEFT, RIGHT, {"INFO:View:New state PUT_DUT_INUP"}},
    {"Continue to waiting", Action::Next, AppState::WAIT_PORT, LEFT, RIGHT, {"INFO:View:New state WAIT_PORT"}, false},
    {"Disabled Continue", Action::Next, AppState::WAIT_PORT, LEFT, RIGHT, {}, false},
    {"Back while waiting", Action::Back, AppState::PUT_DUT_INUP, LEFT, RIGHT, {}},
    {"Wait again", Action::Next, AppState::WAIT_PORT, LEFT, RIGHT, {"INFO:View:New state WAIT_PORT"}, false},
    {"The remote is plugged in",
     Action::PortAppears,
     AppState::WAIT_START,
     LEFT,
     RIGHT,
     {"INFO:View:New state WAIT_START", "INFO:View:Event FOUND_USB with data /dev/ttyACM0"},
     true,
     "/dev/ttyACM0"},
    {"Back once", Action::Back, AppState::WAIT_PORT, LEFT, RIGHT, {}, false},
    {"Back twice", Action::Back, AppState::PUT_DUT_INUP, LEFT, RIGHT, {}},
    {"Wait once more", Action::Next, AppState::WAIT_PORT, LEFT, RIGHT, {"INFO:View:New state WAIT_PORT"}, false},
    {"Another port appears",
     Action::PortAppears,
     AppState::WAIT_START,
     LEFT,
     RIGHT,
     {"INFO:View:New state WAIT_START", "INFO:View:Event FOUND_USB with data /dev/ttyACM1"},
     true,
     "/dev/ttyACM1"},
    {"Update", Action::Next, AppState::UPDATING, std::nullopt, std::nullopt, {"INFO:View:New state UPDATING"}},
    {"The port cannot be opened",
     Action::TransferEnds,
     AppState::FAILED,
     std::nullopt,
     MIDDLE,
     {"INFO:View:Event ABORTED with data Could not open port!"}},
    {"Update next remote", Action::Next, AppState::PUT_DUT_INUP, LEFT, RIGHT, {"INFO:View:New state PUT_DUT_INUP"}},
};

class Navigation : public WizardTest {
 protected:
  void perform(const Step& step) {
    switch (step.action) {
      case Action::Next:
        button("next_button").click();
        break;
      case Action::Back:
        button("back_button").click();
        break;
      case Action::PortAppears: {
        // Ports are added and never taken away, so the ports of earlier steps stay present. The
        // second arrival therefore needs a new name: with ttyACM0 still listed, ttyACM1 is the one
        // reported.
        PortList now = ports();
        now.push_back(step.port);
        ports.replace_from_now(now);
        break;
      }
      // Nothing to trigger: the Update step before it began the transfer, and the wait below lasts
      // until it fails.
      case Action::TransferEnds:
        break;
    }
    // Where the screen should not change, as after a press on the disabled Next, this holds at
    // once; the pause below and the second look at the state in the test then catch a late move. A
    // failed assertion leaves only this function, and the walk goes on.
    ASSERT_TRUE(pump_until([&] { return state() == step.then; }));
    // Whatever else the step would hand over has arrived by now.
    pump_for(20ms);
  }

  void expect_button(const char* which, const std::optional<Cell>& cell) {
    const QPushButton& shown = button(which);
    EXPECT_EQ(shown.isHidden(), !cell) << which;
    if (cell) {
      EXPECT_EQ(cell_of(shown), *cell) << which;
    }
  }
};

TEST_F(Navigation, EveryButtonLeadsWhereItShould) {
  start();
  for (const Step& step : WALK) {
    SCOPED_TRACE(step.what);
    // Taken before the action, so that the comparison below sees this step's records alone; it is
    // exact, and an extra, missing or reordered record fails the step.
    const std::size_t before = record_count();
    perform(step);
    EXPECT_EQ(state(), step.then);
    expect_button("back_button", step.back);
    expect_button("next_button", step.next);
    if (step.next) {
      EXPECT_EQ(button("next_button").isEnabled(), step.next_enabled);
    }
    if (step.back) {
      EXPECT_TRUE(button("back_button").isEnabled());
    }
    EXPECT_EQ(view_records(before), step.records);
  }
}

// A remote plugged in before WAIT_PORT counts as present: after a while
// the screen says to plug it in again, and only while WAIT_PORT is shown.
TEST_F(WizardTest, WaitingLongOnWaitPortAdvisesPluggingInAgain) {
  start(200ms, {.replug_hint = 300ms});
  // Reads the label afresh at each call, which lets the wait below notice the change.
  const auto instructions = [&] { return label("instructions").text().toStdString(); };
  go_to(AppState::WAIT_PORT);
  // Well short of the 300 ms hint, so the first advice must still stand.
  pump_for(100ms);
  EXPECT_EQ(instructions(), TEXT_PLUG_IN);
  ASSERT_TRUE(pump_until([&] { return instructions() == TEXT_PLUG_IN_AGAIN; }, 2s));
  // Back and forth without running the event loop between, so the old text can only have gone by
  // the screen being entered anew.
  wizard->go_back_state();
  wizard->go_next_state();
  EXPECT_EQ(instructions(), TEXT_PLUG_IN) << "each visit waits afresh";
  wizard->go_back_state();
  // Longer than the 300 ms hint: a wait still running would have replaced the text by now.
  pump_for(500ms);
  EXPECT_EQ(instructions(), TEXT_DUT_INUP) << "leaving WAIT_PORT stops the wait";
}

}  // namespace
}  // namespace window_test

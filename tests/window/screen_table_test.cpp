// The screen table as data, and every screen as the window renders it:
// header, instruction, image, and each button's caption, cell and state.
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/instructions.h"

namespace window_test {
namespace {

// Two plain tests read the button records and ScreenStateDict directly, while the ScreenRendering
// tests build the window with start() and check the widgets it shows. SCREENS spells out the
// expected texts, pictures and buttons instead of taking them from ScreenStateDict, so a change to
// the table must be made here as well. render_screen() puts up any row's screen without walking
// the wizard there. One window serves all rows of a loop, so each row also depends on the previous
// screen being fully replaced.
TEST(ScreenRecords, DefaultsAndStateStrings) {
  EXPECT_EQ(ButtonVisual("Go", 1, 2, false).Enable(), "disabled");
  EXPECT_EQ(ButtonVisual("Go", 1, 2).Enable(), "enabled");
  EXPECT_EQ(HideButtonState.Text(), "");
  EXPECT_EQ(HideButtonState.XGrid(), -1);
  EXPECT_EQ(HideButtonState.YGrid(), -1);
  // HideButtonState still counts as enabled: what marks it as hidden is the empty caption together
  // with the -1 cell.
  EXPECT_EQ(HideButtonState.Enable(), "enabled");

  const ScreenState bare("Only an instruction");
  EXPECT_FALSE(bare.ImagePath());
  EXPECT_FALSE(bare.ImageSize());
  // Addresses are compared, not contents: a screen given no buttons must refer to the shared
  // default objects, and an equal copy would fail.
  EXPECT_EQ(&bare.BackButton(), &DefaultBackButton);
  EXPECT_EQ(&bare.NextButton(), &DefaultNextButton);
  // A missing header is a line break, not an empty string; the UPDATING row of SCREENS expects the
  // same.
  EXPECT_EQ(bare.Header(), "\n");
  EXPECT_EQ(DefaultBackButton.Text(), "Back");
  EXPECT_EQ(DefaultBackButton.XGrid(), 2);
  EXPECT_EQ(DefaultNextButton.Text(), "Continue");
  EXPECT_EQ(DefaultNextButton.XGrid(), 4);
  EXPECT_EQ(DefaultBackButton.YGrid(), 6);
  EXPECT_EQ(DefaultNextButton.YGrid(), 6);
}

TEST(ScreenTable, OneScreenPerStateSharingTheNamedButtons) {
  EXPECT_EQ(ScreenStateDict.size(), 8u);
  EXPECT_EQ(ScreenStateDict.count(AppState::END_ENUM), 0u);
  for (const auto& [state, screen] : ScreenStateDict) {
    // No screen in the table sets an image size of its own.
    EXPECT_FALSE(screen.ImageSize()) << name(state);
  }
  for (const AppState state : {AppState::WARNING, AppState::PUT_DUT_INUP}) {
    EXPECT_EQ(&ScreenStateDict.at(state).BackButton(), &DefaultBackButton);
    EXPECT_EQ(&ScreenStateDict.at(state).NextButton(), &DefaultNextButton);
  }
  for (const AppState state : {AppState::WAIT_PORT, AppState::WAIT_START}) {
    EXPECT_EQ(&ScreenStateDict.at(state).BackButton(), &DefaultBackButton);
    // These two need a Next button of their own: on WAIT_PORT it is disabled, on WAIT_START its
    // caption is "Update".
    EXPECT_NE(&ScreenStateDict.at(state).NextButton(), &DefaultNextButton);
  }
}

// A button as a screen shows it; an empty caption means not shown.
struct ShownButton {
  std::string caption;
  // Left out, this is row -1 and column -1, which is also what cell_of() returns for a widget
  // outside the grid.
  Cell cell;
  bool enabled = true;
};

// The rows fill these fields by position, so reordering them means reordering every row. The image
// is given as shown() reports it: a PNG's file name, or "frame 0" for the animation.
struct ScreenCase {
  AppState state;
  std::string header;
  std::string instruction;
  std::string image;
  ShownButton back;
  ShownButton next;
};

const ShownButton HIDDEN{};
// Cell names the row first, the button records x first: {6, 2} is DefaultBackButton's YGrid 6 and
// XGrid 2.
const ShownButton BACK{"Back", {6, 2}};

// HIDDEN and BACK must stay defined above this table, because its rows copy them while it is being
// initialised. WELCOME must stay the first row, since a test below reads it through front(). A
// pair of buttons takes columns 2 and 4 of row 6, a lone one column 3.
const std::vector<ScreenCase> SCREENS{
    {AppState::WELCOME,
     "Orvanta Firmware Updater\n",
     "\nFollow instructions on screen\n Please have a data-capable USB-A to USB-C cable ready. \n DO NOT PLUG IN "
     "REMOTE UNTIL INSTRUCTED, IF YOU HAVE PLUGGED IN YOUR REMOTE, PLEASE DISCONNECT\n\n",
     "welcomecropped.png",
     HIDDEN,
     {"Start", {6, 3}}},
    {AppState::WARNING,
     "Important!\n",
     "\nBy performing this update, your Orvanta remote time will be reset. \n You will need to set the time "
     "after the update. \n\n\n",
     "warning.png",
     BACK,
     {"Continue", {6, 4}}},
    {AppState::PUT_DUT_INUP,
     "Activate update mode on the remote, following these steps:\n",
     "\nMenu > Remote > Update > Confirm \n And press continue. \n\n\n",
     "remoteinupc.png",
     BACK,
     {"Continue", {6, 4}}},
    {AppState::WAIT_PORT,
     "Connect the remote to computer using a USB-A to USB-C cable\n",
     "\nThe app will auto detect the connection \n \n \n \n",
     "remote_plug_laptop.png",
     BACK,
     {"Continue", {6, 4}, false}},
    {AppState::WAIT_START,
     "Please verify remote is in update mode\n",
     "\nThe screen should be similar to the above image\n If not, please press back twice to go back two "
     "steps.\n\n\n",
     "updatescreen.png",
     BACK,
     {"Update", {6, 4}}},
    {AppState::UPDATING, "\n", "\nTransferring firmware to the remote. \n Please wait a moment. \n \n\n", "frame 0",
     HIDDEN, HIDDEN},
    {AppState::FAILED,
     "Whoops! We couldn't complete the update!\n",
     "\nPlease wait for remote to return to main \n menu before trying again!\n \n\n",
     "updatefailed.png",
     HIDDEN,
     {"Update next remote", {6, 3}}},
    {AppState::COMPLETED,
     "The firmware has been successfully transferred to your remote.\n PLEASE WAIT WHILE YOUR REMOTE UPDATES.",
     "\nYou may unplug the remote. The remote will appear frozen for about 90s while it updates. \n The screen "
     "will flash a few times. \n Once completed, confirm the version is 1.8.0 and set time.\n\n",
     "thumbsup.png",
     HIDDEN,
     {"Update next remote", {6, 3}}},
};

class ScreenRendering : public WizardTest {
 protected:
  void expect_button(const char* which, const ShownButton& expected) {
    const QPushButton& shown = button(which);
    SCOPED_TRACE(which);
    // isHidden() reflects the button's own setting, whereas isVisible() would also depend on the
    // window being on screen.
    EXPECT_EQ(!shown.isHidden(), !expected.caption.empty());
    // For a hidden button only the cell matters; its text and enabled state are left unchecked.
    if (expected.caption.empty()) {
      EXPECT_EQ(cell_of(shown), Cell{}) << "a hidden button stays off the grid";
      return;
    }
    EXPECT_EQ(shown.text().toStdString(), expected.caption);
    EXPECT_EQ(cell_of(shown), expected.cell);
    EXPECT_EQ(shown.isEnabled(), expected.enabled);
  }
};

TEST_F(ScreenRendering, EveryScreenShowsItsRow) {
  start();
  for (const ScreenCase& screen : SCREENS) {
    SCOPED_TRACE(name(screen.state));
    // A leftover text is planted first, so the empty status expected below shows that
    // render_screen() cleared it.
    label("status").setText("left over");
    wizard->render_screen(screen.state);
    EXPECT_EQ(label("header").text().toStdString(), screen.header);
    EXPECT_EQ(label("instructions").text().toStdString(), screen.instruction);
    EXPECT_EQ(shown(), screen.image);
    EXPECT_EQ(status(), "");
    expect_button("back_button", screen.back);
    expect_button("next_button", screen.next);
  }
}

TEST_F(ScreenRendering, WelcomeAtStartWithBackDisabledUntilShown) {
  start();
  EXPECT_EQ(state(), AppState::WELCOME);
  EXPECT_EQ(label("header").text().toStdString(), SCREENS.front().header);
  EXPECT_EQ(shown(), "welcomecropped.png");
  EXPECT_TRUE(button("back_button").isHidden());
  // Being hidden does not imply being disabled, so both are checked; the rows that show Back
  // expect it enabled.
  EXPECT_FALSE(button("back_button").isEnabled());
  EXPECT_EQ(wizard->Window()->windowTitle().toStdString(), "Orvanta Update Tool");
  // Set once the window is on screen.
  EXPECT_TRUE(pump_until([&] { return !wizard->Window()->windowIcon().isNull(); }, 2s));
}

// The fonts are asked for as "ROBOTO Bold", "ROBOTO Light" and "Roboto
// Regular"; with Roboto installed each must land on that face, not on a
// fallback family.
TEST_F(ScreenRendering, FontsResolveToRobotoFaces) {
  start();
  // The entries refer to live widgets, so the table can only be built after start() has created
  // the window.
  const struct {
    const QWidget& widget;
    const char* family;
    const char* style;
    int pixels;
  } fonts[]{
      {label("header"), "Roboto", "Bold", 18},
      {button("next_button"), "Roboto Light", "Light", 16},
      {label("instructions"), "Roboto", "Regular", 12},
      {label("status"), "Roboto", "Regular", 12},
  };
  for (const auto& font : fonts) {
    // QFontInfo describes the font actually matched, while the widget's QFont would only repeat
    // what was asked for.
    const QFontInfo info(font.widget.font());
    EXPECT_EQ(info.family().toStdString(), font.family) << font.widget.objectName().toStdString();
    EXPECT_EQ(info.styleName().toStdString(), font.style) << font.widget.objectName().toStdString();
    EXPECT_EQ(info.pixelSize(), font.pixels) << font.widget.objectName().toStdString();
  }
}

// Nothing is cut off at the window's edges, and a status text standing
// between the two buttons of a pair is not covered by them.
TEST_F(ScreenRendering, EveryScreenFitsTheWindow) {
  start();
  for (const ScreenCase& screen : SCREENS) {
    SCOPED_TRACE(name(screen.state));
    wizard->render_screen(screen.state);
    // The text has to be set after render_screen(), which empties the status line.
    label("status").setText("Connecting to port:/dev/ttyACM0");
    // Gives the layout time to take in the new texts before any geometry is read.
    pump_for(20ms);
    const QRect window = wizard->Window()->rect();
    // Only direct children are measured: geometry() is relative to the parent, so just theirs
    // shares its coordinates with the window's rect().
    for (const QWidget* child : wizard->Window()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (child->isVisible()) {
        EXPECT_TRUE(window.contains(child->geometry())) << child->objectName().toStdString();
      }
    }
    const QLabel& status_line = label("status");
    const QRect text = status_line.fontMetrics().boundingRect(status_line.text());
    const QRect drawn(status_line.geometry().center() - text.center(), text.size());
    // A lone button stands where a status text would; the status line is
    // only ever written on screens with a pair or with none.
    if (screen.back.caption.empty()) continue;
    for (const char* which : {"back_button", "next_button"}) {
      EXPECT_FALSE(button(which).geometry().intersects(drawn)) << which;
    }
  }
}

}  // namespace
}  // namespace window_test

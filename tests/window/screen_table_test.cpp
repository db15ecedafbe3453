// Every screen as a person sees it: its row of the screen table on show,
// header, instruction, picture and buttons, where a person looks for them;
// the fonts it is drawn in; and all of it inside the window.
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <optional>

#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/instructions.h"

namespace window_test {
namespace {

// A pair of buttons stands left and right of the content columns, a lone
// button in their middle, all on the row below the content.
std::optional<Cell> expected_cell(const ScreenState& screen, const ButtonVisual& button) {
  if (button.Text().empty()) return std::nullopt;
  const bool pair = !screen.BackButton().Text().empty() && !screen.NextButton().Text().empty();
  if (!pair) return Cell{6, 3};
  return Cell{6, &button == &screen.BackButton() ? 2 : 4};
}

class ScreenRendering : public WizardTest {
 protected:
  // The screen on show is `state`'s row of the table, whole: nothing of the
  // screen before it is left.
  void expect_shows_row(AppState state) {
    SCOPED_TRACE(name(state));
    const ScreenState& screen = ScreenStateDict.at(state);
    for (const auto& [which, text] : {std::pair("header", screen.Header()), std::pair("instructions", screen.Instruction())}) {
      EXPECT_EQ(label(which).text().toStdString(), text) << which;
      // A text of line breaks only is no text: its label makes no room.
      EXPECT_EQ(label(which).isVisible(), !QString::fromUtf8(text.data(), static_cast<int>(text.size())).simplified().isEmpty())
          << which;
    }
    const std::string picture(screen.ImagePath().value());
    if (state == AppState::UPDATING) {
      EXPECT_EQ(shown().rfind("frame ", 0), 0u) << shown();
    } else {
      EXPECT_EQ(shown(), picture);
    }
    EXPECT_EQ(status(), "") << "the status line of an earlier screen was left";
    expect_button("back_button", screen, screen.BackButton());
    expect_button("next_button", screen, screen.NextButton());
  }

  void expect_button(const char* which, const ScreenState& screen, const ButtonVisual& visual) {
    SCOPED_TRACE(which);
    const QPushButton& shown = button(which);
    const std::optional<Cell> cell = expected_cell(screen, visual);
    EXPECT_EQ(shown.isVisible(), cell.has_value());
    EXPECT_EQ(cell_of(shown), cell.value_or(Cell{})) << "a hidden button stays off the grid";
    if (!cell) return;
    EXPECT_EQ(shown.text().toStdString(), visual.Text());
    EXPECT_EQ(shown.isEnabled(), visual.Enable() == "enabled");
  }

  // Leaves a status text behind, then takes the step and waits for `then`.
  void step_to(AppState then, const std::function<void()>& step) {
    label("status").setText("left over");
    step();
    ASSERT_TRUE(pump_until([&] { return state() == then; })) << name(then);
  }
};

// The screens of one update, each reached as a person reaches it, and the
// result screen that a whole transfer leads to.
TEST_F(ScreenRendering, EveryScreenShowsItsRowOfTheTable) {
  start(1s);
  const auto press_next = [&] { button("next_button").click(); };
  expect_shows_row(AppState::WELCOME);
  for (const AppState state : {AppState::WARNING, AppState::PUT_DUT_INUP, AppState::WAIT_PORT}) {
    step_to(state, press_next);
    expect_shows_row(state);
  }
  step_to(AppState::WAIT_START, [&] { ports.replace_from_now({"/dev/ttyS0", "/dev/ttyACM7"}); });
  expect_shows_row(AppState::WAIT_START);
  step_to(AppState::UPDATING, press_next);
  expect_shows_row(AppState::UPDATING);
  // Nothing answers on the remote's port: the update fails.
  ASSERT_TRUE(pump_until([&] { return state() == AppState::FAILED; }, 15s));
  label("status").setText("left over");
  wizard->render_screen(AppState::FAILED);
  expect_shows_row(AppState::FAILED);
  label("status").setText("left over");
  wizard->render_screen(AppState::COMPLETED);
  expect_shows_row(AppState::COMPLETED);
}

TEST_F(ScreenRendering, WelcomeAtStartWithBackDisabledUntilShown) {
  start();
  EXPECT_EQ(state(), AppState::WELCOME);
  EXPECT_EQ(label("header").text().toStdString(), ScreenStateDict.at(AppState::WELCOME).Header());
  EXPECT_EQ(shown(), "welcomecropped.png");
  EXPECT_TRUE(button("back_button").isHidden());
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
  for (const auto& [state, screen] : ScreenStateDict) {
    SCOPED_TRACE(name(state));
    wizard->render_screen(state);
    label("status").setText("Connecting to port:/dev/ttyACM0");
    pump_for(20ms);
    const QRect window = wizard->Window()->rect();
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
    if (screen.BackButton().Text().empty()) continue;
    for (const char* which : {"back_button", "next_button"}) {
      EXPECT_FALSE(button(which).geometry().intersects(drawn)) << which;
    }
  }
}

}  // namespace
}  // namespace window_test

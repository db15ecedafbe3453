// The keyboard on every screen: after each render the focus is on Next
// when it can be pressed and on no button otherwise, and Enter presses
// Next, or nothing where Next cannot be pressed. Also how the focus and a
// disabled button look.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/instructions.h"
#include "ymodem_applet/engine/qtext.h"
#include "ymodem_applet/window/theme.h"

namespace window_test {
namespace {

class Keyboard : public WizardTest {
 protected:
  void start_active() {
    start();
    QApplication::setActiveWindow(wizard->Window());
    pump_until([&] { return wizard->Window()->isActiveWindow(); }, 2s);
  }
  // A key as the person presses it: to the focused widget, else to the window.
  void press(Qt::Key key) {
    QWidget* focused = wizard->Window()->focusWidget();
    QTest::keyClick(focused ? focused : wizard->Window(), key);
  }
  QWidget* focused() const { return wizard->Window()->focusWidget(); }
};

class KeyboardOnEveryScreen : public Keyboard, public ::testing::WithParamInterface<AppState> {};

TEST_P(KeyboardOnEveryScreen, FocusOnNextAndEnterPressesIt) {
  start_active();
  ASSERT_TRUE(wizard->Window()->isActiveWindow());
  // Back has the focus before, as after a Tab.
  wizard->render_screen(AppState::WARNING);
  button("back_button").setFocus();
  // Only the screen: the model stays on WELCOME, so Next leads to WARNING.
  wizard->render_screen(GetParam());
  QApplication::processEvents();
  const bool pressable = GetParam() != AppState::WAIT_PORT && GetParam() != AppState::UPDATING;
  QPushButton& next = button("next_button");
  EXPECT_EQ(!next.isHidden() && next.isEnabled(), pressable);
  // Where Next cannot be pressed, the transfer's progress or what the
  // person is asked to do has the focus, for a screen reader to follow; no
  // button has it.
  QWidget* progress = wizard->Window()->findChild<QWidget*>("progress_bar");
  EXPECT_EQ(focused(), pressable ? &next : GetParam() == AppState::UPDATING ? progress : static_cast<QWidget*>(&label("instructions")));
  EXPECT_EQ(next.hasFocus(), pressable);
  press(Qt::Key_Return);
  EXPECT_EQ(state(), pressable ? AppState::WARNING : AppState::WELCOME);
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyboardOnEveryScreen,
                         ::testing::Values(AppState::WELCOME, AppState::WARNING, AppState::PUT_DUT_INUP,
                                           AppState::WAIT_PORT, AppState::WAIT_START, AppState::UPDATING,
                                           AppState::FAILED, AppState::COMPLETED),
                         [](const ::testing::TestParamInfo<AppState>& info) { return std::string(name(info.param)); });

// Through the wizard by keys alone: Enter and Space go forward, Tab
// reaches Back, Enter on a disabled Next does nothing.
TEST_F(Keyboard, WalkByKeys) {
  start_active();
  press(Qt::Key_Return);
  EXPECT_EQ(state(), AppState::WARNING);
  press(Qt::Key_Space);
  EXPECT_EQ(state(), AppState::PUT_DUT_INUP);
  press(Qt::Key_Enter);
  ASSERT_EQ(state(), AppState::WAIT_PORT);
  EXPECT_EQ(focused(), static_cast<QWidget*>(&label("instructions")));
  press(Qt::Key_Return);
  EXPECT_EQ(state(), AppState::WAIT_PORT);
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), &button("back_button"));
  press(Qt::Key_Return);
  EXPECT_EQ(state(), AppState::PUT_DUT_INUP);
  EXPECT_EQ(focused(), &button("next_button"));
}

// How a button is drawn in its window: pixels near a colour, its fill,
// and the caption's strongest difference from the fill, inside the border.
struct ButtonPicture {
  explicit ButtonPicture(const QPushButton& button)
      : image(button.window()->grab(button.geometry()).toImage().convertToFormat(QImage::Format_RGB32)) {}

  static int distance(QRgb a, QColor b) {
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
  }
  int count_near(QColor colour) const {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) count += distance(image.pixel(x, y), colour) < 40 ? 1 : 0;
    }
    return count;
  }
  std::map<QRgb, int> inside_colours() const {
    std::map<QRgb, int> colours;
    for (int y = 8; y < image.height() - 8; ++y) {
      for (int x = 20; x < image.width() - 20; ++x) ++colours[image.pixel(x, y)];
    }
    return colours;
  }
  QRgb fill() const {
    const std::map<QRgb, int> colours = inside_colours();
    return std::max_element(colours.begin(), colours.end(), [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
  }
  int caption_contrast() const {
    int strongest = 0;
    const QColor fill_colour(fill());
    for (const auto& [pixel, count] : inside_colours()) strongest = std::max(strongest, distance(pixel, fill_colour));
    return strongest;
  }
  bool corner_is_background() const {
    for (const QPoint corner : {QPoint(1, 1), QPoint(image.width() - 2, 1), QPoint(1, image.height() - 2),
                                QPoint(image.width() - 2, image.height() - 2)}) {
      if (distance(image.pixel(corner), Qt::white) > 30) return false;
    }
    return true;
  }

  QImage image;
};

// The focused button wears a ring on its rounded border and no rectangle
// at its corners; a disabled one keeps its fill with a faint caption.
TEST_F(Keyboard, FocusRingFollowsTheRoundingAndDisabledIsFaint) {
  start_active();
  const QColor ring(to_qstring(theme::FOCUS_RING));
  const QColor fill(to_qstring(BUTTON_COLOUR));
  wizard->render_screen(AppState::WAIT_START);
  QApplication::processEvents();
  ASSERT_TRUE(button("next_button").hasFocus());
  const ButtonPicture focused(button("next_button"));
  const ButtonPicture unfocused(button("back_button"));
  EXPECT_GT(focused.count_near(ring), focused.image.width());
  EXPECT_EQ(unfocused.count_near(ring), 0);
  EXPECT_TRUE(focused.corner_is_background());
  EXPECT_EQ(focused.image.size(), unfocused.image.size()) << "the ring changed the button's size";

  wizard->render_screen(AppState::WAIT_PORT);
  QApplication::processEvents();
  const ButtonPicture disabled(button("next_button"));
  EXPECT_EQ(QColor(disabled.fill()), fill);
  EXPECT_EQ(QColor(focused.fill()), fill);
  EXPECT_LT(disabled.caption_contrast() * 2, focused.caption_contrast());
}

}  // namespace
}  // namespace window_test

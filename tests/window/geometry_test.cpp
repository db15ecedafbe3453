// Where the window is placed on its screen.
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/window/windowgeometry.h"

namespace window_test {
namespace {

constexpr int BOTTOM_MARGIN = 12;
constexpr int TITLE_BAR_HEIGHT = 32;

TEST(CenterWindowToDisplay, CentresAcrossAndRaisesBySixthOfHeight) {
  const struct {
    QSize screen;
    const char* geometry;
  } cases[]{
      {{990, 900}, "900x540+45+90"},   {{960, 720}, "900x540+30+0"},
      {{961, 731}, "900x540+30+5"},     // 30.5 and 5.5, truncated
      {{800, 600}, "900x540+-50+-60"},  // a screen smaller than the window
      {{899, 720}, "900x540+0+0"},      // -0.5 truncates toward zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(CenterWindowToDisplay(c.screen, 900, 540)), c.geometry)
        << c.screen.width() << "x" << c.screen.height();
  }
}

// Only the placement applied moves, and only down to the top of the
// screen's free area: the title bar stays reachable.
TEST(OnScreenCorner, KeepsTheTitleBarOnTheScreen) {
  const struct {
    const char* what;
    QSize screen;
    QRect available;
    QPoint corner;
  } cases[]{
      {"room to spare", {1920, 1080}, {0, 0, 1920, 1040}, {510, 180}},
      {"less tall than the window", {800, 600}, {0, 0, 800, 600}, {-50, 0}},
      {"a panel at the top", {1366, 768}, {0, 27, 1366, 741}, {233, 27}},
      {"scaled to 150 %", {910, 512}, {0, 0, 910, 480}, {5, 0}},
      // 1366 x 768 at 125 %, a 48-pixel panel: the window and its title bar just fit.
      {"a panel at the top of a scaled screen", {1093, 614}, {0, 38, 1093, 576}, {96, 38}},
      {"moved up off a tall bottom panel", {1366, 768}, {0, 0, 1366, 580}, {233, 8}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(on_screen_corner(CenterWindowToDisplay(c.screen, 900, 540), c.available, 540), c.corner) << c.what;
  }
  // A window taller than the free area keeps its title bar on it.
  EXPECT_EQ(on_screen_corner(CenterWindowToDisplay(QSize(1366, 768), 900, 540), QRect(0, 30, 1366, 500), 540),
            QPoint(233, 30));
}

class WindowPlacement : public WizardTest {};

TEST_F(WindowPlacement, FixedSizeWithoutMaximiseHoldsEveryScreen) {
  start();
  QWidget& window = *wizard->Window();
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_EQ(window.width(), 900);
  EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  for (int state = 0; state < value(AppState::END_ENUM); ++state) {
    wizard->render_screen(static_cast<AppState>(state));
    EXPECT_LE(window.layout()->totalMinimumSize().height(), window.height()) << name(static_cast<AppState>(state));
  }
}

// No band is kept for a reason: the window, 540 pixels tall where its
// content allows, ends its bottom margin below the lowest button of any
// screen, and the longest reason fits inside.
TEST_F(WindowPlacement, AsTallAsTheTallestScreensContent) {
  start();
  QWidget& window = *wizard->Window();
  int lowest = 0;
  for (int state = 0; state < value(AppState::END_ENUM); ++state) {
    wizard->render_screen(static_cast<AppState>(state));
    window.layout()->activate();
    for (const char* name : {"next_button", "back_button"}) {
      const QWidget& button = *window.findChild<QWidget*>(name);
      if (!button.isHidden()) lowest = std::max(lowest, button.geometry().bottom() + 1);
    }
  }
  EXPECT_EQ(window.height(), std::max(540, lowest + BOTTOM_MARGIN));
}

// On a 1280 x 720 screen whose bottom 48 pixels are a panel, the failure
// screen's button and its longest reason lie in the free area, below a
// title bar of usual height.
TEST_F(WindowPlacement, FailureScreenInTheFreeAreaOfASmallScreen) {
  start();
  report(ProgressEvents::ABORTED, failed("An unexpected error ended the transfer: " + std::string(400, 'x')));
  QWidget& window = *wizard->Window();
  window.layout()->activate();
  const QRect available(0, 0, 1280, 720 - 48);
  const QPoint client = on_screen_corner(CenterWindowToDisplay(QSize(1280, 720), 900, 540), available, window.height()) +
                        QPoint(0, TITLE_BAR_HEIGHT);
  const QWidget& reason = *window.findChild<QWidget*>("failure_reason");
  const QWidget& next = *window.findChild<QWidget*>("next_button");
  ASSERT_FALSE(reason.size().isEmpty());
  EXPECT_TRUE(available.contains(QRect(reason.mapTo(&window, QPoint(0, 0)) + client, reason.size())));
  EXPECT_TRUE(available.contains(next.geometry().translated(client)));
}

TEST_F(WindowPlacement, WindowStandsWhereItsScreenSays) {
  start();
  QWidget& window = *wizard->Window();
  const WindowGeometry expected = CenterWindowToDisplay(window.screen()->size(), 900, 540);
  EXPECT_EQ(window.pos(), QPoint(expected.x, expected.y));
  EXPECT_EQ(window.width(), 900);
  // Taller when the content needs it, never shorter.
  EXPECT_GE(window.height(), 540);
}

}  // namespace
}  // namespace window_test

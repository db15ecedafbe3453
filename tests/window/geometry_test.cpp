// Where the window is placed on its screen.
#include <QScreen>
#include <QWidget>

#include "tests/window/wizard_fixture.h"
#include "ymodem_applet/windowgeometry.h"

namespace window_test {
namespace {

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

class WindowPlacement : public WizardTest {};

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

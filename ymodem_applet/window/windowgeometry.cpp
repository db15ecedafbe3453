// Placement arithmetic in floating point, truncated toward zero, so a
// window wider than its screen gets a negative offset rather than a
// rounded one; only the placement applied keeps the title bar on screen.
#include "ymodem_applet/window/windowgeometry.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

std::string to_string(const WindowGeometry& geometry) {
  return std::to_string(geometry.width) + "x" + std::to_string(geometry.height) + "+" + std::to_string(geometry.x) +
         "+" + std::to_string(geometry.y);
}

WindowGeometry CenterWindowToDisplay(QSize screen, int width, int height) {
  const double x = screen.width() / 2.0 - width / 2.0;
  const double y = screen.height() / 2.0 - height / 1.5;
  return {width, height, static_cast<int>(x), static_cast<int>(y)};
}

WindowGeometry CenterWindowToDisplay(const QWidget& Screen, int width, int height) {
  return CenterWindowToDisplay(Screen.screen()->size(), width, height);
}

QPoint on_screen_corner(const WindowGeometry& geometry, const QRect& available, int client_height) {
  const int lowest = available.bottom() + 1 - (client_height + TITLE_BAR_ALLOWANCE);
  return {geometry.x, std::max(std::min(geometry.y, lowest), available.top())};
}

void place_on_screen(QWidget& window, const WindowGeometry& geometry) {
  // move() places the frame, not the client area, as a geometry string does.
  window.move(on_screen_corner(geometry, window.screen()->availableGeometry(), window.height()));
}

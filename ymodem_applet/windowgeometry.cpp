// Placement arithmetic in floating point, truncated toward zero, so a
// window wider than its screen gets a negative offset rather than a
// rounded one.
#include "ymodem_applet/windowgeometry.h"

#include <QScreen>
#include <QWidget>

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

void apply_geometry(QWidget& window, const WindowGeometry& geometry) {
  window.resize(geometry.width, geometry.height);
  // move() places the frame, not the client area, as a geometry string does.
  window.move(geometry.x, geometry.y);
}

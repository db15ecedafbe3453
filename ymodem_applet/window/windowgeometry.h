// Where the wizard's window goes on its screen: centred across, and one
// sixth of its own height above the middle.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <string>

class QWidget;

// A window's size and the position of its top-left corner, in pixels.
struct WindowGeometry {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
};

// As a geometry string: 900x540+45+90, a negative offset as +-50.
std::string to_string(const WindowGeometry& geometry);

// The placement of a `width` x `height` window on a screen of `screen` pixels.
WindowGeometry CenterWindowToDisplay(QSize screen, int width, int height);
// The same, measuring the screen on which `Screen` is shown.
WindowGeometry CenterWindowToDisplay(const QWidget& Screen, int width, int height);

// Room above the client area for a title bar: window managers draw 20 to
// 32 pixels.
inline constexpr int TITLE_BAR_ALLOWANCE = 32;

// Where the top-left corner of the window's frame goes, so that the whole
// window, `client_height` pixels tall under its title bar, is in the
// screen's free area (without panels and task bars) `available`: the
// geometry's corner, moved up where the window would reach below that
// area, and down to its top where it would lie above it. Where the area is
// less tall than the window, the title bar stays on it.
QPoint on_screen_corner(const WindowGeometry& geometry, const QRect& available, int client_height);

// Moves the window to on_screen_corner() of its screen, for its own height.
void place_on_screen(QWidget& window, const WindowGeometry& geometry);

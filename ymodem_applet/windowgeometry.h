// Where the wizard's window goes on its screen: centred across, and one
// sixth of its own height above the middle.
#pragma once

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

void apply_geometry(QWidget& window, const WindowGeometry& geometry);

// Test main for the window tests: a widget application with the program's
// own look, so sizes and layout are those the person sees. Built with
// WINDOW_TEST_SCALE_FACTOR, it sees a screen scaled by that factor.
#include <gtest/gtest.h>

#include <QApplication>

#include "ymodem_applet/window/theme.h"

int main(int argc, char** argv) {
  // CTest sets the platform; listing the tests at build time and runs by
  // hand get the same one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef WINDOW_TEST_SCALE_FACTOR
  qputenv("QT_SCALE_FACTOR", WINDOW_TEST_SCALE_FACTOR);
#endif
  QApplication application(argc, argv);
  apply_light_dark_blue_theme();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

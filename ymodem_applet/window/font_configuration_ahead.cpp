#include "ymodem_applet/window/font_configuration_ahead.h"

#ifdef UPDATER_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

FontConfigurationAhead::FontConfigurationAhead() {
#ifdef UPDATER_FONTCONFIG
  // Qt reads the same configuration on its first font and finds it read.
  _reading = std::thread([] { FcInit(); });
#endif
}

FontConfigurationAhead::~FontConfigurationAhead() { wait(); }

void FontConfigurationAhead::wait() {
  if (_reading.joinable()) _reading.join();
}

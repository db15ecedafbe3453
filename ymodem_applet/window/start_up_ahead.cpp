#include "ymodem_applet/window/start_up_ahead.h"

#ifdef UPDATER_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif
#ifdef UPDATER_SESSION_BUS
#include <QDBusConnection>
#endif

void read_font_configuration() {
#ifdef UPDATER_FONTCONFIG
  // Qt reads the same configuration on its first font and finds it read.
  FcInit();
#endif
}

void connect_session_bus() {
#ifdef UPDATER_SESSION_BUS
  // Qt keeps the one session bus connection of the program; which thread
  // asks first does not matter.
  QDBusConnection::sessionBus();
#endif
}

#include "ymodem_applet/window/session_bus_ahead.h"

#ifdef UPDATER_SESSION_BUS
#include <QDBusConnection>
#endif

SessionBusAhead::SessionBusAhead() {
#ifdef UPDATER_SESSION_BUS
  // Qt keeps the one session bus connection of the program; which thread
  // asks first does not matter.
  _connecting = std::thread([] { QDBusConnection::sessionBus(); });
#endif
}

SessionBusAhead::~SessionBusAhead() {
  if (_connecting.joinable()) _connecting.join();
}

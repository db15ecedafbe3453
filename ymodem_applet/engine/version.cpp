#include "ymodem_applet/engine/version.h"

// Defined for this file alone, so that a new version rebuilds only it.
const char* updater_version() { return UPDATER_VERSION; }

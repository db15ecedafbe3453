// Which serial ports came and went between two looks at the bench. Every
// port that appears is a remote, also one under a name seen before: at a
// station the same cable serves one remote after another.
#pragma once

#include "ymodem_applet/appmodel.h"

class PortWatch {
 public:
  struct Changes {
    PortList arrived;  // in the enumeration's order
    PortList left;
  };

  // `present` are the ports there when watching begins; they count as
  // arrived already, so they become remotes only once they come back.
  explicit PortWatch(PortList present) : _previous(std::move(present)) {}

  // Compares `now` with the previous enumeration, which it then replaces.
  Changes update(const PortList& now);

 private:
  PortList _previous;
};

// On Linux, Qt's accessibility bridge connects to the desktop's session bus
// on the UI thread, at the first change to any widget, and waits there for
// the bus to answer. Connecting on a thread of its own as soon as the
// application object is there lets that wait pass while the window is
// built; the bridge then finds the connection made. Elsewhere this does
// nothing.
#pragma once

#include <thread>

class SessionBusAhead {
 public:
  // Starts connecting; made after the application object.
  SessionBusAhead();
  SessionBusAhead(const SessionBusAhead&) = delete;
  SessionBusAhead& operator=(const SessionBusAhead&) = delete;
  // Waits for the connection's attempt, which must end before the
  // application object does.
  ~SessionBusAhead();

 private:
  std::thread _connecting;
};

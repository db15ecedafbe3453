// The parts of the wizard's start-up that wait on something other than the
// UI thread's own work, each run on a thread of its own, so that the
// window's first paint does not wait for them.
#pragma once

// Reads fontconfig's configuration, where fonts come through it (Linux).
// It touches no Qt, so it may run before the application object is made.
// Reading it is most of what the first font costs, and no window can be
// laid out without fonts: begun before the application object, it is read
// while the application connects to the window system, and waited for
// before the first font is asked for, which would otherwise read it again.
// Elsewhere it does nothing.
void read_font_configuration();

// Connects to the desktop's session bus, on Linux. Qt's accessibility
// bridge connects to it on the UI thread, at the first change to any
// widget, and waits there for the bus to answer: begun as soon as the
// application object is there, the wait passes while the window is built,
// and the bridge finds the connection made. It runs on a QThread, as all of
// the program's Qt work off the UI thread does. Elsewhere it does nothing.
void connect_session_bus();

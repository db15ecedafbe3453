// Where fonts come through fontconfig (Linux), its configuration is read on
// a thread of its own while the application connects to the window system.
// Reading it is most of what the first font costs, and no window can be
// laid out before it; elsewhere this does nothing.
#pragma once

#include <thread>

class FontConfigurationAhead {
 public:
  // Starts reading; made before the application object.
  FontConfigurationAhead();
  FontConfigurationAhead(const FontConfigurationAhead&) = delete;
  FontConfigurationAhead& operator=(const FontConfigurationAhead&) = delete;
  ~FontConfigurationAhead();

  // Returns once the configuration has been read: called before the first
  // font is asked for, which would otherwise read it a second time.
  void wait();

 private:
  std::thread _reading;
};

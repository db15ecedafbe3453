/*
 * Logs a changed text at once and only counts its repeats until REPEAT_INTERVAL has passed since
 * the last logged line; end_series forgets the text.
 */
#include "ymodem_applet/engine/repeated_warning.h"

void RepeatedWarning::warn(const std::string& text, Clock::time_point now) {
  if (text != _text) {
    _text = text;
    _count = 1;
    _last_logged = now;
    _logger.warning(text);
    return;
  }
  ++_count;
  if (now - _last_logged < REPEAT_INTERVAL) return;
  _last_logged = now;
  _logger.warning(text + " (" + std::to_string(_count) + " times in a row)");
}

void RepeatedWarning::end_series() {
  _text.clear();
  _count = 0;
}

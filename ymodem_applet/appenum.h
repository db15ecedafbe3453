// The wizard's states with their navigation rules, the kinds of progress
// event that the workers report, and the progress callback they travel by.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

enum class AppState : int {
  WELCOME = 0,
  WARNING = 1,
  PUT_DUT_INUP = 2,
  WAIT_PORT = 3,
  WAIT_START = 4,
  UPDATING = 5,
  FAILED = 6,
  COMPLETED = 7,
  END_ENUM = 8,
};

enum class ProgressEvents : int {
  UPDATE_PP = 0,
  ABORTED = 1,
  SUCCESS = 2,
  UPDATE_STATE = 3,
  FOUND_USB = 4,
};

// A text for ABORTED, SUCCESS, UPDATE_STATE and FOUND_USB; a fraction for UPDATE_PP.
using ProgressData = std::variant<std::string, double>;

// Called on worker threads; an implementation hands the event on and
// returns at once, never waiting for the thread that calls it.
using ProgressCallback = std::function<void(ProgressEvents event, const ProgressData& data)>;

std::string_view name(AppState state);
std::string_view name(ProgressEvents event);
constexpr int value(AppState state) { return static_cast<int>(state); }
constexpr int value(ProgressEvents event) { return static_cast<int>(event); }

// Next button: forward, and after UPDATING or a result screen back to the
// next remote's PUT_DUT_INUP, never to WELCOME.
AppState next(AppState state);
// Back button: one step back, staying at WELCOME.
AppState prev(AppState state);

// A data value as the log and the printing callback show it: a text
// unchanged, a fraction with at least one digit after the point (1.0, 0.25).
std::string to_text(const ProgressData& data);

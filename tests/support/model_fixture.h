// What the application model's tests share: a scripted port enumeration,
// a recorder of progress events and a capture of log records.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ymodem_applet/appmodel.h"

namespace test_support {

using namespace std::chrono_literals;

// Waits on a condition that other threads make true, with a bound.
template <typename Predicate>
bool wait_until(std::mutex& mutex, std::condition_variable& changed, Predicate done,
                std::chrono::milliseconds limit = 15s) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, limit, done);
}

// Enumeration number n gives script[n] (the last entry repeats); an entry
// holding only "!fail" throws, as a broken enumeration would. A test
// scripts the ports by events: replace_from_now is the system changing,
// and wait_for_looks waits until the model has seen the change.
class ScriptedPorts {
 public:
  explicit ScriptedPorts(std::vector<PortList> script) : _script(std::move(script)) {}
  PortList operator()() {
    std::lock_guard lock(_mutex);
    const PortList& ports = _script[std::min(_calls, _script.size() - 1)];
    ++_calls;
    ++_looks_since_change;
    _changed.notify_all();
    if (ports == PortList{"!fail"}) throw std::runtime_error("enumeration broke");
    return ports;
  }
  bool wait_for_calls(std::size_t calls) {
    return wait_until(_mutex, _changed, [&] { return _calls >= calls; });
  }
  void replace_from_now(PortList ports) {
    std::lock_guard lock(_mutex);
    _script.resize(_calls);
    _script.push_back(std::move(ports));
    _looks_since_change = 0;
  }
  // Until the ports given last have been enumerated `looks` times.
  bool wait_for_looks(std::size_t looks = 1) {
    return wait_until(_mutex, _changed, [&] { return _looks_since_change >= looks; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<PortList> _script;
  std::size_t _calls = 0;
  std::size_t _looks_since_change = 0;
};

struct Event {
  ProgressEvents event;
  std::string data;
  std::thread::id thread;
  std::optional<TransferFailure> failure;  // of an ABORTED
};

class EventRecorder {
 public:
  ProgressCallback callback() {
    return [this](ProgressEvents event, const ProgressData& data) {
      if (on_event) on_event(event);
      std::lock_guard lock(_mutex);
      const auto* end = std::get_if<TransferEnded>(&data);
      _events.push_back({event, to_text(data), std::this_thread::get_id(), end ? end->failure : std::nullopt});
      _changed.notify_all();
    };
  }
  bool wait_for(ProgressEvents event, std::size_t times = 1, std::chrono::milliseconds limit = 15s) {
    return wait_until(_mutex, _changed, [&] { return count_locked(event) >= times; }, limit);
  }
  std::vector<Event> events() {
    std::lock_guard lock(_mutex);
    return _events;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Event& e : events()) out.push_back(std::string(name(e.event)) + " " + e.data);
    return out;
  }
  // The failure that the last ABORTED carried.
  std::optional<TransferFailure> last_failure() {
    const std::vector<Event> all = events();
    for (auto e = all.rbegin(); e != all.rend(); ++e) {
      if (e->event == ProgressEvents::ABORTED) return e->failure;
    }
    return std::nullopt;
  }
  // Runs on the reporting thread before the event is recorded.
  std::function<void(ProgressEvents)> on_event;

 private:
  std::size_t count_locked(ProgressEvents event) const {
    return static_cast<std::size_t>(std::count_if(_events.begin(), _events.end(), [&](const Event& e) { return e.event == event; }));
  }
  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<Event> _events;
};

class LogCapture {
 public:
  LogCapture() {
    configure_logging(LogLevel::INFO, [this](const std::string& line) {
      std::lock_guard lock(_mutex);
      _lines.push_back(line);
    });
  }
  ~LogCapture() { configure_logging(LogLevel::INFO); }
  std::vector<std::string> lines() {
    std::lock_guard lock(_mutex);
    return _lines;
  }
  bool contains(const std::string& line) {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  std::size_t count_starting(const std::string& prefix) {
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

 private:
  std::mutex _mutex;
  std::vector<std::string> _lines;
};

}  // namespace test_support

// A function run on a QThread of its own, started at construction, with the
// two things the model asks of a worker: is it still alive, and wait for it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QThread;

class WorkerThread {
 public:
  explicit WorkerThread(std::function<void()> body);
  // Waits: a QThread must never be destroyed while it runs.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // True from the start until the body has returned.
  bool is_alive() const;
  void wait();

 private:
  std::unique_ptr<QThread> _thread;
  // The body's end is also marked under this mutex, so that whatever the
  // body wrote is visibly ordered before the return of wait() (Qt's own
  // join goes through futexes that race detectors do not follow).
  mutable std::mutex _mutex;
  bool _finished = false;
};

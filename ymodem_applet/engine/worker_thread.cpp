/*
 * Runs the body on a QThread and then sets a flag under the mutex that is_alive and wait also
 * take.
 */
#include "ymodem_applet/engine/worker_thread.h"

#include <QThread>

WorkerThread::WorkerThread(std::function<void()> body) {
  _thread.reset(QThread::create([this, body = std::move(body)] {
    body();
    std::lock_guard lock(_mutex);
    _finished = true;
  }));
  _thread->start();
}

// The running lambda uses the mutex and the flag through this, so both must outlive it.
WorkerThread::~WorkerThread() { wait(); }

bool WorkerThread::is_alive() const {
  std::lock_guard lock(_mutex);
  return !_finished;
}

void WorkerThread::wait() {
  _thread->wait();
  std::lock_guard lock(_mutex);
}

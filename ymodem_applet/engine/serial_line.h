// The remote's serial line for one transfer: opened raw at 115200 8N1 with
// DTR and RTS raised, read and written for the YMODEM sender with the
// debug trace woven in, cut short by a stop request, and handed between
// the threads that use it as Qt requires of a port.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "ymodem/transport.h"
#include "ymodem_applet/engine/held_trace.h"
#include "ymodem_applet/engine/port_open_failure.h"

class QDeadlineTimer;
class QSerialPort;

class SerialLine {
 public:
  // `trace` holds the lines of each read and write until the next wait;
  // once `stop` is requested, the next wait on the line ends the transfer.
  SerialLine(HeldTrace& trace, std::stop_token stop);
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Nothing when the port was opened; why not otherwise (logged).
  std::optional<PortOpenFailure> open(const std::string& port);
  bool is_open() const { return static_cast<bool>(_port); }

  // Up to `size` bytes, as they arrive within `timeout` seconds (at most
  // the line's own read time-out); fewer, or none, when it passes. Throws
  // when the port fails, and ymodem::Interrupted once the stop was requested.
  ymodem::Bytes read(std::size_t size, double timeout);
  // Drops what the remote said before, then writes `data` and waits until
  // the line has taken it. Throws as read does; after a stop the cancel
  // still goes out, with a short time-out of its own.
  void write(const ymodem::Bytes& data);

  // Closes the port; any thread may call it once the port's thread has
  // released it (below), or on that thread.
  void close();
  // Called on the port's own thread when it is done with the line: the
  // port then belongs to no thread, and whichever thread closes or deletes
  // it later takes it over first. The port stays open meanwhile.
  void release_thread();
  // The port, for an owner that watches it (tests); null when it did not open.
  QSerialPort* port() const { return _port.get(); }

 private:
  void ensure_open();
  void take_to_this_thread();
  void throw_if_stopped();
  template <typename Wait>
  bool wait_until(const QDeadlineTimer& deadline, Wait wait);

  HeldTrace& _trace;
  const std::stop_token _stop;
  std::unique_ptr<QSerialPort> _port;
  bool _interrupted = false;  // the sender was told of the stop (the line's thread only)
};

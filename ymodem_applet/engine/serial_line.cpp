#include "ymodem_applet/engine/serial_line.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/engine/serial_access.h"

namespace {

constexpr qint32 BAUD_RATE = 115200;
constexpr std::size_t TRACED_BYTES = 8;
// How often a wait on the line looks whether the transfer was stopped.
constexpr std::chrono::milliseconds STOP_CHECK_INTERVAL{50};
// How long the cancel bytes written after a stop may take: a stopped
// program ends promptly even on a line that no longer takes bytes.
constexpr std::chrono::seconds CANCEL_WRITE_TIMEOUT{1};

const Logger& logger() {
  static const Logger instance("Model");
  return instance;
}

// A short picture of a buffer for the debug trace: its length and first bytes.
std::string describe_bytes(const char* what, const ymodem::Bytes& data) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text = std::string(what) + " " + std::to_string(data.size()) + " bytes";
  if (!data.empty()) text += ":";
  for (std::size_t i = 0; i < data.size() && i < TRACED_BYTES; ++i) {
    text += ' ';
    text += HEX[data[i] >> 4];
    text += HEX[data[i] & 0xF];
  }
  if (data.size() > TRACED_BYTES) text += " ...";
  return text;
}

// What the transfer was doing with the port when it failed.
enum class PortUse { reading, writing, reopening };

// The system's text alone can be stale ("Inappropriate ioctl for device"
// when a device vanishes), so the kind of failure is said first. Qt reads
// while it waits for a write to finish, so a device gone during a write
// shows as a read error: the kind follows what the transfer was doing.
std::string error_kind(QSerialPort::SerialPortError error, PortUse use) {
  switch (error) {
    case QSerialPort::ResourceError: return "the device is gone";
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
      return std::string(use == PortUse::writing ? "writing" : "reading") +
             " failed, the device may have been removed";
    case QSerialPort::TimeoutError: return "timed out";
    case QSerialPort::NotOpenError: return "the port is not open";
    default: return "the port failed";
  }
}

// The port's own time-out bounds every read; the sender may ask for less
// where it gives the receiver only a moment (an ACK right behind a 'C').
std::chrono::milliseconds read_wait(double timeout) {
  const auto asked = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(std::max(0.0, timeout)));
  return std::min<std::chrono::milliseconds>(asked, ymodem::LINE_READ_TIMEOUT);
}

// Whether received bytes wait in Qt's buffer or the system's. Asking costs
// far less than discarding, which most writes find nothing to do for; where
// the system cannot be asked, bytes are taken to be waiting.
bool input_waiting(QSerialPort& port) {
  if (port.bytesAvailable() > 0) return true;
#ifdef Q_OS_UNIX
  int waiting = 0;
  return ::ioctl(port.handle(), FIONREAD, &waiting) != 0 || waiting > 0;
#else
  return true;
#endif
}

// A new USB serial port (Linux's cdc-acm) starts with the line
// discipline's default settings, echo among them, and only starts taking
// bytes from the remote when it is opened: the requests the remote sent
// before arrive during the open and would be echoed back to it before
// QSerialPort's raw settings apply. So the line is first opened here and
// set raw at once, and held until Qt's own open shares it with those
// settings. Nothing is discarded: a request waiting at the open is answered.
// Qt restores at its close the settings it found at its open, raw ones
// now, so the port does not echo at its next open either, even before
// this. Where this open fails, Qt's open says why.
class RawLineHold {
 public:
  explicit RawLineHold([[maybe_unused]] const QString& name) {
#ifdef Q_OS_UNIX
    _fd = ::open(name.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings{};
    if (_fd >= 0 && ::tcgetattr(_fd, &settings) == 0) {
      ::cfmakeraw(&settings);
      ::tcsetattr(_fd, TCSANOW, &settings);
    }
#endif
  }
  ~RawLineHold() {
#ifdef Q_OS_UNIX
    if (_fd >= 0) ::close(_fd);
#endif
  }
  RawLineHold(const RawLineHold&) = delete;
  RawLineHold& operator=(const RawLineHold&) = delete;

 private:
  int _fd = -1;
};

// The device file that QSerialPort opens for a port: a bare name is in /dev,
// as Qt has it.
QString device_file(const QSerialPort& port) {
  const QString name = port.portName();
  return name.startsWith('/') || name.startsWith("./") || name.startsWith("../") ? name : "/dev/" + name;
}

bool open_raw(QSerialPort& port) {
  const RawLineHold hold(device_file(port));
  return port.open(QIODevice::ReadWrite);
}

std::runtime_error port_error(const QSerialPort& port, PortUse use) {
  const char* doing = use == PortUse::reading ? "Reading from" : use == PortUse::writing ? "Writing to" : "Reopening";
  return std::runtime_error(doing + (" " + port.portName().toStdString()) + ": " + error_kind(port.error(), use) +
                            " (" + port.errorString().toStdString() + ")");
}

// USB serial firmware often waits for DTR ("host connected") before it
// talks, and Windows' driver keeps DTR and RTS low unless asked; Linux
// raises both on open. A line without modem lines (a pty) is no error.
void raise_modem_lines(QSerialPort& serial) {
  const bool dtr = serial.setDataTerminalReady(true);
  const bool rts = serial.setRequestToSend(true);
  if (dtr && rts) {
    debug_trace("raised DTR and RTS");
  } else {
    debug_trace("the port has no modem lines to raise (" + serial.errorString().toStdString() + ")");
    serial.clearError();
  }
}

}  // namespace

SerialLine::SerialLine(HeldTrace& trace, std::stop_token stop) : _trace(trace), _stop(std::move(stop)) {}

SerialLine::~SerialLine() { take_to_this_thread(); }

std::optional<PortOpenFailure> SerialLine::open(const std::string& port) {
  auto serial = std::make_unique<QSerialPort>(QString::fromStdString(port));
  serial->setBaudRate(BAUD_RATE);
  serial->setDataBits(QSerialPort::Data8);
  serial->setParity(QSerialPort::NoParity);
  serial->setStopBits(QSerialPort::OneStop);
  serial->setFlowControl(QSerialPort::NoFlowControl);
  if (!open_raw(*serial)) {
    PortOpenFailure failure = classify_open_failure(port, serial->error(), serial->errorString().toStdString());
    logger().error(describe_open_failure(failure));
    return failure;
  }
  raise_modem_lines(*serial);
  // What the remote said before the port was ours stays: a receiver may ask
  // for the start only once. A stale request is harmless, since the input
  // is discarded before every write.
  _port = std::move(serial);
  return std::nullopt;
}

// The sender hears of a stop once; what it writes after that is the
// cancel, which must reach the receiver.
void SerialLine::throw_if_stopped() {
  if (_interrupted) return;
  if (!_stop.stop_requested()) return;
  _interrupted = true;
  throw ymodem::Interrupted();
}

void SerialLine::ensure_open() {
  if (_port->isOpen()) return;
  if (!open_raw(*_port)) throw port_error(*_port, PortUse::reopening);
}

// A wait of the port's own, cut into short slices so that a stop request
// is noticed within one of them. False when the deadline passed first or
// the port failed (its error then tells which).
template <typename Wait>
bool SerialLine::wait_until(const QDeadlineTimer& deadline, Wait wait) {
  for (;;) {
    throw_if_stopped();
    const qint64 slice = std::min<qint64>(deadline.remainingTime(), STOP_CHECK_INTERVAL.count());
    if (wait(static_cast<int>(slice))) return true;
    if (_port->error() != QSerialPort::TimeoutError || deadline.hasExpired()) return false;
    _port->clearError();
  }
}

ymodem::Bytes SerialLine::read(std::size_t size, double timeout) {
  ensure_open();
  QSerialPort& port = *_port;
  const QDeadlineTimer deadline(read_wait(timeout));
  ymodem::Bytes received;
  while (received.size() < size) {
    if (port.bytesAvailable() == 0) {
      _trace.release();
      if (!wait_until(deadline, [&port](int ms) { return port.waitForReadyRead(ms); })) {
        if (port.error() != QSerialPort::TimeoutError) throw port_error(port, PortUse::reading);
        port.clearError();
        break;
      }
    }
    const QByteArray chunk = port.read(static_cast<qint64>(size - received.size()));
    received.insert(received.end(), chunk.begin(), chunk.end());
    if (deadline.hasExpired()) break;
  }
  _trace.hold(describe_bytes("read", received));
  return received;
}

void SerialLine::write(const ymodem::Bytes& data) {
  ensure_open();
  throw_if_stopped();
  QSerialPort& port = *_port;
  _trace.hold(describe_bytes("write", data));
  // Whatever the remote said before this write is stale: drop it, in
  // Qt's buffer and in the system's.
  if (input_waiting(port)) port.clear(QSerialPort::Input);
  if (port.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size())) < 0) {
    throw port_error(port, PortUse::writing);
  }
  const QDeadlineTimer deadline(_interrupted ? std::chrono::milliseconds(CANCEL_WRITE_TIMEOUT)
                                             : std::chrono::milliseconds(ymodem::LINE_WRITE_TIMEOUT));
  port.flush();  // writes at once what the line takes, without waiting for a poll
  while (port.bytesToWrite() > 0) {
    _trace.release();
    if (!wait_until(deadline, [&port](int ms) { return port.waitForBytesWritten(ms); })) {
      throw port_error(port, PortUse::writing);
    }
  }
  _trace.hold("waiting after write: " + std::to_string(port.bytesAvailable()));
}

void SerialLine::close() {
  take_to_this_thread();
  if (_port && _port->isOpen()) _port->close();
}

void SerialLine::release_thread() {
  if (_port) _port->moveToThread(nullptr);
}

// Qt lets a thread pull an object that belongs to no thread; one that
// still belongs to its own thread stays there.
void SerialLine::take_to_this_thread() {
  if (_port && !_port->thread()) _port->moveToThread(QThread::currentThread());
}

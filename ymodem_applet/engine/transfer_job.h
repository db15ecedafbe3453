// One transfer to one remote, as the wizard, the tool and the station each
// run it: the port opened, the firmware set checked and sent, and its end
// reported by exactly one SUCCESS or ABORTED and returned with the set as
// checked, so that no caller has to judge it or read the folder again.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "ymodem/transport.h"
#include "ymodem_applet/appenum.h"

class QSerialPort;
class YModemUpdateModel;

// Told, on the transfer's thread, of each of the YMODEM sender's warnings
// (a wait that brought no answer in time, for one); they are logged either way.
using WarningCallback = std::function<void(ymodem::WarningKind kind)>;

struct TransferHooks {
  WarningCallback warned;
  // Told of the port once it is open, before a byte is sent (tests).
  std::function<void(QSerialPort&)> port_opened;
};

// What one transfer is asked to do. A choice of how the set goes to the
// remote, or a step after the batch, is a field here that TransferJob
// alone reads; the callers that do not set it are left as they are.
struct TransferRequest {
  std::string port;
  // The folder whose firmware set is checked once the port is open, and
  // sent as checked.
  std::filesystem::path firmware_dir;
};

class TransferJob {
 public:
  explicit TransferJob(ProgressCallback report, TransferHooks hooks = {});
  ~TransferJob();
  TransferJob(const TransferJob&) = delete;
  TransferJob& operator=(const TransferJob&) = delete;

  // Opens the request's port and sends it the request's set; returns once
  // the batch has ended, with the end it reported and the set's files.
  // Never throws: an error that no step expected ends the transfer as
  // failed too. Once. Once `stop` is requested the remote is sent the
  // cancel bytes at the next wait on the line, and the end is the
  // interrupted failure.
  TransferEnded run(const TransferRequest& request, std::stop_token stop = {});

  // The port stays open after the batch, as the remote last saw it, until
  // close() or the end of the program: closing drops DTR, which a remote
  // still storing its last file may take for the host going away. Any
  // thread may close it once the transfer's thread has released it.
  void close();
  // Called on the transfer's thread when it is done with the port, so that
  // another thread may close it later (QSerialPort belongs to one thread).
  void release_port_thread();

 private:
  TransferEnded send(const TransferRequest& request, std::stop_token stop);
  TransferEnded unsent(const TransferRequest& request) const;

  ProgressCallback _report;
  TransferHooks _hooks;
  std::unique_ptr<YModemUpdateModel> _model;
};

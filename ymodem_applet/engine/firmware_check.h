// The firmware set's check run on a thread of its own, so that hashing a
// large set never holds up the window: start() returns at once, and the
// owner hears on the worker's thread when the result of the last check
// started can be taken. A set that cannot be sent is logged as a warning.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ymodem_applet/engine/firmware_set.h"
#include "ymodem_applet/engine/logging.h"

class WorkerThread;

class FirmwareCheck {
 public:
  using Check = std::function<FirmwareSet(const std::filesystem::path& directory)>;

  // `ready` runs on the worker, without any lock held, each time a result
  // can be taken.
  explicit FirmwareCheck(std::function<void()> ready, Check check = check_firmware_folder);
  // Waits for the check under way.
  ~FirmwareCheck();
  FirmwareCheck(const FirmwareCheck&) = delete;
  FirmwareCheck& operator=(const FirmwareCheck&) = delete;

  // Checks `directory`. A check started before and not yet taken is
  // superseded: its result is never reported.
  void start(std::filesystem::path directory);
  // The result of the last check started, once; nothing while it runs.
  std::optional<FirmwareSet> take_result();

 private:
  FirmwareSet checked(const std::filesystem::path& directory) const;
  void check_until_none_pending();

  std::function<void()> _ready;
  Check _check;
  Logger _logger{"Model"};
  std::mutex _mutex;  // guards the three fields below
  std::optional<std::filesystem::path> _pending;
  std::optional<FirmwareSet> _result;
  bool _checking = false;
  // Replaced only once its thread has found nothing pending and is ending.
  std::unique_ptr<WorkerThread> _worker;
};

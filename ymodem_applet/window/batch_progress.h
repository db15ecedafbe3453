// How far a batch has got, by its bytes: the file being sent and that
// file's fraction, weighed by the sizes of the batch's files, and the time
// left once the rate so far allows an estimate. Free of widgets, so it is
// tested by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file a status text names: "Sending 2 of 3" is file 1 (from 0) of 3.
struct SendingFile {
  int index = 0;
  int count = 0;
  bool operator==(const SendingFile&) const = default;
};
std::optional<SendingFile> sending_file(std::string_view status);

class BatchProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // `sizes` are the bytes of the batch's files in their order; where they
  // are unknown, or do not match the batch, each file weighs the same.
  explicit BatchProgress(std::vector<std::uint64_t> sizes = {}) : _sizes(std::move(sizes)) {}

  void file_started(const SendingFile& file, Clock::time_point now);
  // The fraction of the current file that the remote has acknowledged.
  void file_fraction(double fraction);
  // The batch's bytes acknowledged so far, as a fraction from 0 to 1.
  double fraction() const;
  // Nothing until the batch has run long enough, and got far enough, for
  // the rate so far to say something.
  std::optional<std::chrono::seconds> time_left(Clock::time_point now) const;

 private:
  double weight_before(int index) const;
  double weight_of(int index) const;

  std::vector<std::uint64_t> _sizes;
  std::optional<Clock::time_point> _started;
  SendingFile _file;
  double _file_fraction = 0.0;
};

// "40 %", and "40 % · about 1 min 20 s left" once the time left is known.
std::string progress_line(double fraction, std::optional<std::chrono::seconds> left);

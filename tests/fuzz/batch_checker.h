// The properties a fuzzed batch must keep, checked while the sender writes,
// reads and reports. A broken property ends the process with a message and
// abort(), which libFuzzer keeps as a crash together with its input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "ymodem/blocks.h"

namespace fuzz {

[[noreturn]] void property_failed(const std::string& what);

// Follows the batch through the blocks the sender writes and the ACKs it
// reads, and checks that each write is the very block due at that point:
// a resend of the last one while it is unacknowledged, otherwise the next.
class WriteChecker {
 public:
  explicit WriteChecker(std::vector<const FuzzFile*> batch)
      : _batch(std::move(batch)), _blocks_acked(_batch.size()), _end_acked(_batch.size()) {}

  // A write counts as made even when the line then fails it: a remote that
  // went away (a reset) as the batch closed already holds every file.
  void on_write(const ymodem::Bytes& data);
  void on_read(const ymodem::Bytes& data);
  // A read or write that failed: a remote that went away.
  void on_line_failure();

  int acknowledged_blocks(std::size_t file) const { return _blocks_acked[file]; }
  bool end_acknowledged(std::size_t file) const { return _end_acked[file]; }
  bool closing_written() const { return _closing_written; }
  // The closing block was written, or the remote went away once every
  // file's end was acknowledged (it resets once it has its files).
  bool batch_closed() const { return _closing_written || _gone_after_every_end; }
  bool cancelled() const { return _cancelled; }
  std::size_t writes() const { return _writes; }
  std::size_t bytes_written() const { return _bytes; }

 private:
  struct Unit {
    enum class Kind { Header, Data, End, Closing };
    Kind kind;
    std::size_t file = 0;
    int block = 0;  // counted from 1 within the file
  };

  std::optional<Unit> due() const;
  std::optional<Unit> after(const Unit& unit) const;
  std::string describe(const Unit& unit) const;
  void check_unit(const Unit& unit, const ymodem::Bytes& data) const;
  void check_byte_bound() const;

  std::vector<const FuzzFile*> _batch;
  std::optional<Unit> _last;  // the unit of the last write
  bool _acked = false;        // an ACK was read since the last write
  bool _end_written_again = false;  // the last write: an EOT again after its ACK
  int _tries = 0;             // writes of the last unit so far
  bool _cancelled = false;
  bool _closing_written = false;
  bool _gone_after_every_end = false;
  std::size_t _writes = 0;
  std::size_t _bytes = 0;
  std::size_t _acknowledged_writes = 0;
  std::vector<int> _blocks_acked;
  std::vector<bool> _end_acked;
};

// Checks the sender's reports against what the line has seen acknowledged.
class ReportChecker {
 public:
  ReportChecker(const std::vector<const FuzzFile*>& batch, const WriteChecker& writes)
      : _batch(batch), _writes(writes), _complete(batch.size()) {}

  void on_report(int index, const std::string& name, int total, int acknowledged);
  // Once send has returned: whether the batch succeeded. It must have
  // either completed every file or reported exactly one failure, last.
  bool finish() const;

 private:
  void check_complete(std::size_t index);

  const std::vector<const FuzzFile*>& _batch;
  const WriteChecker& _writes;
  std::vector<bool> _complete;
  int _index = 0;
  int _acknowledged = 0;
  bool _failed = false;
  bool _batch_complete = false;
};

}  // namespace fuzz

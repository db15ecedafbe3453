#include "checked_batch.h"

#include <filesystem>
#include <chrono>
#include <stdexcept>
#include <string>

#include "answer_script.h"
#include "batch_checker.h"
#include "ymodem/ymodem_sender.h"

namespace fuzz {

namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::steady_clock::duration;

// The same costs as the unit tests' in-memory receiver, so that a session
// recorded there replays here read for read.
constexpr Duration READ_TIME = 100us;
constexpr Duration WRITE_TIME = 100us;
// Far beyond any batch of the fixed files that ends by itself: a sender
// still reading after this is taken to hang.
constexpr Duration TIME_LIMIT = 1h;
constexpr std::size_t SILENT_CALL_LIMIT = 10'000;
// A sender that loops without reading still looks at the clock.
constexpr std::size_t CLOCK_READS_PER_CALL = 10;

// The receiver's side as the sender sees it: answers from the script,
// every write handed to the checker, and time that passes only here.
class SimulatedLine {
 public:
  SimulatedLine(AnswerScript& answers, WriteChecker& writes, std::size_t input_size)
      : _answers(answers), _writes(writes), _call_limit(input_size + SILENT_CALL_LIMIT) {}

  ymodem::Bytes read(std::size_t size, double timeout) {
    count_call();
    // A negative wait is nonsense; a zero wait only looks at what has
    // arrived, and a sender that loops on it is caught by the call limit.
    if (size == 0 || !(timeout >= 0))
      property_failed("read " + std::to_string(size) + " bytes waiting " + std::to_string(timeout) + " s");
    ReadResult got = _answers.next_read(size);
    _last_read_silent = got.kind == ReadResult::Kind::TimeOut;
    if (got.kind == ReadResult::Kind::Failure) {
      _writes.on_line_failure();
      throw std::runtime_error("the remote's USB device went away");
    }
    if (_last_read_silent) {
      _now += std::chrono::duration_cast<Duration>(std::chrono::duration<double>(timeout));
      return {};
    }
    _now += READ_TIME;
    _writes.on_read(got.data);
    return std::move(got.data);
  }

  void write(const ymodem::Bytes& data) {
    count_call();
    _now += WRITE_TIME;
    // A write that fails puts nothing on the line, the closing block included.
    if (_answers.take_write_failure()) {
      _writes.on_line_failure();
      throw std::runtime_error("writing to the remote failed");
    }
    _writes.on_write(data);
  }

  // The sender tells of each read that brought nothing, once, and of a
  // batch whose end the receiver left unasked or unacknowledged.
  void on_warning(ymodem::WarningKind kind, const std::string& what) {
    if (kind == ymodem::WarningKind::end_unconfirmed) return;
    if (!_last_read_silent || what.empty())
      property_failed("told of a read error \"" + what + "\" after a read that was not silent");
    _last_read_silent = false;
  }

  ymodem::SenderTiming timing() {
    ymodem::SenderTiming timing;
    timing.now = [this] {
      if (++_clock_reads > _call_limit * CLOCK_READS_PER_CALL) fail_to_return();
      return std::chrono::steady_clock::time_point(_now);
    };
    timing.sleep = [this](std::chrono::milliseconds pause) { _now += pause; };
    return timing;
  }

 private:
  void count_call() {
    if (++_calls > _call_limit || _now > TIME_LIMIT) fail_to_return();
  }

  [[noreturn]] void fail_to_return() const {
    property_failed("send has not returned after " + std::to_string(_calls) + " reads and writes, " +
                    std::to_string(_clock_reads) + " clock reads and " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(_now).count()) + " s");
  }

  AnswerScript& _answers;
  WriteChecker& _writes;
  const std::size_t _call_limit;
  std::size_t _calls = 0;
  std::size_t _clock_reads = 0;
  Duration _now{};
  bool _last_read_silent = false;
};

}  // namespace

Outcome run_checked_batch(const FileSet& files, std::span<const std::uint8_t> input) {
  const std::vector<const FuzzFile*> batch = files.batch(input.empty() ? 0 : input[0]);
  AnswerScript answers(input.empty() ? input : input.subspan(1));
  WriteChecker writes(batch);
  ReportChecker reports(batch, writes);
  SimulatedLine line(answers, writes, input.size());
  ymodem::Sender sender([&](std::size_t size, double timeout) { return line.read(size, timeout); },
                        [&](const ymodem::Bytes& data, double) { line.write(data); },
                        [&](ymodem::WarningKind kind, const std::string& what) { line.on_warning(kind, what); }, line.timing());
  std::vector<ymodem::FileToSend> paths;
  for (const FuzzFile* file : batch) paths.push_back({file->path, std::nullopt});
  sender.send(paths, [&](int index, const std::string& name, int total, int acknowledged) {
    reports.on_report(index, name, total, acknowledged);
  });
  return {reports.finish(), writes.writes(), writes.bytes_written()};
}

}  // namespace fuzz

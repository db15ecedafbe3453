#include "ymodem/ymodem_sender.h"

#include <algorithm>
#include <array>

#include "ymodem/batch_file.h"
#include "ymodem/line.h"

namespace ymodem {

namespace {

constexpr std::array<std::uint8_t, 2> ACK_OR_NAK{ACK, NAK};
// Bootloaders ask for a damaged block again with 'C' as often as with NAK.
constexpr std::array<std::uint8_t, 3> ANSWERS_TO_A_BLOCK{ACK, NAK, CRC_REQUEST};
constexpr std::array<std::uint8_t, 1> CRC_ONLY{CRC_REQUEST};
constexpr std::array<std::uint8_t, 3> START_REQUESTS{CRC_REQUEST, NAK, STREAMING_REQUEST};
constexpr int CANCEL_BYTES = 5;

std::string other_mode_reason(std::uint8_t request) {
  if (request == NAK) return "The receiver asked for checksum mode (NAK), which this tool does not send";
  return "The receiver asked for YMODEM-g ('G'), which this tool does not send";
}

}  // namespace

// One run of `Sender::send`: the batch's flow, block by block.
class Sender::Batch {
 public:
  Batch(Line& line, const FileCallback& on_file) : _line(line), _on_file(on_file) {}

  void run(const std::vector<std::filesystem::path>& paths) {
    std::vector<BatchFile> files;
    files.reserve(paths.size());
    for (const auto& path : paths) files.emplace_back(path);
    wait_for_start();
    for (std::size_t index = 0; index < files.size(); ++index) {
      if (index > 0) wait_for_crc_request("the next file");
      send_file(static_cast<int>(index), files[index]);
      // The last file counts as complete only once the receiver has closed the batch.
      if (index + 1 < files.size()) report_complete(static_cast<int>(index), files[index]);
    }
    if (files.empty()) return send_end_of_batch();
    wait_for_crc_request("the end of the batch");
    send_end_of_batch();
    report_complete(static_cast<int>(files.size() - 1), files.back());
  }

 private:
  void send_file(int index, BatchFile& file) {
    report(index, file.info().name, file.packets(), 0);
    send_until_acked(file.header(), "the header of " + file.info().name);
    wait_for_crc_request("the data of " + file.info().name);
    send_data(index, file);
    send_until_acked(Bytes{EOT}, "the end of " + file.info().name);
  }

  void send_data(int index, BatchFile& file) {
    std::array<std::uint8_t, LONG_BLOCK> chunk{};
    std::uint64_t left = file.info().size;
    for (int block = 1; left > 0; ++block) {
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, LONG_BLOCK));
      file.read_next(std::span(chunk).first(wanted));
      const Bytes framed = frame_block(static_cast<std::uint8_t>(block & 0xFF), std::span(chunk).first(wanted),
                                       LONG_BLOCK, DATA_PAD);
      send_until_acked(framed, "block " + std::to_string(block) + " of " + file.info().name);
      left -= wanted;
      if (block < file.packets()) report(index, file.info().name, file.packets(), block);
    }
  }

  void send_until_acked(const Bytes& block, const std::string& what) {
    const SenderTiming& timing = _line.timing();
    const auto give_up = _line.now() + timing.answer_limit;
    for (int attempt = 1; attempt <= MAX_TRIES; ++attempt) {
      _line.write(block);
      const auto try_end = std::min(give_up, _line.now() + timing.read_timeout);
      if (await_answer(try_end, what) == ACK) return;
      if (_line.now() >= give_up) {
        throw BatchFailure("The receiver stopped answering: no acknowledgement of " + what + " for " +
                               std::to_string(timing.answer_limit.count()) + " s",
                           true);
      }
    }
    throw BatchFailure("The receiver did not acknowledge " + what + " after " +
                           std::to_string(MAX_TRIES) + " tries",
                       true);
  }

  // ACK, NAK (send again) or nothing. A 'C' asks for the block again,
  // unless the ACK comes right behind it: some receivers send a stale 'C'
  // just before they acknowledge.
  std::optional<std::uint8_t> await_answer(Line::TimePoint try_end, const std::string& what) {
    const auto answer = _line.await(ANSWERS_TO_A_BLOCK, try_end, "the acknowledgement of " + what);
    if (answer != CRC_REQUEST) return answer;
    const auto grace_end = std::min(try_end, _line.now() + _line.timing().resend_grace);
    return _line.await(ACK_OR_NAK, grace_end, "") == ACK ? ACK : NAK;
  }

  // Every file has been acknowledged by now. The closing block is sent again
  // on silence like any other block; a receiver that goes away (resets, hangs
  // up the line) once it is on the line, or that stays silent through every
  // try, has still received the whole batch. Only a refusal, or a closing
  // block that could never be written, counts as failure.
  void send_end_of_batch() {
    const Bytes block = end_of_batch_block();
    const auto give_up = _line.now() + _line.timing().answer_limit;
    bool refused_every_time = true;
    for (int attempt = 1; attempt <= MAX_TRIES && _line.now() < give_up; ++attempt) {
      try {
        _line.write(block);
      } catch (const Interrupted&) {
        throw;
      } catch (const std::exception&) {
        if (attempt == 1) throw;  // it never reached the receiver
        return warn_end_not_acknowledged();
      }
      std::optional<std::uint8_t> answer;
      try {
        answer = await_answer(std::min(give_up, _line.now() + _line.timing().read_timeout), "the end of the batch");
      } catch (const BatchFailure&) {
        throw;
      } catch (const Interrupted&) {
        throw;
      } catch (const std::exception&) {
        return warn_end_not_acknowledged();
      }
      if (answer == ACK) return;
      refused_every_time = refused_every_time && answer == NAK;
    }
    if (refused_every_time) {
      throw BatchFailure("The receiver refused the end of the batch " + std::to_string(MAX_TRIES) + " times", true);
    }
    warn_end_not_acknowledged();
  }

  void warn_end_not_acknowledged() {
    _line.warn("The receiver did not acknowledge the end of the batch; every file was acknowledged, "
               "so the batch counts as sent");
  }

  // The receiver's first request names the mode it wants. A receiver that
  // asks for another mode may still fall back to CRC mode within a moment.
  void wait_for_start() {
    const auto give_up = _line.now() + _line.timing().answer_limit;
    std::optional<std::uint8_t> other_mode;
    auto end = give_up;
    while (_line.now() < end) {
      const auto request = _line.await(START_REQUESTS, end, "its request for the start of the transfer");
      if (request == CRC_REQUEST) return;
      if (request && !other_mode) {
        other_mode = request;
        end = std::min(give_up, _line.now() + _line.timing().other_mode_grace);
      }
    }
    if (other_mode) throw BatchFailure(other_mode_reason(*other_mode), true);
    throw BatchFailure("The receiver did not ask for the start of the transfer within " +
                           std::to_string(_line.timing().answer_limit.count()) + " s",
                       true);
  }

  void wait_for_crc_request(const std::string& what) {
    const auto give_up = _line.now() + _line.timing().answer_limit;
    while (_line.now() < give_up) {
      if (_line.await(CRC_ONLY, give_up, "its request for " + what)) return;
    }
    throw BatchFailure("The receiver did not ask for " + what + " within " +
                           std::to_string(_line.timing().answer_limit.count()) + " s",
                       true);
  }

  void report_complete(int index, const BatchFile& file) {
    report(index, file.info().name, file.packets(), file.packets());
  }

  void report(int index, const std::string& name, int total, int acknowledged) {
    if (_on_file) _on_file(index, name, total, acknowledged);
  }

  Line& _line;
  const FileCallback& _on_file;
};

Sender::Sender(ReadFn read, WriteFn write, Protocol /*protocol: YMODEM is the only one*/,
               ReadErrorCallback on_read_error, SenderTiming timing)
    : _read(std::move(read)),
      _write(std::move(write)),
      _on_read_error(std::move(on_read_error)),
      _timing(std::move(timing)) {}

void Sender::send(const std::vector<std::filesystem::path>& paths, const FileCallback& on_file) {
  Line line(_read, _write, _on_read_error, _timing);
  std::string reason;
  bool cancel_receiver = false;
  try {
    Batch(line, on_file).run(paths);
    return;
  } catch (const BatchFailure& failure) {
    reason = failure.what();
    cancel_receiver = failure.cancel_receiver;
  } catch (const Interrupted& stop) {
    reason = stop.what();
    cancel_receiver = true;
  } catch (const std::exception& error) {
    reason = std::string("The serial port failed: ") + error.what();
  }
  if (cancel_receiver) {
    try {
      line.write(Bytes(CANCEL_BYTES, CAN));
    } catch (const std::exception&) {
      // The receiver learns of the end from its own time-out instead.
    }
  }
  if (on_file) on_file(-1, reason, 0, 0);
}

}  // namespace ymodem

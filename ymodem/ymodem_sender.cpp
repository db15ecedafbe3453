#include "ymodem/ymodem_sender.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "ymodem/line.h"

namespace ymodem {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::uint8_t, 2> ACK_OR_NAK{ACK, NAK};
constexpr std::array<std::uint8_t, 1> CRC_ONLY{CRC_REQUEST};
constexpr int CANCEL_BYTES = 5;

FileInfo file_info(const fs::path& path) {
  std::error_code error;
  FileInfo info;
  info.name = path.filename().string();
  info.size = fs::file_size(path, error);
  if (error) throw BatchFailure("Could not read " + info.name + ": " + error.message(), true);
  const auto written = fs::last_write_time(path, error);
  if (!error) {
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    info.mtime = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  }
  const auto perms = fs::status(path, error).permissions();
  constexpr std::uint32_t REGULAR_FILE = 0100000;
  info.mode = REGULAR_FILE | (error ? 0644u : static_cast<std::uint32_t>(perms & fs::perms::mask));
  return info;
}

int packet_count(std::uint64_t size) {
  // An empty file still counts one packet, its end, so a fraction exists.
  return static_cast<int>(std::max<std::uint64_t>(1, (size + LONG_BLOCK - 1) / LONG_BLOCK));
}

}  // namespace

// One run of `Sender::send`: the batch's flow, block by block.
class Sender::Batch {
 public:
  Batch(Line& line, const FileCallback& on_file) : _line(line), _on_file(on_file) {}

  void run(const std::vector<std::string>& paths) {
    int last_total = 0;
    std::string last_name;
    for (std::size_t index = 0; index < paths.size(); ++index) {
      wait_for_crc_request(index == 0 ? "the start of the transfer" : "the next file");
      const FileInfo info = file_info(paths[index]);
      send_file(static_cast<int>(index), paths[index], info);
      last_total = packet_count(info.size);
      last_name = info.name;
      // The last file counts as complete only once the receiver has closed the batch.
      if (index + 1 < paths.size()) report(static_cast<int>(index), info.name, last_total, last_total);
    }
    wait_for_crc_request("the end of the batch");
    send_end_of_batch();
    if (!paths.empty()) report(static_cast<int>(paths.size() - 1), last_name, last_total, last_total);
  }

 private:
  void send_file(int index, const std::string& path, const FileInfo& info) {
    const int total = packet_count(info.size);
    report(index, info.name, total, 0);
    const auto header = header_block(info);
    if (!header) throw BatchFailure("The file name " + info.name + " is too long to send", true);
    send_until_acked(*header, "the header of " + info.name);
    wait_for_crc_request("the data of " + info.name);
    send_data(index, path, info, total);
    send_until_acked(Bytes{EOT}, "the end of " + info.name);
  }

  void send_data(int index, const std::string& path, const FileInfo& info, int total) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw BatchFailure("Could not open " + info.name + " for reading", true);
    std::array<std::uint8_t, LONG_BLOCK> chunk{};
    std::uint64_t left = info.size;
    for (int block = 1; left > 0; ++block) {
      const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, LONG_BLOCK));
      if (!file.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(wanted))) {
        throw BatchFailure("Could not read " + info.name + ": it ended or failed before its " +
                               std::to_string(info.size) + " bytes",
                           true);
      }
      const Bytes framed = frame_block(static_cast<std::uint8_t>(block & 0xFF),
                                       std::span(chunk).first(wanted), LONG_BLOCK, DATA_PAD);
      send_until_acked(framed, "block " + std::to_string(block) + " of " + info.name);
      left -= wanted;
      if (block < total) report(index, info.name, total, block);
    }
  }

  void send_until_acked(const Bytes& block, const std::string& what) {
    const SenderTiming& timing = _line.timing();
    const auto give_up = _line.now() + timing.answer_limit;
    for (int attempt = 1; attempt <= MAX_TRIES; ++attempt) {
      _line.write(block);
      const auto try_end = std::min(give_up, _line.now() + timing.read_timeout);
      if (_line.await(ACK_OR_NAK, try_end, "the acknowledgement of " + what) == ACK) return;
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

  // Every file has been acknowledged by now. A receiver that goes away
  // (resets, hangs up the line) once the closing block is on the line, instead
  // of acknowledging it, has still received the whole batch, so only a
  // refusal or a closing block that could not be written counts as failure.
  void send_end_of_batch() {
    const Bytes block = end_of_batch_block();
    for (int attempt = 1; attempt <= MAX_TRIES; ++attempt) {
      _line.write(block);
      std::optional<std::uint8_t> answer;
      try {
        answer = _line.await(ACK_OR_NAK, _line.now() + _line.timing().read_timeout,
                             "the acknowledgement of the end of the batch");
      } catch (const BatchFailure&) {
        throw;
      } catch (const std::exception&) {
        return;
      }
      if (answer != NAK) return;
    }
    throw BatchFailure("The receiver refused the end of the batch " + std::to_string(MAX_TRIES) + " times", true);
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

void Sender::send(const std::vector<std::string>& paths, const FileCallback& on_file) {
  Line line(_read, _write, _on_read_error, _timing);
  std::string reason;
  bool cancel_receiver = false;
  try {
    Batch(line, on_file).run(paths);
    return;
  } catch (const BatchFailure& failure) {
    reason = failure.what();
    cancel_receiver = failure.cancel_receiver;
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

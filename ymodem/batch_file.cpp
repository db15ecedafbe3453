/*
 * Opens a file for sending, describes it in a header block, then hands out its bytes while hashing
 * them. The constructor does the checks that need no content, and its failures ask for no cancel,
 * since nothing has been sent. Each read_next passes its chunk through the running hash, and
 * confirm_content compares the result with the digest checked earlier, so it belongs after the
 * last read. Failures from these two ask for the receiver to be cancelled.
 */
#include "ymodem/batch_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "ymodem/line.h"
#include "ymodem/utf8_path.h"
#include "ymodem/ymodem_sender.h"

namespace ymodem {

namespace fs = std::filesystem;

namespace {

// The receiver learns of nothing yet, so no CAN is owed to it.
BatchFailure unreadable(const std::string& name, const std::string& why) {
  return BatchFailure(FailureKind::file_unreadable, "Could not read " + name + ": " + why, false, name);
}

// A time that cannot be read becomes 0 instead of ending the batch, and one before 1970 is raised
// to 0, so the header never carries a negative number.
std::int64_t modification_time(const fs::path& path) {
  std::error_code error;
  const auto written = fs::last_write_time(path, error);
  if (error) return 0;
  const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

// Joins the file type bit to the permission bits: permissions 0755 give 0100755. When the status
// cannot be read, 0644 stands in and the batch goes on.
std::uint32_t unix_mode(const fs::path& path) {
  constexpr std::uint32_t REGULAR_FILE = 0100000;
  std::error_code error;
  const auto perms = fs::status(path, error).permissions();
  if (error) return REGULAR_FILE | 0644u;
#ifdef _WIN32
  // Windows has only a read-only flag, which the library shows as the same
  // bits for everyone: rw-rw-rw- would tell the receiver that anyone may
  // write the file. The owner's bits are the file's; others may read.
  return REGULAR_FILE | ((perms & fs::perms::owner_write) != fs::perms::none ? 0644u : 0444u);
#else
  return REGULAR_FILE | static_cast<std::uint32_t>(perms & fs::perms::mask);
#endif
}

}  // namespace

BatchFile::BatchFile(const FileToSend& file) {
  const fs::path& path = file.path;
  _info.name = utf8_text(path.filename());
  std::error_code error;
  _info.size = fs::file_size(path, error);
  if (error) throw unreadable(_info.name, error.message());
  // Catches a change of size before anything is sent; a change that keeps the size only shows in
  // confirm_content.
  if (file.checked && file.checked->size != _info.size) {
    throw BatchFailure(FailureKind::file_changed,
                       _info.name + " changed after it was checked: it now holds " + std::to_string(_info.size) +
                           " bytes, not " + std::to_string(file.checked->size),
                       false, _info.name);
  }
  if (file.checked) _checked_sha256 = file.checked->sha256;
  // Binary mode keeps Windows from translating line ends, which would make the bytes read differ
  // from the size and the digest.
  _stream.open(path, std::ios::binary);
  if (!_stream) throw unreadable(_info.name, std::generic_category().message(errno));
  _info.mtime = modification_time(path);
  _info.mode = unix_mode(path);
  auto header = header_block(_info);
  if (!header) throw BatchFailure(FailureKind::file_name_too_long, "The file name " + _info.name + " is too long to send", false,
                       _info.name);
  _header = std::move(*header);
}

int BatchFile::packets() const {
  // Rounds up to whole long blocks: 1024 bytes give 1, 1025 give 2, and 0 is raised to 1.
  return static_cast<int>(std::max<std::uint64_t>(1, (_info.size + LONG_BLOCK - 1) / LONG_BLOCK));
}

void BatchFile::read_next(std::span<std::uint8_t> chunk) {
  // A read that comes up short fails the stream, so the caller must cut the last chunk to the
  // bytes that remain instead of asking for a full block.
  if (!_stream.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()))) {
    throw BatchFailure(FailureKind::file_unreadable,
                       "Could not read " + _info.name + ": it ended or failed before its " +
                           std::to_string(_info.size) + " bytes",
                       true, _info.name);
  }
  _sent_sha256.add(chunk);
}

void BatchFile::confirm_content() {
  // Without a checked digest there is nothing to compare. finish pads the running hash in place,
  // so a second call would compare a different digest.
  if (!_checked_sha256 || _sent_sha256.finish() == *_checked_sha256) return;
  throw BatchFailure(FailureKind::file_changed,
                     _info.name + " changed while it was being sent: the bytes sent are not the ones checked",
                     true, _info.name);
}

}  // namespace ymodem

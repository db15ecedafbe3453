/*
 * Lists the folder entries that form a batch, and opens and hashes them. Both listings share
 * ends_as and differ in how letters are compared. Hashing goes through open_regular_file, which
 * looks at the path's kind before opening and, except on Windows, checks it again on the open
 * descriptor. Opening and reading return the cause of a failure as text; an empty optional means
 * success.
 */
#include "ymodem_applet/engine/firmware_files.h"

#include <QFile>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "ymodem/sha256.h"
#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/file_kind.h"
#include "ymodem_applet/engine/qtext.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace fs = std::filesystem;

namespace {

constexpr qint64 READ_CHUNK_BYTES = 1024 * 1024;

bool same_letters_any_case(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool same_letters(char a, char b) {
#ifdef _WIN32
  return same_letters_any_case(a, b);
#else
  return a == b;
#endif
}

template <typename Same>
bool ends_as(const std::string& name, const std::string& pattern, Same same) {
  // Every pattern of a batch is "*" and a suffix; the "*" may match nothing.
  const std::string suffix = pattern.substr(1);
  // The size test keeps the comparison below from starting before the name's first character:
  // "a.b" is shorter than ".bin" and is refused.
  if (name.empty() || name.front() == '.' || name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()), same);
}

#ifndef _WIN32
// Non-blocking, so that a pipe put there after the look at its kind does
// not wait for a writer; the flag changes nothing for a regular file.
std::optional<std::string> open_descriptor(const fs::path& path, QFile& file) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat status {};
  // The kind is asked of the descriptor, not the path, because the path may name something else
  // since the first look.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return not_a_file_cause(fs::file_type::unknown);
  }
  // AutoCloseHandle leaves closing to the QFile once this succeeds; after a failure the descriptor
  // is closed here.
  if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return file.errorString().toStdString();
  }
  return std::nullopt;
}
#endif

}  // namespace

bool matches_pattern(const std::string& name, const std::string& pattern) {
  return ends_as(name, pattern, same_letters);
}

std::vector<fs::path> names_left_out_by_case(const fs::path& directory) {
  std::vector<fs::path> names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = ymodem::utf8_text(it->path().filename());
    // Where case counts, FW.BIN passes the first test and fails the second, so it is reported; on
    // Windows both tests agree.
    const auto left_out = [&](const std::string& pattern) {
      return ends_as(name, pattern, same_letters_any_case) && !matches_pattern(name, pattern);
    };
    if (std::any_of(BINS.begin(), BINS.end(), left_out)) names.push_back(it->path().filename());
  }
  return names;
}

std::vector<fs::path> matching_names(const fs::path& directory, const std::string& pattern) {
  std::vector<fs::path> names;
  std::error_code error;
  // A failed step ends the listing without throwing, and the names found so far are still
  // returned.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const fs::path name = it->path().filename();
    if (matches_pattern(ymodem::utf8_text(name), pattern)) names.push_back(name);
  }
  return names;
}

std::optional<std::string> open_regular_file(const fs::path& path, QFile& file) {
  // Looking first keeps devices closed: opening one can have effects of
  // its own, as a serial port raising its modem lines.
  std::error_code error;
  const fs::file_type type = fs::status(path, error).type();
  // When the look itself fails, the open below is left to give the cause.
  if (!error && type != fs::file_type::regular) return not_a_file_cause(type);
#ifdef _WIN32
  // A Windows folder holds no pipes, so the look at its kind suffices.
  file.setFileName(path_as_qstring(path));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return file.errorString().toStdString();
  return std::nullopt;
#else
  return open_descriptor(path, file);
#endif
}

std::optional<std::string> read_checked_content(const fs::path& path, ymodem::CheckedContent& content) {
  QFile in;
  if (auto cause = open_regular_file(path, in)) return cause;
  ymodem::Sha256 hash;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> chunk(READ_CHUNK_BYTES);
  for (qint64 got = 0; (got = in.read(reinterpret_cast<char*>(chunk.data()), READ_CHUNK_BYTES)) > 0;) {
    hash.add(std::span(chunk.data(), static_cast<std::size_t>(got)));
    size += static_cast<std::uint64_t>(got);
  }
  // The loop ends both at the end of the file and on a failed read, so the error state tells them
  // apart.
  if (in.error() != QFileDevice::NoError) return in.errorString().toStdString();
  // Set only after a complete read, so a failure leaves the caller's value as it was.
  content = ymodem::CheckedContent{size, hash.finish()};
  return std::nullopt;
}

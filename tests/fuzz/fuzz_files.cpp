#include "fuzz_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fuzz {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t FILE_MTIME = 1718000000;  // seconds since the epoch
constexpr unsigned FILE_MODE = 0644;
constexpr unsigned REGULAR_FILE = 0100000;

std::string octal(std::uint64_t value) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%llo", static_cast<unsigned long long>(value));
  return digits;
}

// Written out here rather than taken from the sender's own formatting, so
// that a fault there cannot hide itself.
ymodem::Bytes header_text(const std::string& name, std::size_t size) {
  std::string text = name;
  text += '\0';
  text += std::to_string(size) + ' ' + octal(FILE_MTIME) + ' ' + octal(REGULAR_FILE | FILE_MODE);
  return ymodem::Bytes(text.begin(), text.end());
}

// Long enough that the header text fills a 128-byte block and leaves no
// room for the NUL that ends it: the header must take a 1024-byte block.
std::string name_filling_short_block(std::size_t size) {
  const std::string stem = "orvanta_remote_radio_stack_";
  const std::string extension = ".bin";
  const std::size_t length = ymodem::SHORT_BLOCK - header_text("", size).size();
  return stem + std::string(length - stem.size() - extension.size(), 'x') + extension;
}

ymodem::Bytes random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  ymodem::Bytes bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

void write_file(const FuzzFile& file) {
  std::ofstream(file.path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.content.data()), static_cast<std::streamsize>(file.content.size()));
  const timespec times[2] = {{FILE_MTIME, 0}, {FILE_MTIME, 0}};
  if (::chmod(file.path.c_str(), FILE_MODE) != 0 || ::utimensat(AT_FDCWD, file.path.c_str(), times, 0) != 0 ||
      fs::file_size(file.path) != file.content.size()) {
    throw std::runtime_error("Could not make the fuzzed file " + file.path);
  }
}

}  // namespace

FileSet::FileSet() {
  std::string pattern = (fs::temp_directory_path() / "sender_fuzzer_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("Could not make a directory for the fuzzed files");
  _dir = pattern;
  const std::size_t long_name_size = 1500;
  const std::vector<std::pair<std::string, ymodem::Bytes>> files{
      {"empty.bin", {}},
      // One byte that equals the padding: only the header's size tells it apart.
      {"pad.bin", {ymodem::DATA_PAD}},
      {name_filling_short_block(long_name_size), random_bytes(long_name_size, 1)},
      {"remote_app.sfb", random_bytes(3 * 1024 + 7, 2)},
  };
  for (const auto& [name, content] : files) {
    FuzzFile file{(fs::path(_dir) / name).string(), name, content, header_text(name, content.size())};
    write_file(file);
    _files.push_back(std::move(file));
  }
}

FileSet::~FileSet() {
  std::error_code ignored;
  fs::remove_all(_dir, ignored);
}

std::vector<const FuzzFile*> FileSet::batch(std::uint8_t selection) const {
  std::vector<const FuzzFile*> left;
  for (const FuzzFile& file : _files) left.push_back(&file);
  const std::size_t count = selection % (_files.size() + 1);
  unsigned order = selection / (_files.size() + 1);
  std::vector<const FuzzFile*> batch;
  while (!left.empty()) {
    const std::size_t pick = order % left.size();
    order /= static_cast<unsigned>(left.size());
    batch.push_back(left[pick]);
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  batch.resize(count);
  return batch;
}

}  // namespace fuzz

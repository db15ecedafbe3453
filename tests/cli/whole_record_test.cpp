// A file that fills up mid-write: the transfer record and the log keep
// every line whole. A file-size limit stands in for a full disk: the
// system writes up to it, then refuses, as it does on a full file system.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <string>

#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "ymodem_applet/cli/transfer_record.h"
#include "ymodem_applet/engine/log_file.h"

namespace {

namespace fs = std::filesystem;

// While it lives no file of this process grows past `bytes`.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &_before);
    _signal = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    const rlimit limit{bytes, _before.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &_before);
    std::signal(SIGXFSZ, _signal);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit _before{};
  void (*_signal)(int) = nullptr;
};

struct Writer {
  const char* name;
  // Appends `line` to the file at `path` as the program does, throwing when it cannot.
  std::function<void(const fs::path& path, const std::string& line)> append;
};

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.name; }

class WholeLines : public ::testing::TestWithParam<Writer> {};

TEST_P(WholeLines, AShortWriteIsUndoneAndTheNextLineStartsOnItsOwn) {
  const test_support::TemporaryDirectory directory("whole-lines");
  const fs::path file = directory.path() / "lines";
  const std::string first(40, 'a');
  const std::string torn(120, 'b');
  const std::string last(30, 'c');
  GetParam().append(file, first);
  const std::string before = test_support::read_text_file(file);
  {
    const FileSizeLimit full(before.size() + 60);
    EXPECT_ANY_THROW(GetParam().append(file, torn));
  }
  EXPECT_EQ(test_support::read_text_file(file), before) << "the fragment stayed";
  GetParam().append(file, last);
  const std::string after = test_support::read_text_file(file);
  ASSERT_EQ(after.rfind(before, 0), 0u);
  const std::string added = after.substr(before.size());
  EXPECT_EQ(added.back(), '\n');
  EXPECT_EQ(added.find('b'), std::string::npos) << added;
  EXPECT_NE(added.find(last), std::string::npos) << added;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WholeLines,
    ::testing::Values(Writer{"Record", [](const fs::path& path, const std::string& line) { RecordFile(path).append(line); }},
                      Writer{"Log", [](const fs::path& path, const std::string& line) { RotatingLogFile(path).append(line); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

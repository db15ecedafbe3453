// Which files of a directory make up the batch, in which order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temporary_directory.h"
#include "ymodem_applet/firmware_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> batch_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const std::string& pattern : BINS) {
    for (const fs::path& name : matching_names(dir, pattern)) names.push_back(name.string());
  }
  return names;
}

TEST(FirmwareFiles, BatchHoldsBinFilesThenSfbFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;  // a trailing '/' makes a directory
    std::vector<std::string> batch;    // sorted within each pattern for the comparison
  };
  const std::vector<Case> cases{
      {"shipped set: .bin first", {"b.sfb", "stack.bin", "a.sfb"}, {"stack.bin", "a.sfb", "b.sfb"}},
      {"only .sfb files", {"x.sfb", "y.sfb"}, {"x.sfb", "y.sfb"}},
      {"other names, dot files and a bare suffix are left out", {".hidden.bin", ".bin", "notes.txt", "fw.bin.old", "fw.binx"}, {}},
      {"capital extensions are different names here", {"FW.BIN", "IMG.Sfb"}, {}},
      {"subdirectories are not searched, nor taken as files", {"sub/", "sub/inner.bin", "dir.bin/"}, {}},
      {"empty directory", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test_support::TemporaryDirectory temp("firmware-files");
    const fs::path& dir = temp.path();
    for (const std::string& entry : c.entries) {
      if (entry.back() == '/') fs::create_directories(dir / entry);
      else std::ofstream(dir / entry) << "x";
    }
    std::vector<std::string> names = batch_names(dir);
    const auto first_sfb = std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".sfb"); });
    EXPECT_TRUE(std::all_of(first_sfb, names.end(), [](const std::string& n) { return n.ends_with(".sfb"); }));
    std::sort(names.begin(), first_sfb);
    std::sort(first_sfb, names.end());
    EXPECT_EQ(names, c.batch);
  }
  EXPECT_TRUE(batch_names("/nonexistent/firmware").empty());
}

}  // namespace

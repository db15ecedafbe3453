// Which files of a directory make up the batch, in which order, and what
// the one check of a firmware folder makes of entries that are no files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/support/model_fixture.h"
#include "tests/support/temporary_directory.h"
#include "ymodem_applet/engine/firmware_files.h"
#include "ymodem_applet/engine/firmware_set.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Goes through the patterns in the order of BINS, so the matches of one pattern stay together.
// Within a pattern the order is left open, and the test sorts each group before comparing.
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
    std::vector<std::string> left_out_by_case{};  // sorted
  };
  const std::vector<Case> cases{
      {"shipped set: .bin first", {"b.sfb", "stack.bin", "a.sfb"}, {"stack.bin", "a.sfb", "b.sfb"}},
      {"only .sfb files", {"x.sfb", "y.sfb"}, {"x.sfb", "y.sfb"}},
      {"other names, dot files and a bare suffix are left out", {".hidden.bin", ".bin", "notes.txt", "fw.bin.old", "fw.binx"}, {}},
      {"capital extensions are different names here, and told", {"FW.BIN", "IMG.Sfb", ".OLD.BIN", "notes.TXT"}, {},
       {"FW.BIN", "IMG.Sfb"}},
      {"subdirectories are not searched; one named like a firmware file is listed, to be refused",
       {"sub/", "sub/inner.bin", "dir.bin/"}, {"dir.bin"}},
      {"empty directory", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test_support::TemporaryDirectory temp("firmware-files");
    const fs::path& dir = temp.path();
    // Entries are made in the order given, so "sub/" must come before "sub/inner.bin": opening a
    // file for writing does not create its folder.
    for (const std::string& entry : c.entries) {
      if (entry.back() == '/') fs::create_directories(dir / entry);
      else std::ofstream(dir / entry) << "x";
    }
    std::vector<std::string> names = batch_names(dir);
    const auto first_sfb = std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".sfb"); });
    // This must be checked before any sorting: from the first .sfb name on, no .bin name may
    // follow.
    EXPECT_TRUE(std::all_of(first_sfb, names.end(), [](const std::string& n) { return n.ends_with(".sfb"); }));
    // Each group is sorted by itself. Sorting the whole list would put a.sfb before stack.bin and
    // hide the order under test.
    std::sort(names.begin(), first_sfb);
    std::sort(first_sfb, names.end());
    EXPECT_EQ(names, c.batch);
    std::vector<std::string> left_out;
    // Only names that would match in lower case are told: .OLD.BIN is a dot file and notes.TXT has
    // another extension, so neither appears.
    for (const fs::path& name : names_left_out_by_case(dir)) left_out.push_back(name.string());
    std::sort(left_out.begin(), left_out.end());
    EXPECT_EQ(left_out, c.left_out_by_case);
  }
  // A folder that does not exist gives an empty batch, not an exception.
  EXPECT_TRUE(batch_names("/nonexistent/firmware").empty());
}

// A name left out for its letter case is told, where no manifest would
// tell it: the same folder copied to Windows sends it.
TEST(FirmwareFiles, ANameLeftOutForItsLetterCaseIsWarnedOf) {
  const test_support::TemporaryDirectory temp("firmware-case");
  std::ofstream(temp.path() / "stack.bin") << "x";
  std::ofstream(temp.path() / "FW.BIN") << "y";
  test_support::LogCapture logs;
  const FirmwareSet set = check_firmware_folder(temp.path());
  // The left-out name is a warning only; with no manifest to contradict it, the rest of the set
  // can still be sent.
  EXPECT_FALSE(set.problem);
  EXPECT_EQ(set.files, std::vector<fs::path>{temp.path() / "stack.bin"});
  EXPECT_TRUE(logs.contains(
      "WARNING:Model:FW.BIN is left out of the batch: only names ending in .bin or .sfb, in lower case, are sent"));
}

// Frees a reader that an open of `pipe` blocks, `after` a while, so that a
// check that waits on a pipe fails its test instead of hanging it.
class PipeUnblocker {
 public:
  // The thread sleeps until the destructor reports the end or the time is up. In the second case
  // it opens the pipe for writing and closes it again: the blocked open returns, and the reader
  // then finds the end of the data.
  PipeUnblocker(fs::path pipe, std::chrono::seconds after)
      : _thread([this, pipe = std::move(pipe), after] {
          std::unique_lock lock(_mutex);
          if (_done.wait_for(lock, after, [this] { return _finished; })) return;
          // With O_NONBLOCK this open fails at once when nobody reads the pipe. A blocking one
          // could wait for ever, and the destructor's join with it. An empty path, given when
          // there is no pipe, simply fails as well.
          const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }) {}
  ~PipeUnblocker() {
    {
      // Set under the mutex so that the change cannot slip in between the thread's test of the
      // flag and its going to sleep, which would lose the wake-up.
      std::lock_guard lock(_mutex);
      _finished = true;
    }
    _done.notify_all();
    _thread.join();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _done;
  bool _finished = false;
  // Declared last because the thread starts during construction and uses the mutex, condition and
  // flag at once; they must be initialised before it.
  std::thread _thread;
};

struct EntryCase {
  // Also becomes part of the test's name, where googletest accepts only letters, digits and
  // underscores.
  const char* name;
  // Puts the entry into the folder; returns the pipe a blocking open would wait on, if any.
  std::function<fs::path(const fs::path& dir, const fs::path& elsewhere)> make;
  // The exact reason the check must give; empty when the set is to be accepted.
  std::optional<std::string> problem;
};
void PrintTo(const EntryCase& row, std::ostream* out) { *out << row.name; }

class FirmwareFolderEntries : public ::testing::TestWithParam<EntryCase> {};

fs::path make_pipe(const fs::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
  return path;
}

TEST_P(FirmwareFolderEntries, AnythingButARegularFileUnderAFirmwareNameIsRefusedByName) {
  const test_support::TemporaryDirectory dir("firmware-folder");
  const test_support::TemporaryDirectory elsewhere("firmware-elsewhere");
  // One ordinary firmware file is there in each case, so a refusal is due to the added entry and
  // not to an empty folder.
  std::ofstream(dir.path() / "stack.bin") << "firmware";
  const fs::path pipe = GetParam().make(dir.path(), elsewhere.path());
  // Taken before the unblocker starts its 3 s. A check that had to be freed from a pipe has thus
  // taken at least 3 s and fails the limit below.
  const auto started = std::chrono::steady_clock::now();
  FirmwareSet set;
  {
    const PipeUnblocker unblocker(pipe, 3s);
    set = check_firmware_folder(dir.path());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the check waited on a pipe";
  EXPECT_EQ(set.problem ? std::optional(set.problem->reason) : std::nullopt, GetParam().problem);
  EXPECT_FALSE(set.files.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FirmwareFolderEntries,
    ::testing::Values(
        EntryCase{"pipe_named_like_firmware",
                  [](const fs::path& dir, const fs::path&) { return make_pipe(dir / "image.sfb"); },
                  "Could not read image.sfb: it is a named pipe, not a file"},
        EntryCase{"link_to_a_pipe",
                  [](const fs::path& dir, const fs::path& elsewhere) {
                    // The pipe lies outside the folder and only the link bears a firmware name, so
                    // the check has to look at the link's target. The pipe itself is returned for
                    // the unblocker.
                    fs::create_symlink(make_pipe(elsewhere / "pipe"), dir / "image.bin");
                    return elsewhere / "pipe";
                  },
                  "Could not read image.bin: it is a named pipe, not a file"},
        EntryCase{"folder_named_like_firmware",
                  [](const fs::path& dir, const fs::path&) {
                    fs::create_directory(dir / "image.sfb");
                    return fs::path();
                  },
                  "Could not read image.sfb: it is a folder, not a file"},
        EntryCase{"device_named_like_firmware",
                  [](const fs::path& dir, const fs::path&) {
                    // /dev/zero never comes to an end, so a check that read it through would not
                    // return, and no unblocker could free it.
                    fs::create_symlink("/dev/zero", dir / "image.bin");
                    return fs::path();
                  },
                  "Could not read image.bin: it is a device, not a file"},
        EntryCase{"broken_link_named_like_firmware",
                  [](const fs::path& dir, const fs::path& elsewhere) {
                    // The link is listed by its name, but its target is missing, so the reason
                    // carries the system's own error text.
                    fs::create_symlink(elsewhere / "gone", dir / "image.bin");
                    return fs::path();
                  },
                  "Could not read image.bin: No such file or directory"},
        EntryCase{"link_to_a_regular_file_is_sent",
                  [](const fs::path& dir, const fs::path& elsewhere) {
                    // The target has no firmware extension; the link's name in the folder is what
                    // decides.
                    std::ofstream(elsewhere / "image") << "image";
                    fs::create_symlink(elsewhere / "image", dir / "image.sfb");
                    return fs::path();
                  },
                  std::nullopt},
        EntryCase{"pipe_named_like_the_manifest",
                  [](const fs::path& dir, const fs::path&) { return make_pipe(dir / "SHA256SUMS"); },
                  "SHA256SUMS could not be read to check it: it is a named pipe, not a file"},
        EntryCase{"device_named_like_the_manifest",
                  [](const fs::path& dir, const fs::path&) {
                    // The manifest is held to the same rule as the firmware files: its kind must
                    // be known before it is read, or this endless device would keep the check
                    // busy.
                    fs::create_symlink("/dev/zero", dir / "SHA256SUMS");
                    return fs::path();
                  },
                  "SHA256SUMS could not be read to check it: it is a device, not a file"},
        EntryCase{"folder_named_like_the_manifest",
                  [](const fs::path& dir, const fs::path&) {
                    fs::create_directory(dir / "SHA256SUMS");
                    return fs::path();
                  },
                  "SHA256SUMS could not be read to check it: it is a folder, not a file"}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

}  // namespace

// The firmware set's check in the background: start() never waits for it,
// only the last check started is reported, and a failing check is a reason.
#include "ymodem_applet/engine/firmware_check.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tests/support/model_fixture.h"
#include "tests/support/temporary_directory.h"
#include "ymodem/sha256.h"

namespace {

using namespace std::chrono_literals;

// A check that holds on until released, and records what it was asked.
class HeldCheck {
 public:
  // The returned check keeps a pointer to this object, so a HeldCheck must outlive the
  // FirmwareCheck that runs it; the tests declare it first for that reason. The directory comes
  // back as the problem's detail, which lets a test tell whose result it took.
  FirmwareCheck::Check check() {
    return [this](const std::filesystem::path& directory) {
      std::unique_lock lock(_mutex);
      _asked.push_back(directory);
      _changed.notify_all();
      // Waiting gives up the mutex, so release() and asked() can run while the check is held. Once
      // released it stays so, and later checks pass straight through.
      _changed.wait(lock, [&] { return _released; });
      return FirmwareSet{{directory / "a.bin"}, no_files_in(directory), {}};
    };
  }
  void release() {
    std::lock_guard lock(_mutex);
    _released = true;
    _changed.notify_all();
  }
  bool wait_for_asked(std::size_t count) {
    return test_support::wait_until(_mutex, _changed, [&] { return _asked.size() >= count; });
  }
  std::vector<std::filesystem::path> asked() {
    std::lock_guard lock(_mutex);
    return _asked;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  std::vector<std::filesystem::path> _asked;
  bool _released = false;
};

// Counts the ready calls, which come on the worker.
struct Readiness {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex);
      ++calls;
      changed.notify_all();
    };
  }
  // The count is never reset, so a test that uses one Readiness for two checks waits for 1 and
  // then for 2.
  bool wait_for(int count) { return test_support::wait_until(mutex, changed, [&] { return calls >= count; }); }
};

TEST(FirmwareCheck, StartReturnsWhileTheCheckRuns) {
  HeldCheck held;
  Readiness ready;
  FirmwareCheck check(ready.callback(), held.check());
  check.start("/fw");
  ASSERT_TRUE(held.wait_for_asked(1));
  // With the check still held, take_result() must return empty at once instead of waiting for it.
  EXPECT_EQ(check.take_result(), std::nullopt) << "a result before the check ended";
  held.release();
  ASSERT_TRUE(ready.wait_for(1));
  const std::optional<FirmwareSet> set = check.take_result();
  ASSERT_TRUE(set);
  EXPECT_EQ(set.value().problem.value().detail, "/fw");
  // Taking a result removes it, so each one is handed over once.
  EXPECT_EQ(check.take_result(), std::nullopt) << "taken twice";
}

TEST(FirmwareCheck, OnlyTheLastCheckStartedIsReported) {
  HeldCheck held;
  Readiness ready;
  FirmwareCheck check(ready.callback(), held.check());
  check.start("/first");
  ASSERT_TRUE(held.wait_for_asked(1));
  // While "/first" is held, "/third" replaces the waiting "/second", which is therefore never run.
  // The result for "/first" is dropped as out of date when it ends.
  check.start("/second");
  check.start("/third");
  held.release();
  ASSERT_TRUE(ready.wait_for(1));
  ASSERT_TRUE(held.wait_for_asked(2));
  EXPECT_EQ(held.asked(), (std::vector<std::filesystem::path>{"/first", "/third"}));
  EXPECT_EQ(check.take_result().value().problem.value().detail, "/third");
  // A ready call for a dropped check could still come late; the pause gives it time to show up in
  // the count.
  std::this_thread::sleep_for(50ms);
  // The count is written on the worker's thread, so it is read under the same mutex.
  std::lock_guard lock(ready.mutex);
  EXPECT_EQ(ready.calls, 1);
}

TEST(FirmwareCheck, AFailingCheckIsAReasonAndTheRealOneIsLogged) {
  test_support::LogCapture logs;
  Readiness ready;
  {
    // An exception thrown by the check must not escape on the worker's thread, where it would end
    // the process. It becomes a problem whose detail is the exception's text and whose reason puts
    // a sentence in front of it.
    FirmwareCheck failing(ready.callback(),
                          [](const std::filesystem::path&) -> FirmwareSet { throw std::runtime_error("disk gone"); });
    failing.start("/fw");
    ASSERT_TRUE(ready.wait_for(1));
    const TransferFailure problem = failing.take_result().value().problem.value();
    EXPECT_EQ(problem.kind, FailureKind::folder_not_checked);
    EXPECT_EQ(problem.reason, "The firmware folder could not be checked: disk gone");
    EXPECT_EQ(problem.detail, "disk gone");
  }
  test_support::TemporaryDirectory empty{"firmware-check"};
  // Without a second argument the built-in check runs, here on an empty folder.
  FirmwareCheck real(ready.callback());
  real.start(empty.path());
  // The failing check above has already made the first ready call, so this one is the second.
  ASSERT_TRUE(ready.wait_for(2));
  const TransferFailure problem = real.take_result().value().problem.value();
  EXPECT_EQ(problem.kind, FailureKind::no_files);
  EXPECT_EQ(problem.reason, "No valid files found!");
  EXPECT_TRUE(logs.contains("WARNING:Model:The firmware set in " + empty.path().string() +
                            " cannot be sent: No valid files found!"));
}

// The set is what SHA256SUMS lists: a listed name that the batch would not
// send refuses it before a byte, with letter case counting as the
// platform's file names count it. Also run on Windows, where FW.BIN is sent.
TEST(FirmwareSetNames, AListedNameTheBatchWouldNotSendRefusesTheSet) {
  // sha256("abc")
  const std::string abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
#ifdef _WIN32
  // On Windows letter case does not count in file names, so FW.BIN is sent there and the messages
  // do not speak of lower case.
  const std::string letters;
  const std::optional<std::string> upper_case_refusal;
#else
  const std::string letters = " in lower case";
  const std::optional<std::string> upper_case_refusal =
      "FW.BIN is listed in SHA256SUMS but would not be sent, since only names ending in .bin or .sfb in lower case "
      "are: the firmware set is mixed, download it again";
#endif
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows{
      {"image.sfb", std::nullopt},
      {"FW.BIN", upper_case_refusal},
      {"notes.txt", "notes.txt is listed in SHA256SUMS but would not be sent, since only names ending in .bin or .sfb" +
                        letters + " are: the firmware set is mixed, download it again"},
  };
  for (const auto& [listed, refusal] : rows) {
    SCOPED_TRACE(listed);
    const test_support::TemporaryDirectory dir{"firmware-names"};
    for (const std::string& name : {std::string("stack.bin"), listed}) std::ofstream(dir.path() / name) << "abc";
    // Both files hold "abc" and both digests are right, so a refusal can only come from the listed
    // name. Digest and name are parted by two spaces, as sha256sum writes them.
    std::ofstream(dir.path() / "SHA256SUMS") << abc_digest << "  stack.bin\n" << abc_digest << "  " << listed << "\n";
    const FirmwareSet set = check_firmware_folder(dir.path());
    EXPECT_EQ(set.problem ? std::optional(set.problem->reason) : std::nullopt, refusal);
    // A refused set is judged by its reason alone; the contents are compared only for a set that
    // may be sent.
    if (refusal) continue;
    ASSERT_EQ(set.contents.size(), 2u);
    for (const auto& content : set.contents) {
      // The size and digest are those of the three bytes "abc", taken from the files by the check
      // itself.
      EXPECT_EQ(content.size, 3u);
      EXPECT_EQ(ymodem::to_hex(content.sha256), abc_digest);
    }
  }
}

}  // namespace

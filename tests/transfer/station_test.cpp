// The station against scripted receivers on pty pairs, with the port list
// fed through the station's enumeration: remotes plugged in and unplugged
// as the test writes the list, stopped with real signals.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/log_pipe.h"
#include "tests/support/pty_pair.h"
#include "tests/support/receiver_exit.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;

namespace {

// Runs the station harness as a child process and plays the bench around it: remotes are receiver
// processes on pty pairs, and plugging one in means adding its name to the file the harness reads
// as its port list. The fixture holds the firmware, the list, the remotes and the station's
// captured output in one temporary directory. Tests wait for lines in that output, then compare
// the received files, the exit statuses and the final summary. The order of plugging and starting
// matters, because a port listed before the start is left alone unless --all is given.
const std::vector<std::pair<std::string, std::uint64_t>> SMALL_SET{{"stack.bin", 20000}, {"image.sfb", 30000}};
// Goes into line_of as part of a regular expression, so it must stay free of special characters or
// have them escaped.
const std::string INTERRUPTED = "failed: The transfer was interrupted on this computer";

// `text` as a regular expression that matches it alone.
std::string regex_escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// One remote on the bench: a receiver on its own pty pair, reached through
// a name of the test's own, so that a later remote can come back under it.
struct Remote {
  // A symlink to the pty's sender end. The station sees only this name, so a later remote can take
  // it over with another pty behind it.
  std::string port;
  fs::path out;
  fs::path log;
  // Declared before `receiver`, so the process is destroyed first and its pty after it.
  std::unique_ptr<PtyPair> line;
  std::unique_ptr<ChildProcess> receiver;
};

class Station : public ::testing::Test {
 protected:
  Station() {
    fs::create_directories(firmware());
    std::uint64_t seed = 1;
    for (const auto& [name, size] : SMALL_SET) write_random_file(firmware() / name, size, seed++);
  }

  fs::path firmware() const { return dir.path() / "firmwarebins"; }
  fs::path station_out() const { return dir.path() / "station.out"; }

  // A new remote under `name` (a fresh one when empty), not yet plugged in.
  Remote& make_remote(const std::vector<std::string>& receiver_options = {}, std::string name = {}) {
    // The number is never reused, so output directory and log stay apart even when two remotes
    // share a port name.
    const int number = made++;
    // With a directory /tmp/X the first remote gets /tmp/X/X-r0, so the last part of the path
    // alone still tells which test's directory it belongs to.
    if (name.empty()) name = (dir.path() / (dir.path().filename().string() + "-r" + std::to_string(number))).string();
    auto remote = std::make_unique<Remote>();
    remote->port = name;
    remote->out = dir.path() / ("received" + std::to_string(number));
    remote->log = dir.path() / ("receiver" + std::to_string(number) + ".err");
    fs::create_directories(remote->out);
    remote->line = std::make_unique<PtyPair>();
    // Does nothing for a fresh name. For a reused one it clears the old link, without which
    // create_symlink would throw.
    fs::remove(name);
    fs::create_symlink(remote->line->sender_path(), name);
    std::vector<std::string> argv{YMODEM_TEST_RECEIVER, "--port", remote->line->receiver_path().string(), "--out",
                                  remote->out.string(), "--time-limit-s", "60"};
    argv.insert(argv.end(), receiver_options.begin(), receiver_options.end());
    remote->receiver = std::make_unique<ChildProcess>(argv, ChildIo().stderr_to(remote->log));
    // The vector holds pointers, so the returned reference stays valid when later remotes make it
    // grow; tests keep such references.
    remotes.push_back(std::move(remote));
    return *remotes.back();
  }

  // Rewrites the station's port list in one step, as one enumeration sees it.
  void list_ports(const std::vector<std::string>& ports) {
    // The new list is written beside the real one and renamed over it, so a poll reads either the
    // old list or the new one, never half of it. The inner block closes the stream, which flushes
    // it before the rename.
    const fs::path next = dir.path() / "ports.next";
    {
      std::ofstream out(next);
      for (const std::string& port : ports) out << port << '\n';
    }
    fs::rename(next, dir.path() / "ports");
  }
  void plug(const Remote& remote) {
    listed.push_back(remote.port);
    list_ports(listed);
  }
  void unplug(const Remote& remote) {
    // Removes every entry with this name and leaves the other remotes listed.
    std::erase(listed, remote.port);
    list_ports(listed);
  }

  // Unless told otherwise, returns once the station knows the ports there
  // at start, so that any remote plugged in after this counts as new.
  void start_station(std::vector<std::string> options, bool wait_until_watching = true) {
    // Polling every 200 ms sets the scale for the pauses in the tests: a change needs a few
    // hundred milliseconds to be noticed for certain. Options of the test come last.
    std::vector<std::string> argv{STATION_HARNESS, "--fdir", firmware().string(), "--ports-file",
                                  (dir.path() / "ports").string(), "--poll-ms", "200"};
    argv.insert(argv.end(), options.begin(), options.end());
    station = std::make_unique<ChildProcess>(argv, ChildIo().stdout_to(station_out()).stderr_to(dir.path() / "station.err"));
    // A station that is expected to end at once is started with false, as it may never print this
    // line.
    if (wait_until_watching) {
      ASSERT_TRUE(wait_for_lines(" station: ")) << all_output();
    }
  }

  std::vector<std::string> lines() const { return read_lines(station_out()); }
  std::string all_output() const {
    return read_text_file(station_out()) + "\n--- standard error:\n" + read_text_file(dir.path() / "station.err");
  }

  // How many lines of the station match `pattern`, waiting until there are `times`.
  bool wait_for_lines(const std::string& pattern, std::size_t times = 1, std::chrono::milliseconds limit = 30s) {
    const std::regex wanted(pattern);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // More matches than asked for also pass, so tests that need an exact number call count_lines
      // afterwards.
      if (count_lines(pattern) >= times) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::size_t count_lines(const std::string& pattern) const {
    // The pattern may match anywhere in a line; callers add ^ and $ where the whole line counts.
    // The output file is read afresh on each call.
    const std::regex wanted(pattern);
    const auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& line) { return std::regex_search(line, wanted); }));
  }

  // Returns the station's exit status, or nothing if it still runs after 20 s, which then fails
  // the comparison with the expected status.
  std::optional<int> stop_station(int signals = 1) {
    for (int i = 0; i < signals; ++i) {
      ::kill(station->pid(), SIGINT);
      // A second SIGINT sent while the first is still pending would merge with it; the pause lets
      // them arrive as two.
      std::this_thread::sleep_for(30ms);
    }
    return station->wait_for(20s);
  }

  void expect_updated(const Remote& remote) {
    // The wait comes first because the files are complete only once the receiver has ended its
    // batch.
    EXPECT_EQ(remote.receiver->wait_for(30s), receiver_exit::batch_complete) << read_text_file(remote.log);
    for (const auto& [name, size] : SMALL_SET) EXPECT_EQ(compare_files(firmware() / name, remote.out / name), "") << name;
  }

  static std::string line_of(const std::string& port, const std::string& what) {
    return "^\\d\\d:\\d\\d:\\d\\d " + regex_escaped(port) + " " +
           what;
  }

  TemporaryDirectory dir{"station"};
  std::vector<std::unique_ptr<Remote>> remotes;
  // The names now in the port file, in the order plugged; plug and unplug change this and write it
  // out whole.
  std::vector<std::string> listed;
  std::unique_ptr<ChildProcess> station;
  int made = 0;
};

struct ArrivalRow {
  const char* name;
  int remotes;
  std::chrono::milliseconds gap;  // between two plugs
};
// GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes.
void PrintTo(const ArrivalRow& row, std::ostream* out) { *out << row.name; }

class StationArrivals : public Station, public ::testing::WithParamInterface<ArrivalRow> {};

TEST_P(StationArrivals, EveryRemoteIsUpdatedOnceWithItsLines) {
  const ArrivalRow& row = GetParam();
  // Started while the list is still missing, which reads as empty, so every remote plugged in
  // later counts as new.
  start_station({"--delay-ms", "300"});
  // All receivers exist before the first plug, so the time to start them does not stretch the gap
  // between plugs.
  for (int i = 0; i < row.remotes; ++i) make_remote();
  for (const auto& remote : remotes) {
    plug(*remote);
    std::this_thread::sleep_for(row.gap);
  }
  // For three remotes this is ^updated 3, failed 0$. Reaching that total means that the last
  // transfer has ended.
  const std::string count = "^updated " + std::to_string(row.remotes) + ", failed 0$";
  ASSERT_TRUE(wait_for_lines(count)) << all_output();
  for (const auto& remote : remotes) {
    expect_updated(*remote);
    EXPECT_EQ(count_lines(line_of(remote->port, "started$")), 1u) << all_output();
    EXPECT_EQ(count_lines(line_of(remote->port, R"(done in \d+\.\d s$)")), 1u) << all_output();
  }
  if (row.gap == 0ms) {
    // Plugged in together, they run together: every start comes before the first end.
    const auto all = lines();
    // With four remotes, all four started lines must stand before the first done line; a station
    // working one by one would show only one there.
    const auto first_done = std::find_if(all.begin(), all.end(), [](const std::string& l) { return l.find(" done in ") != std::string::npos; });
    EXPECT_EQ(std::count_if(all.begin(), first_done, [](const std::string& l) { return l.ends_with(" started"); }),
              row.remotes)
        << all_output();
  }
  EXPECT_EQ(stop_station(), 0) << all_output();
  EXPECT_TRUE(std::regex_search(lines().back(), std::regex("stopped: updated " + std::to_string(row.remotes) + ", failed 0$")))
      << all_output();
}

INSTANTIATE_TEST_SUITE_P(Rows, StationArrivals,
                         ::testing::Values(ArrivalRow{"one_after_another", 3, 1200ms}, ArrivalRow{"all_at_once", 4, 0ms}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Station, RemoteUnpluggedMidTransferFailsAndTheOthersGoOn) {
  start_station({"--delay-ms", "300"});
  // The baud option slows the lines down, so the other two transfers are still under way when this
  // one vanishes. It is the first in `remotes`, which is why the loop below starts at 1.
  Remote& lost = make_remote({"--line-baud", "115200", "--vanish-at-block", "20"});
  make_remote({"--line-baud", "115200"});
  make_remote({"--line-baud", "115200"});
  for (const auto& remote : remotes) plug(*remote);
  // The receiver must be gone before the list drops its port, so the transfer is lost on the line
  // first and in the list after.
  EXPECT_EQ(lost.receiver->wait_for(30s), receiver_exit::scripted_vanish) << read_text_file(lost.log);
  unplug(lost);  // as the system's list loses a port that is gone
  ASSERT_TRUE(wait_for_lines("^updated 2, failed 1$")) << all_output();
  EXPECT_EQ(count_lines(line_of(lost.port, "failed: .+")), 1u) << all_output();
  for (std::size_t i = 1; i < remotes.size(); ++i) expect_updated(*remotes[i]);
  // One failed remote is enough to make the exit status 1, although the other two were updated.
  EXPECT_EQ(stop_station(), 1) << all_output();
  EXPECT_TRUE(lines().back().ends_with("stopped: updated 2, failed 1")) << all_output();
}

// The same name is one cable used again: each arrival is a new remote, and
// a port that was there at start is left alone until it comes back.
TEST_F(Station, PortThereAtStartIsLeftAloneUntilItComesBackAsANewRemoteEachTime) {
  const Remote& first = make_remote();
  const std::string port = first.port;
  // Plugged before the start, which is what makes it a port that was there at start.
  plug(first);
  start_station({"--delay-ms", "300"});
  ASSERT_TRUE(wait_for_lines("left alone \\(there at start\\): .*" + port.substr(port.rfind('/') + 1))) << all_output();
  // Long enough for the 300 ms delay and several polls, so a transfer started by mistake would
  // show.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(count_lines("started$"), 0u) << all_output();
  EXPECT_FALSE(first.receiver->wait_for(0ms)) << "the receiver waits untouched";
  for (int round = 1; round <= 2; ++round) {
    // In round 1 this is the untouched first remote, in round 2 the one updated in round 1.
    unplug(*remotes.back());
    std::this_thread::sleep_for(600ms);  // three polls see it gone
    // Passing the old name points the link at a new pty with a new receiver, and the station sees
    // the same port come back.
    plug(make_remote({}, port));
    ASSERT_TRUE(wait_for_lines("^updated " + std::to_string(round) + ", failed 0$")) << all_output();
    expect_updated(*remotes.back());
  }
  // Two rounds give two starts; the time the port was there at start adds none.
  EXPECT_EQ(count_lines(line_of(port, "started$")), 2u) << all_output();
  EXPECT_EQ(stop_station(), 0) << all_output();
}

TEST_F(Station, StationAllUpdatesThePortsThereAtStart) {
  plug(make_remote());
  plug(make_remote());
  start_station({"--all", "--delay-ms", "300"});
  ASSERT_TRUE(wait_for_lines("^updated 2, failed 0$")) << all_output();
  for (const auto& remote : remotes) expect_updated(*remote);
  EXPECT_EQ(count_lines("left alone"), 0u) << all_output();
  EXPECT_EQ(stop_station(), 0) << all_output();
}

// `damage` spoils the firmware directory before the station starts, and `reason` is the whole of
// its expected standard output.
struct RefusedSetRow {
  const char* name;
  std::function<void(const fs::path& firmware)> damage;
  const char* reason;
};
void PrintTo(const RefusedSetRow& row, std::ostream* out) { *out << row.name; }

class StationRefusedSet : public Station, public ::testing::WithParamInterface<RefusedSetRow> {};

TEST_P(StationRefusedSet, EndsBeforeAnyPortIsTouched) {
  GetParam().damage(firmware());
  const Remote& remote = make_remote();
  plug(remote);
  // With --all and no delay, a station that went past the firmware check would go for the listed
  // port at once.
  start_station({"--all", "--delay-ms", "0"}, false);
  EXPECT_EQ(station->wait_for(10s), 1) << all_output();
  EXPECT_EQ(lines(), std::vector<std::string>{GetParam().reason}) << all_output();
  // An empty result means the receiver is still running: neither a transfer nor a cancel has
  // reached it.
  EXPECT_FALSE(remote.receiver->wait_for(1500ms)) << "the receiver still waits for its first header";
  EXPECT_TRUE(fs::is_empty(remote.out));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StationRefusedSet,
    ::testing::Values(
        RefusedSetRow{"checksum_mismatch",
                      [](const fs::path& firmware) {
                        // The temporary stream closes at the end of the statement, so the file is
                        // complete before the station reads it. Each sum has the 64 digits of a
                        // SHA-256, so the lines are well formed and only the values are wrong.
                        std::ofstream(firmware / "SHA256SUMS") << std::string(64, '0') << "  stack.bin\n"
                                                               << std::string(64, '0') << "  image.sfb\n";
                      },
                      "stack.bin does not match its checksum: the firmware set is damaged, download it again"},
        RefusedSetRow{"no_firmware_files",
                      [](const fs::path& firmware) {
                        for (const auto& [name, size] : SMALL_SET) fs::remove(firmware / name);
                      },
                      "No valid files found!"}),
    [](const auto& info) { return std::string(info.param.name); });

struct StopRow {
  const char* name;
  int signals;
  int status;
};
void PrintTo(const StopRow& row, std::ostream* out) { *out << row.name; }

class StationStop : public Station, public ::testing::WithParamInterface<StopRow> {};

// Ctrl+C stops the watch; each running transfer cancels its receiver, a
// remote still in its delay is never touched, and the summary comes last.
TEST_P(StationStop, RunningTransfersCancelTheirReceivers) {
  // The set is 50000 bytes; at 10 bits a byte and 38400 baud that takes about 13 s. The signal
  // comes some 2.1 s after the starts, well inside that. The fourth remote has then waited 0.6 s
  // of its 2 s delay.
  start_station({"--delay-ms", "2000"});
  // At this pace each transfer would take some 13 s.
  for (int i = 0; i < 3; ++i) plug(make_remote({"--line-baud", "38400"}));
  ASSERT_TRUE(wait_for_lines("started$", 3)) << all_output();
  std::this_thread::sleep_for(1500ms);  // data is flowing on every line
  const Remote& waiting = make_remote();
  plug(waiting);
  std::this_thread::sleep_for(600ms);  // seen, but 2 s from its start
  EXPECT_EQ(stop_station(GetParam().signals), GetParam().status) << all_output();
  // The first three remotes were running. The fourth is checked apart, because it must have
  // received nothing, not even a cancel.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(remotes[i]->receiver->wait_for(10s), receiver_exit::sender_cancelled) << read_text_file(remotes[i]->log);
    EXPECT_EQ(count_lines(line_of(remotes[i]->port, INTERRUPTED)), 1u) << all_output();
  }
  EXPECT_FALSE(waiting.receiver->wait_for(0ms));
  EXPECT_TRUE(fs::is_empty(waiting.out));
  ASSERT_FALSE(lines().empty());
  // The remote in its delay is counted as not started instead of failed, so the numbers add up to
  // the four plugged in.
  EXPECT_TRUE(lines().back().ends_with("stopped: updated 0, failed 3, not started 1")) << all_output();
}

// The second row expects 130, the shell's usual status for a process ended by SIGINT (128 + 2).
// Both rows still expect the cancelled receivers and the summary line.
INSTANTIATE_TEST_SUITE_P(Rows, StationStop,
                         ::testing::Values(StopRow{"one_ctrl_c", 1, 1}, StopRow{"second_ctrl_c_ends_at_once", 2, 128 + SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe full to its last byte where the log file belongs: the station
// goes on updating remotes from its threads, and Ctrl+C still ends it.
TEST_F(Station, FullPipeAtTheLogPathStopsNoTransfer) {
  const ScopedDataHome home(dir.path() / "data");
  const LogPipe pipe(home.log_file(), LogPipe::Kind::full);
  start_station({"--delay-ms", "300"});
  for (int i = 0; i < 2; ++i) plug(make_remote());
  ASSERT_TRUE(wait_for_lines("^updated 2, failed 0$")) << all_output();
  for (const auto& remote : remotes) expect_updated(*remote);
  EXPECT_EQ(stop_station(), 0) << all_output();
  const std::vector<std::string> errors = read_lines(dir.path() / "station.err");
  EXPECT_EQ(std::count(errors.begin(), errors.end(),
                       "Cannot write the log file " + home.log_file().string() +
                           ": updater.log: it is a named pipe, not a file; logging to standard error only"),
            1)
      << all_output();
}

// The log file that the bench sends along says why a remote failed.
TEST_F(Station, FailedRemotesReasonIsInTheLogFile) {
  const ScopedDataHome home(dir.path() / "data");
  start_station({"--delay-ms", "300"});
  const Remote& remote = make_remote({"--cancel-at-block", "5"});
  plug(remote);
  ASSERT_TRUE(wait_for_lines("^updated 0, failed 1$")) << all_output();
  stop_station();
  const std::regex record(":Station:" + regex_escaped(remote.port) + " failed after .+: The receiver cancelled the transfer");
  const std::vector<std::string> logged = read_lines(home.log_file());
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [&](const std::string& l) { return std::regex_search(l, record); }),
            1)
      << read_text_file(home.log_file());
}

}  // namespace

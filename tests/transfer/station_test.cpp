// The station against scripted receivers on pty pairs, with the port list
// fed through the station's enumeration: remotes plugged in and unplugged
// as the test writes the list, stopped with real signals.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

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
#include "ymodem/sha256.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;

namespace {

const std::vector<std::pair<std::string, std::uint64_t>> SMALL_SET{{"stack.bin", 20000}, {"image.sfb", 30000}};

// `text` as a regular expression that matches it alone.
std::string regex_escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// One remote on the bench: a receiver on its own pty pair, reached through
// a name of the test's own, so that a later remote can come back under it.
struct Remote {
  std::string port;
  std::string usb;  // what the enumeration tells beside the name: "\tSERIAL\tVID:PID"
  fs::path out;
  fs::path log;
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
    const int number = made++;
    if (name.empty()) name = (dir.path() / (dir.path().filename().string() + "-r" + std::to_string(number))).string();
    auto remote = std::make_unique<Remote>();
    remote->port = name;
    remote->out = dir.path() / ("received" + std::to_string(number));
    remote->log = dir.path() / ("receiver" + std::to_string(number) + ".err");
    fs::create_directories(remote->out);
    remote->line = std::make_unique<PtyPair>();
    fs::remove(name);
    fs::create_symlink(remote->line->sender_path(), name);
    std::vector<std::string> argv{YMODEM_TEST_RECEIVER, "--port", remote->line->receiver_path().string(), "--out",
                                  remote->out.string(), "--time-limit-s", "60"};
    argv.insert(argv.end(), receiver_options.begin(), receiver_options.end());
    remote->receiver = std::make_unique<ChildProcess>(argv, ChildIo().stderr_to(remote->log));
    remotes.push_back(std::move(remote));
    return *remotes.back();
  }

  // Rewrites the station's port list in one step, as one enumeration sees it.
  void list_ports(const std::vector<std::string>& ports) {
    const fs::path next = dir.path() / "ports.next";
    {
      std::ofstream out(next);
      for (const std::string& port : ports) out << port << '\n';
    }
    fs::rename(next, dir.path() / "ports");
  }
  void plug(const Remote& remote) {
    listed.push_back(remote.port + remote.usb);
    list_ports(listed);
  }
  void unplug(const Remote& remote) {
    std::erase(listed, remote.port + remote.usb);
    list_ports(listed);
  }

  // Unless told otherwise, returns once the station knows the ports there
  // at start, so that any remote plugged in after this counts as new.
  void start_station(std::vector<std::string> options, bool wait_until_watching = true) {
    std::vector<std::string> argv{STATION_HARNESS, "--fdir", firmware().string(), "--ports-file",
                                  (dir.path() / "ports").string(), "--poll-ms", "200"};
    argv.insert(argv.end(), options.begin(), options.end());
    station = std::make_unique<ChildProcess>(argv, ChildIo().stdout_to(station_out()).stderr_to(dir.path() / "station.err"));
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
      if (count_lines(pattern) >= times) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::size_t count_lines(const std::string& pattern) const {
    const std::regex wanted(pattern);
    const auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& line) { return std::regex_search(line, wanted); }));
  }

  std::optional<int> stop_station() {
    ::kill(station->pid(), SIGINT);
    return station->wait_for(20s);
  }

  void expect_updated(const Remote& remote) {
    EXPECT_EQ(remote.receiver->wait_for(30s), receiver_exit::batch_complete) << read_text_file(remote.log);
    for (const auto& [name, size] : SMALL_SET) EXPECT_EQ(compare_files(firmware() / name, remote.out / name), "") << name;
  }

  static std::string line_of(const std::string& port, const std::string& what) {
    return "^\\d\\d:\\d\\d:\\d\\d " + regex_escaped(port) + " " +
           what;
  }

  TemporaryDirectory dir{"station"};
  std::vector<std::unique_ptr<Remote>> remotes;
  std::vector<std::string> listed;
  std::unique_ptr<ChildProcess> station;
  int made = 0;
};

struct ArrivalRow {
  const char* name;
  int remotes;
  std::chrono::milliseconds gap;  // between two plugs
};
void PrintTo(const ArrivalRow& row, std::ostream* out) { *out << row.name; }

class StationArrivals : public Station, public ::testing::WithParamInterface<ArrivalRow> {};

TEST_P(StationArrivals, EveryRemoteIsUpdatedOnceWithItsLines) {
  const ArrivalRow& row = GetParam();
  start_station({"--delay-ms", "300"});
  for (int i = 0; i < row.remotes; ++i) make_remote();
  for (const auto& remote : remotes) {
    plug(*remote);
    std::this_thread::sleep_for(row.gap);
  }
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
  Remote& lost = make_remote({"--line-baud", "115200", "--vanish-at-block", "20"});
  make_remote({"--line-baud", "115200"});
  make_remote({"--line-baud", "115200"});
  for (const auto& remote : remotes) plug(*remote);
  EXPECT_EQ(lost.receiver->wait_for(30s), receiver_exit::scripted_vanish) << read_text_file(lost.log);
  unplug(lost);  // as the system's list loses a port that is gone
  ASSERT_TRUE(wait_for_lines("^updated 2, failed 1$")) << all_output();
  EXPECT_EQ(count_lines(line_of(lost.port, "failed: .+")), 1u) << all_output();
  for (std::size_t i = 1; i < remotes.size(); ++i) expect_updated(*remotes[i]);
  EXPECT_EQ(stop_station(), 1) << all_output();
  EXPECT_TRUE(lines().back().ends_with("stopped: updated 2, failed 1")) << all_output();
}

// The same name is one cable used again: each arrival is a new remote, and
// a port that was there at start is left alone until it comes back.
TEST_F(Station, PortThereAtStartIsLeftAloneUntilItComesBackAsANewRemoteEachTime) {
  const Remote& first = make_remote();
  const std::string port = first.port;
  plug(first);
  start_station({"--delay-ms", "300"});
  ASSERT_TRUE(wait_for_lines("left alone \\(there at start\\): .*" + port.substr(port.rfind('/') + 1))) << all_output();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(count_lines("started$"), 0u) << all_output();
  EXPECT_FALSE(first.receiver->wait_for(0ms)) << "the receiver waits untouched";
  for (int round = 1; round <= 2; ++round) {
    unplug(*remotes.back());
    std::this_thread::sleep_for(600ms);  // three polls see it gone
    plug(make_remote({}, port));
    ASSERT_TRUE(wait_for_lines("^updated " + std::to_string(round) + ", failed 0$")) << all_output();
    expect_updated(*remotes.back());
  }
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

// Each remote is named by its port and USB serial number; with --match,
// another USB serial device on the bench, or a port that is no USB device,
// is never sent firmware, and is said to be left alone once.
TEST_F(Station, RemotesAreNamedBySerialNumberAndOnlyTheMatchedIdentityIsUpdated) {
  start_station({"--match", "0483:5740", "--delay-ms", "300"});
  ASSERT_EQ(count_lines(" station: .* \\(only USB 0483:5740\\); "), 1u) << all_output();
  Remote& first = make_remote();
  first.usb = "\tORV0001\t0483:5740\tSTM32 Virtual ComPort";
  Remote& second = make_remote();
  second.usb = "\tORV0002\t0483:5740";
  Remote& other = make_remote();
  other.usb = "\tA1\t10c4:ea60";
  Remote& plain = make_remote();
  for (const auto& remote : remotes) plug(*remote);
  ASSERT_TRUE(wait_for_lines("^updated 2, failed 0$")) << all_output();
  expect_updated(first);
  expect_updated(second);
  EXPECT_EQ(count_lines(line_of(first.port, R"(\(serial ORV0001\) started$)")), 1u) << all_output();
  EXPECT_EQ(count_lines(line_of(second.port, R"(\(serial ORV0002\) done in \d+\.\d s$)")), 1u) << all_output();
  // Plugged in again: still said only once.
  unplug(other);
  std::this_thread::sleep_for(600ms);
  plug(other);
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(count_lines(line_of(other.port, R"(\(serial A1\) left alone: USB 10c4:ea60, not USB 0483:5740$)")), 1u)
      << all_output();
  EXPECT_EQ(count_lines(line_of(plain.port, "left alone: not a USB device, not USB 0483:5740$")), 1u) << all_output();
  for (const Remote* untouched : {&other, &plain}) {
    EXPECT_FALSE(untouched->receiver->wait_for(0ms));
    EXPECT_TRUE(fs::is_empty(untouched->out));
  }
  EXPECT_EQ(stop_station(), 0) << all_output();
}

// The firmware set as a record line gives it: each file's name, size and digest.
std::string firmware_in_record(const fs::path& firmware) {
  std::string text;
  for (const auto& [name, size] : SMALL_SET) {
    const std::string bytes = read_text_file(firmware / name);
    ymodem::Sha256 hash;
    hash.add(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    text += std::string(text.empty() ? "" : ",") + R"({"name":")" + name + R"(","sha256":")" +
            ymodem::to_hex(hash.finish()) + R"(","size":)" + std::to_string(size) + "}";
  }
  return R"("firmware":[)" + text + "]";
}

// Two stations share one record: each remote's line is there whole, with
// its USB identity, the set sent, and for a failure its reason and kind.
TEST_F(Station, RecordHasOneWholeLinePerRemoteFromEveryStationSharingIt) {
  const fs::path record = dir.path() / "bench.jsonl";
  start_station({"--delay-ms", "300", "--record", record.string()});
  ChildProcess second({STATION_HARNESS, "--fdir", firmware().string(), "--ports-file", (dir.path() / "ports2").string(),
                       "--poll-ms", "200", "--delay-ms", "300", "--record", record.string()},
                      ChildIo().stdout_to(dir.path() / "second.out").stderr_to(dir.path() / "second.err"));
  std::this_thread::sleep_for(500ms);  // the second station knows its ports too
  Remote& good = make_remote();
  good.usb = "\tORV0001\t0483:5740\tSTM32 Virtual ComPort";
  Remote& cancelling = make_remote({"--cancel-at-block", "3"});
  plug(good);
  plug(cancelling);
  Remote& other = make_remote();
  std::ofstream(dir.path() / "ports2") << other.port << "\tORV0003\t0483:5740\n";
  ASSERT_TRUE(wait_for_lines("^updated 1, failed 1$")) << all_output();
  EXPECT_EQ(other.receiver->wait_for(30s), receiver_exit::batch_complete) << read_text_file(other.log);
  std::this_thread::sleep_for(500ms);
  ::kill(second.pid(), SIGINT);
  EXPECT_EQ(second.wait_for(20s), 0) << read_text_file(dir.path() / "second.err");
  EXPECT_EQ(stop_station(), 1) << all_output();

  const std::vector<std::string> records = read_lines(record);
  ASSERT_EQ(records.size(), 3u) << read_text_file(record);
  const std::string firmware = firmware_in_record(this->firmware());
  const auto line_for = [&](const Remote& remote) {
    const auto found = std::find_if(records.begin(), records.end(), [&](const std::string& line) {
      return line.find(R"("port":")" + remote.port + "\"") != std::string::npos;
    });
    return found == records.end() ? std::string() : *found;
  };
  const std::string time = R"re("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)")re";
  const std::string duration = R"("duration_s":\d+(\.\d)?)";
  for (const Remote* updated : {&good, &other}) {
    const std::string line = line_for(*updated);
    EXPECT_TRUE(std::regex_search(line, std::regex(time))) << line;
    EXPECT_TRUE(std::regex_search(line, std::regex(duration))) << line;
    EXPECT_NE(line.find(firmware), std::string::npos) << line;
    EXPECT_NE(line.find(R"("outcome":"updated")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("vendor":"0483")"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("product":"5740")"), std::string::npos) << line;
    EXPECT_EQ(line.find(R"("reason")"), std::string::npos) << line;
  }
  EXPECT_NE(line_for(good).find(R"("serial":"ORV0001")"), std::string::npos) << line_for(good);
  EXPECT_NE(line_for(other).find(R"("serial":"ORV0003")"), std::string::npos) << line_for(other);
  const std::string failed = line_for(cancelling);
  EXPECT_NE(failed.find(R"("outcome":"failed")"), std::string::npos) << failed;
  EXPECT_NE(failed.find(R"("kind":"receiver_cancelled")"), std::string::npos) << failed;
  EXPECT_NE(failed.find(R"("reason":")"), std::string::npos) << failed;
  EXPECT_EQ(failed.find(R"("serial")"), std::string::npos) << "a pty has no serial number: " << failed;
}

// A bench that keeps a record never runs without it: a record that cannot
// be written ends the station before any port is touched.
TEST_F(Station, RecordThatCannotBeWrittenEndsTheStationAtStart) {
  const fs::path folder = dir.path() / "a-folder";
  fs::create_directories(folder);
  const fs::path pipe = dir.path() / "a-pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const Remote& remote = make_remote();
  plug(remote);
  for (const auto& [path, why] : {std::pair{folder, "it is not a regular file"}, std::pair{pipe, "it is not a regular file"},
                                  std::pair{dir.path() / "missing" / "bench.jsonl", "No such file or directory"}}) {
    start_station({"--all", "--delay-ms", "0", "--record", path.string()}, false);
    EXPECT_EQ(station->wait_for(10s), 1) << all_output();
    EXPECT_EQ(lines(), std::vector<std::string>{"The record file " + path.string() + " cannot be written: " + why})
        << all_output();
  }
  EXPECT_FALSE(remote.receiver->wait_for(1000ms)) << "the receiver still waits for its first header";
  EXPECT_TRUE(fs::is_empty(remote.out));
}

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
  start_station({"--all", "--delay-ms", "0"}, false);
  EXPECT_EQ(station->wait_for(10s), 1) << all_output();
  EXPECT_EQ(lines(), std::vector<std::string>{GetParam().reason}) << all_output();
  EXPECT_FALSE(remote.receiver->wait_for(1500ms)) << "the receiver still waits for its first header";
  EXPECT_TRUE(fs::is_empty(remote.out));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StationRefusedSet,
    ::testing::Values(
        RefusedSetRow{"checksum_mismatch",
                      [](const fs::path& firmware) {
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
  int signal_number;
  int signals;
  int status;
  int receiver_status;
  const char* summary;
};
void PrintTo(const StopRow& row, std::ostream* out) { *out << row.name; }

class StationStop : public Station, public ::testing::WithParamInterface<StopRow> {};

// The first stop ends the watch and lets the running transfers finish; a
// remote still in its delay is never touched and counts as not started.
// The second stop cancels the running transfers; the third ends at once.
TEST_P(StationStop, FirstStopLetsRunningTransfersFinishTheSecondCancelsThem) {
  const StopRow& row = GetParam();
  start_station({"--delay-ms", "2000"});
  // At this pace each transfer takes some 4 s.
  for (int i = 0; i < 3; ++i) plug(make_remote({"--line-baud", "115200"}));
  ASSERT_TRUE(wait_for_lines("started$", 3)) << all_output();
  std::this_thread::sleep_for(1000ms);  // data is flowing on every line
  const Remote& waiting = make_remote();
  plug(waiting);
  std::this_thread::sleep_for(600ms);  // seen, but 2 s from its start
  for (int i = 0; i < row.signals; ++i) {
    ::kill(station->pid(), row.signal_number);
    std::this_thread::sleep_for(30ms);
  }
  EXPECT_EQ(station->wait_for(20s), row.status) << all_output();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(remotes[i]->receiver->wait_for(10s), row.receiver_status) << read_text_file(remotes[i]->log);
    const bool cancelled = row.receiver_status == receiver_exit::sender_cancelled;
    EXPECT_EQ(count_lines(line_of(remotes[i]->port, "failed: The transfer was interrupted on this computer")),
              cancelled ? 1u : 0u)
        << all_output();
  }
  EXPECT_FALSE(waiting.receiver->wait_for(0ms));
  EXPECT_TRUE(fs::is_empty(waiting.out));
  EXPECT_EQ(count_lines(" stopping: 3 still running and left to finish; a second Ctrl\\+C cancels them$"), 1u)
      << all_output();
  ASSERT_FALSE(lines().empty());
  EXPECT_TRUE(lines().back().ends_with(row.summary)) << all_output();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StationStop,
    ::testing::Values(StopRow{"one_ctrl_c", SIGINT, 1, 1, receiver_exit::batch_complete,
                              "stopped: updated 3, failed 0, not started 1"},
                      StopRow{"one_hang_up", SIGHUP, 1, 1, receiver_exit::batch_complete,
                              "stopped: updated 3, failed 0, not started 1"},
                      StopRow{"second_ctrl_c_cancels", SIGINT, 2, 1, receiver_exit::sender_cancelled,
                              "stopped: updated 0, failed 3, not started 1"},
                      StopRow{"third_ctrl_c_ends_at_once", SIGINT, 3, 128 + SIGINT, receiver_exit::sender_cancelled,
                              "stopped: updated 0, failed 3, not started 1"}),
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

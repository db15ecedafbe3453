// The command-line tool as a person sees it: standard output and standard
// error on one terminal of 100 columns, as in a terminal window or tmux.
// What the screen shows is rebuilt from the bytes the tool wrote.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <regex>

#include "tests/support/child_process.h"
#include "tests/support/posix_error.h"
#include "tests/support/pty_pair.h"
#include "tests/support/receiver_exit.h"
#include "tests/support/shipped_set.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"
#include "tests/support/unique_fd.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;

namespace {

constexpr int COLUMNS = 100;

// A terminal as far as the tool uses one: characters overwrite what is
// under the cursor, \r goes back to the line's start, \n ends the line,
// ESC [ K erases to the line's end, and a character past the last column
// wraps onto a new line. It keeps every text a line held just before that
// text was cleared, returned over or ended: all that a person could read.
class ScreenRecord {
 public:
  void feed(std::string_view bytes) {
    for (const char c : bytes) feed(c);
  }
  const std::vector<std::string>& shown() const { return _shown; }
  const std::vector<std::string>& other_sequences() const { return _other_sequences; }
  int wraps() const { return _wraps; }

 private:
  void feed(char c) {
    if (!_sequence.empty()) return continue_sequence(c);
    switch (c) {
      case '\x1b': _sequence = c; return;
      case '\r': keep(); _column = 0; return;
      case '\n': keep(); _line.clear(); return;
      default: break;
    }
    if (_column >= COLUMNS) {
      ++_wraps;
      keep();
      _line.clear();
      _column = 0;
    }
    if (_line.size() <= _column) _line.resize(_column + 1, ' ');
    _line[_column++] = c;
  }
  void continue_sequence(char c) {
    _sequence += c;
    if (_sequence.size() < 3 || c < 0x40 || c > 0x7E) return;
    if (_sequence == "\x1b[K") {
      keep();
      _line.resize(std::min(_line.size(), _column));
    } else {
      _other_sequences.push_back(_sequence);
    }
    _sequence.clear();
  }
  void keep() {
    if (!_line.empty() && (_shown.empty() || _shown.back() != _line)) _shown.push_back(_line);
  }

  std::string _line;
  std::size_t _column = 0;
  std::string _sequence;
  std::vector<std::string> _shown;
  std::vector<std::string> _other_sequences;
  int _wraps = 0;
};

// A pseudo-terminal of COLUMNS columns whose far end the test reads.
class Terminal {
 public:
  Terminal() : _master(std::make_unique<UniqueFd>(::posix_openpt(O_RDWR | O_NOCTTY))) {
    if (master() < 0 || ::grantpt(master()) != 0 || ::unlockpt(master()) != 0) {
      throw_errno("Opening a pseudo-terminal");
    }
    const winsize size{30, COLUMNS, 0, 0};
    if (::ioctl(master(), TIOCSWINSZ, &size) != 0) throw_errno("Setting the terminal's size");
    _path = ::ptsname(master());
  }
  const fs::path& path() const { return _path; }

  // Reads what the program writes until `wanted` shows up in it or `limit`
  // passes; returns everything read.
  std::string read_until(const std::string& wanted, std::chrono::seconds limit) {
    std::string text;
    std::array<char, 4096> buffer{};
    const auto end = std::chrono::steady_clock::now() + limit;
    while (text.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd ready{master(), POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0 || !(ready.revents & POLLIN)) continue;
      const ssize_t got = ::read(master(), buffer.data(), buffer.size());
      if (got > 0) text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return text;
  }

  // The terminal window is closed: its program's writes fail from now on.
  void close() { _master.reset(); }

  // Reads what the program writes until it has ended and said everything.
  std::string read_until_end(ChildProcess& program, std::chrono::seconds limit) {
    std::string text;
    std::array<char, 4096> buffer{};
    const auto end = std::chrono::steady_clock::now() + limit;
    bool ended = false;
    while (std::chrono::steady_clock::now() < end) {
      pollfd ready{master(), POLLIN, 0};
      if (::poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN)) {
        const ssize_t got = ::read(master(), buffer.data(), buffer.size());
        if (got > 0) {
          text.append(buffer.data(), static_cast<std::size_t>(got));
          continue;
        }
      }
      if (ended) break;  // one quiet poll after the end: all is read
      ended = program.wait_for(0ms).has_value();
    }
    return text;
  }

 private:
  int master() const { return _master->get(); }

  std::unique_ptr<UniqueFd> _master;
  fs::path _path;
};

struct ScreenCase {
  const char* name;
  std::vector<std::string> options;
};
void PrintTo(const ScreenCase& row, std::ostream* out) { *out << row.name; }

class CliTerminal : public ::testing::TestWithParam<ScreenCase> {
 protected:
  CliTerminal() {
    fs::create_directories(firmware());
    // Too long for the live line at this width, whatever its figures.
    write_shipped_set(firmware());
    fs::rename(firmware() / SHIPPED_SET[0].name,
               firmware() / "stm32wb5x_BLE_Stack_full_extended_fw_release_candidate_2_for_field_trials.bin");
  }
  fs::path firmware() const { return dir.path() / "firmwarebins"; }
  TemporaryDirectory dir{"cli-terminal"};
};

// The tool's log file goes to a folder of this test's own.
class CliTerminalStops : public CliTerminal {
 protected:
  CliTerminalStops() { ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
  ~CliTerminalStops() override { ::setenv("XDG_DATA_HOME", saved_data_home.c_str(), 1); }
  fs::path log_file() const { return dir.path() / "orvanta-updater" / "updater.log"; }

  const std::string saved_data_home = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
};

bool is_whole_line(const std::string& text) {
  static const std::string bytes = std::to_string(SHIPPED_SET_BYTES);
  static const std::regex line(
      "(Found file \\S+)|([0-4] .+)|((INFO|WARNING|ERROR):Model:.+)"
      "|(file [1-3] of 3 \\S+  \\d+%  \\d+ of " + bytes + " bytes  [0-9.]+ KiB/s(  \\d+:\\d\\d left)?)"
      "|(3 files, " + bytes + " bytes, [0-9.]+ s: done)"
      // the debug trace
      "|((write|read) \\d+ bytes(: [0-9a-f ]+( \\.\\.\\.)?)?)|(waiting after write: \\d+)"
      "|(the port has no modem lines to raise \\(.+\\))");
  return std::regex_match(text, line);
}

// The live line goes to standard error, the event lines to standard output;
// on one terminal, neither may be written into the middle of the other.
TEST_P(CliTerminal, EveryLineOnTheScreenIsWholeAndFitsTheWidth) {
  PtyPair line;
  auto receiver = std::make_unique<ChildProcess>(
      std::vector<std::string>{YMODEM_TEST_RECEIVER, "--port", line.receiver_path().string(), "--out",
                               (dir.path() / "received").string(), "--time-limit-s", "100"},
      ChildIo().stderr_to(dir.path() / "receiver.err"));
  Terminal terminal;
  std::vector<std::string> argv{UPDATER_CLI, "-p", line.sender_path().string(), "-d", firmware().string()};
  argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
  ChildProcess tool(argv, ChildIo().use_terminal(terminal.path()).stderr_to(terminal.path()));
  ScreenRecord screen;
  screen.feed(terminal.read_until_end(tool, 120s));
  EXPECT_EQ(tool.wait_for(1s), 0);
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete);

  int live_lines = 0;
  int shortened = 0;
  for (const std::string& text : screen.shown()) {
    EXPECT_TRUE(is_whole_line(text)) << "a broken line: " << text;
    EXPECT_LE(text.size(), static_cast<std::size_t>(COLUMNS - 3)) << "no room for the echo of ^C: " << text;
    if (text.rfind("file ", 0) == 0) {
      ++live_lines;
      if (text.find("...") != std::string::npos) ++shortened;
    }
  }
  EXPECT_EQ(screen.wraps(), 0);
  EXPECT_EQ(screen.other_sequences(), std::vector<std::string>{});
  EXPECT_GT(live_lines, 3) << "the live line was drawn";
  EXPECT_EQ(std::count_if(screen.shown().begin(), screen.shown().end(),
                          [](const std::string& text) { return text.rfind("0 ", 0) == 0; }),
            0)
      << "the live line shows the fractions; their lines are left out";
  EXPECT_GT(shortened, 0) << "the longest name did not fit, so it was cut";
  ASSERT_FALSE(screen.shown().empty());
  EXPECT_EQ(screen.shown().back().rfind("3 files, " + std::to_string(SHIPPED_SET_BYTES) + " bytes, ", 0), 0u) << screen.shown().back();
}

INSTANTIATE_TEST_SUITE_P(Runs, CliTerminal,
                         ::testing::Values(ScreenCase{"quiet", {"-q"}}, ScreenCase{"with_debug_trace", {}}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

// A folder without firmware: the failure line stays as scripts read it, the
// log names the folder, and a person also reads what to do.
TEST_F(CliTerminalStops, MissingFolderIsNamedAndExplainedOnTheTerminal) {
  const std::string folder = (dir.path() / "no" / "such").string();
  PtyPair line;
  Terminal terminal;
  ChildProcess tool({UPDATER_CLI, "-q", "-p", line.sender_path().string(), "-d", folder},
                    ChildIo().use_terminal(terminal.path()).stderr_to(terminal.path()));
  ScreenRecord screen;
  screen.feed(terminal.read_until_end(tool, 30s));
  EXPECT_EQ(tool.wait_for(1s), 1);
  ASSERT_FALSE(screen.shown().empty());
  // The sentence is longer than the terminal is wide: it wraps.
  ASSERT_GE(screen.shown().size(), 4u);
  const std::vector<std::string> after_start(screen.shown().begin() + 1, screen.shown().begin() + 3);
  EXPECT_EQ(after_start,
            (std::vector<std::string>{"No valid files found!", "WARNING:Model:The firmware folder " + folder + " does not exist"}));
  const std::string sentence = std::accumulate(screen.shown().begin() + 3, screen.shown().end(), std::string());
  EXPECT_EQ(sentence, "The firmware folder " + folder + " does not exist: check the folder given with --fdir.");

  // Into files, the lines are the same, without the sentence for a person.
  ChildProcess piped({UPDATER_CLI, "-q", "-p", line.sender_path().string(), "-d", folder},
                     ChildIo().stdout_to(dir.path() / "out").stderr_to(dir.path() / "err"));
  EXPECT_EQ(piped.wait_for(30s), 1);
  EXPECT_EQ(read_text_file(dir.path() / "out"), "No valid files found!\n");
  EXPECT_EQ(read_lines(dir.path() / "err").back(), "WARNING:Model:The firmware folder " + folder + " does not exist");
}

// The station on one terminal tells each event once: its lines, without
// their log records (those go to the log file), and the running count in
// its live block only, whose rows say what their time is.
TEST_F(CliTerminalStops, StationOnOneTerminalShowsEachEventOnce) {
  PtyPair line;
  ChildProcess receiver({YMODEM_TEST_RECEIVER, "--port", line.receiver_path().string(), "--out",
                         (dir.path() / "received").string(), "--time-limit-s", "100", "--line-baud", "460800"},
                        ChildIo().stderr_to(dir.path() / "receiver.err"));
  const fs::path ports = dir.path() / "ports";
  Terminal terminal;
  ChildProcess station({STATION_HARNESS, "--fdir", firmware().string(), "--ports-file", ports.string(), "--poll-ms",
                        "200", "--delay-ms", "300"},
                       ChildIo().use_terminal(terminal.path()).stderr_to(terminal.path()));
  std::string shown = terminal.read_until(" station: ", 30s);
  {
    std::ofstream(dir.path() / "ports.next") << line.sender_path().string() << "\tORV0001\t0483:5740\n";
    fs::rename(dir.path() / "ports.next", ports);
  }
  shown += terminal.read_until(" done in ", 60s);
  EXPECT_EQ(receiver.wait_for(10s), receiver_exit::batch_complete);
  ::kill(station.pid(), SIGINT);
  shown += terminal.read_until_end(station, 20s);
  EXPECT_EQ(station.wait_for(1s), 0);

  EXPECT_NE(shown.find(" (serial ORV0001) started\r\n"), std::string::npos) << shown;
  EXPECT_TRUE(std::regex_search(shown, std::regex("\\(serial ORV0001\\)  file [1-3] of 3 +\\d+%  \\d+:\\d\\d left")))
      << shown;
  EXPECT_EQ(shown.find("INFO:"), std::string::npos) << shown;
  EXPECT_FALSE(std::regex_search(shown, std::regex("(^|\n)updated \\d+, failed \\d+\r?\n"))) << shown;
  EXPECT_NE(read_text_file(log_file()).find("INFO:Station:" + line.sender_path().string() + " (serial ORV0001) updated in"),
            std::string::npos)
      << read_text_file(log_file());
}

// The single transfer keeps the same record as the station: one line per
// run, appended, and none at all without a record file that can be written.
TEST_F(CliTerminalStops, RecordGetsOneLinePerRunAndAnUnwritableOneStopsTheTransfer) {
  const fs::path record = dir.path() / "bench.jsonl";
  PtyPair line;
  ChildProcess receiver({YMODEM_TEST_RECEIVER, "--port", line.receiver_path().string(), "--out",
                         (dir.path() / "received").string(), "--time-limit-s", "100"},
                        ChildIo().stderr_to(dir.path() / "receiver.err"));
  const auto run = [&](const fs::path& port, const fs::path& record_file) {
    ChildProcess tool({UPDATER_CLI, "-q", "-p", port.string(), "-d", firmware().string(), "--record", record_file.string()},
                      ChildIo().stdout_to(dir.path() / "out").stderr_to(dir.path() / "err"));
    return tool.wait_for(120s);
  };
  EXPECT_EQ(run(dir.path() / "no-such-port", dir.path()), 1);
  EXPECT_NE(read_text_file(dir.path() / "err").find("ERROR:Model:The record file " + dir.path().string() +
                                                    " cannot be written: it is not a regular file"),
            std::string::npos)
      << read_text_file(dir.path() / "err");
  EXPECT_EQ(read_text_file(dir.path() / "out"), "") << "nothing was tried";
  EXPECT_EQ(run(line.sender_path(), record), 0) << read_text_file(dir.path() / "err");
  EXPECT_EQ(receiver.wait_for(10s), receiver_exit::batch_complete);
  EXPECT_EQ(run(dir.path() / "no-such-port", record), 1);

  const std::vector<std::string> lines = read_lines(record);
  ASSERT_EQ(lines.size(), 2u) << read_text_file(record);
  EXPECT_NE(lines[0].find(R"("port":")" + line.sender_path().string() + "\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"("outcome":"updated")"), std::string::npos) << lines[0];
  const auto size = [](const ShippedFile& file) { return R"("size":)" + std::to_string(file.size) + "}"; };
  for (const std::string& file : {std::string(R"({"name":"image_a.sfb","sha256":")"), R"(",)" + size(SHIPPED_SET[1]),
                                  size(SHIPPED_SET[2]),
                                  std::string(R"("name":"stm32wb5x_BLE_Stack_full_extended_fw_release_candidate_2_for_field_trials.bin")")}) {
    EXPECT_NE(lines[0].find(file), std::string::npos) << file << " in " << lines[0];
  }
  EXPECT_NE(lines[1].find(R"("outcome":"failed")"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(R"("kind":"port_not_opened")"), std::string::npos) << lines[1];
  // Nothing was sent, and the record still names the set that was to go.
  EXPECT_NE(lines[1].find(R"({"name":"image_a.sfb","sha256":")"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(R"("reason":"Could not open )" + (dir.path() / "no-such-port").string()), std::string::npos)
      << lines[1];
}

// --list prints one line a serial port of this computer, touches none, and
// writes no log.
TEST_F(CliTerminalStops, ListNamesEachPortWithItsUsbIdentityAndEndsWithZero) {
  ChildProcess tool({UPDATER_CLI, "--list"}, ChildIo().stdout_to(dir.path() / "out").stderr_to(dir.path() / "err"));
  EXPECT_EQ(tool.wait_for(30s), 0);
  EXPECT_EQ(read_text_file(dir.path() / "err"), "");
  const std::regex listing(R"re(\S+  (USB [0-9a-f]{4}:[0-9a-f]{4}|not USB)(  serial "[^"]*")?(  "[^"]*")?)re");
  for (const std::string& port : read_lines(dir.path() / "out")) EXPECT_TRUE(std::regex_match(port, listing)) << port;
  EXPECT_FALSE(fs::exists(log_file()));
}

// Closing the terminal window hangs the terminal up and sends SIGHUP: the
// remote still hears that its transfer is cancelled, the log file keeps
// why the tool stopped, and the status tells the signal.
TEST_F(CliTerminalStops, HangUpCancelsTheRemoteAndEndsWith129) {
  PtyPair line;
  ChildProcess receiver({YMODEM_TEST_RECEIVER, "--port", line.receiver_path().string(), "--out",
                         (dir.path() / "received").string(), "--time-limit-s", "100", "--line-baud", "115200"},
                        ChildIo().stderr_to(dir.path() / "receiver.err"));
  Terminal terminal;
  ChildProcess tool({UPDATER_CLI, "-q", "-p", line.sender_path().string(), "-d", firmware().string()},
                    ChildIo().use_terminal(terminal.path()).stderr_to(terminal.path()));
  ASSERT_NE(terminal.read_until("file 1 of 3", 30s).find("file 1 of 3"), std::string::npos);
  terminal.close();
  ::kill(tool.pid(), SIGHUP);
  EXPECT_EQ(tool.wait_for(10s), 128 + SIGHUP);
  EXPECT_EQ(receiver.wait_for(10s), receiver_exit::sender_cancelled) << read_text_file(dir.path() / "receiver.err");
  EXPECT_NE(read_text_file(log_file()).find("WARNING:Model:Stopped by SIGHUP"), std::string::npos)
      << read_text_file(log_file());
}

}  // namespace

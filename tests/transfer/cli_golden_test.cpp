// What the command-line tool says, word for word: its standard output, its
// records on standard error and its exit status, for a whole transfer and
// for each way a transfer fails that can be brought about at once. Scripts
// read these lines; the files under golden/ hold them as they must stay.
// Run with UPDATE_GOLDEN=1 to write today's texts into those files.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/golden_text.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;

namespace {

// One file per pattern, so that the order of the files is the tool's own
// and not the directory's.
const std::vector<std::pair<std::string, std::uint64_t>> FIRMWARE{{"stack.bin", 2500}, {"app.sfb", 5000}};

struct ToolCase {
  const char* name;  // also the golden file's name
  std::vector<std::string> tool_options;
  // Nothing listens on the line when empty.
  std::optional<std::vector<std::string>> receiver_options;
  // Applied to the firmware folder, when set, before the tool starts.
  std::function<void(const fs::path&)> prepare;
  // Sent to the tool while it waits for the answer to the first header.
  int stop_signal = 0;
  // A name under the test's folder when set, else the pty pair's end. Two
  // programs that open the same missing name at once meet at its lock file.
  const char* port = nullptr;
};
void PrintTo(const ToolCase& row, std::ostream* out) { *out << row.name; }

// The debug trace says what went over the line when; how the receiver's
// answers were split into reads is the operating system's, not the tool's.
bool is_trace_line(const std::string& line) {
  static const std::regex trace(R"(((write|read) \d+ bytes(: .*)?)|(waiting after write: \d+))");
  return std::regex_match(line, trace);
}

// How often a warning repeats while the tool waits depends on where the
// receiver's bytes fall between its reads: a run of the same warning
// stands as one.
std::string with_repeated_warnings_folded(const std::string& records) {
  std::string folded;
  std::string previous;
  std::istringstream in(records);
  for (std::string line; std::getline(in, line);) {
    if (line != previous || line.rfind("WARNING:", 0) != 0) folded += line + "\n";
    previous = line;
  }
  return folded;
}

class CliGolden : public ::testing::TestWithParam<ToolCase> {
 protected:
  CliGolden() {
    fs::create_directories(firmware());
    fs::create_directories(dir.path() / "received");
    for (const auto& [name, size] : FIRMWARE) write_random_file(firmware() / name, size, size);
  }
  fs::path firmware() const { return dir.path() / "firmwarebins"; }

  std::unique_ptr<ChildProcess> start_receiver(const std::vector<std::string>& options) {
    std::vector<std::string> argv{YMODEM_TEST_RECEIVER, "--port", line.receiver_path().string(), "--out",
                                  (dir.path() / "received").string(), "--time-limit-s", "60"};
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(argv, ChildIo().stderr_to(dir.path() / "receiver.err"));
  }

  ToolRun run(const std::vector<std::string>& argv, int stop_signal) {
    if (!stop_signal) return run_tool_to_end(argv, dir.path(), 60s);
    const fs::path out = dir.path() / "tool.out";
    ToolRun run;
    {
      ChildProcess tool(argv, ChildIo().stdout_to(out).stderr_to(dir.path() / "tool.err"));
      const auto header_sent = [&] {
        const auto lines = read_lines(out);
        return std::find(lines.begin(), lines.end(), "3 Sending 1 of 2") != lines.end();
      };
      for (const auto end = std::chrono::steady_clock::now() + 20s;
           !header_sent() && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(10ms);
      }
      ::kill(tool.pid(), stop_signal);
      run.status = tool.wait_for(20s);
    }
    run.stdout_lines = read_lines(out);
    run.stderr_text = read_text_file(dir.path() / "tool.err");
    return run;
  }

  // The command, its exit status and all it said, with the test's own
  // paths and the version named by placeholders.
  std::string transcript(const std::vector<std::string>& argv, const ToolRun& run) const {
    std::string text = "$ ZEdiraVeviduziDidudez";
    for (auto it = argv.begin() + 1; it != argv.end(); ++it) text += " " + *it;
    text += "\nexit status " + (run.status ? std::to_string(*run.status) : std::string("none: still running")) +
            "\n--- standard output\n";
    for (const std::string& l : run.stdout_lines) {
      if (!is_trace_line(l)) text += l + "\n";
    }
    text += "--- standard error\n" + with_repeated_warnings_folded(run.stderr_text);
    return with_placeholders(text, {{dir.path().string(), "<dir>"},
                                    {line.sender_path().string(), "<port>"},
                                    {UPDATER_VERSION, "<version>"}});
  }

  TemporaryDirectory dir{"cli-golden"};
  PtyPair line;
};

TEST_P(CliGolden, ToolSaysWhatItAlwaysSaid) {
  const ToolCase& c = GetParam();
  if (c.prepare) c.prepare(firmware());
  std::unique_ptr<ChildProcess> receiver;
  if (c.receiver_options) receiver = start_receiver(*c.receiver_options);
  std::vector<std::string> argv{UPDATER_CLI};
  argv.insert(argv.end(), c.tool_options.begin(), c.tool_options.end());
  argv.insert(argv.end(), {"--port", c.port ? (dir.path() / c.port).string() : line.sender_path().string(), "--fdir", firmware().string()});
  const ToolRun result = run(argv, c.stop_signal);
  const std::string difference =
      golden_difference(fs::path(GOLDEN_DIR) / (std::string(c.name) + ".txt"), transcript(argv, result));
  if (!difference.empty()) {
    ADD_FAILURE() << difference << "the receiver's log:\n" << read_text_file(dir.path() / "receiver.err");
  }
}

void write_manifest(const fs::path& folder, const std::string& text) {
  std::ofstream(folder / "SHA256SUMS") << text;
}

const std::string WRONG_DIGEST(64, '0');

INSTANTIATE_TEST_SUITE_P(
    Runs, CliGolden,
    ::testing::Values(
        ToolCase{"whole_transfer_quiet", {"-q"}, std::vector<std::string>{}},
        ToolCase{"whole_transfer_with_trace", {}, std::vector<std::string>{}},
        ToolCase{"port_cannot_be_opened", {"-q"}, std::nullopt, {}, 0, "ttyACM9"},
        ToolCase{"no_firmware_files", {"-q"}, std::nullopt,
                 [](const fs::path& folder) {
                   for (const auto& [name, size] : FIRMWARE) fs::remove(folder / name);
                 }},
        ToolCase{"firmware_folder_missing", {"-q"}, std::nullopt, [](const fs::path& folder) { fs::remove_all(folder); }},
        ToolCase{"firmware_file_unreadable", {"-q"}, std::nullopt,
                 [](const fs::path& folder) {
                   fs::remove(folder / "app.sfb");
                   fs::create_directory(folder / "app.sfb");
                 }},
        ToolCase{"manifest_digest_differs", {"-q"}, std::nullopt,
                 [](const fs::path& folder) {
                   write_manifest(folder, WRONG_DIGEST + "  stack.bin\n" + WRONG_DIGEST + "  app.sfb\n");
                 }},
        ToolCase{"manifest_leaves_a_file_out", {"-q"}, std::nullopt,
                 [](const fs::path& folder) { write_manifest(folder, WRONG_DIGEST + "  stack.bin\n"); }},
        ToolCase{"receiver_cancels", {"-q"}, std::vector<std::string>{"--cancel-at-block", "2"}},
        ToolCase{"receiver_vanishes", {"-q"}, std::vector<std::string>{"--vanish-at-block", "2"}},
        ToolCase{"receiver_asks_for_checksum_mode", {"-q"}, std::vector<std::string>{"--start-request", "NAK"}},
        ToolCase{"receiver_asks_for_ymodem_g", {"-q"}, std::vector<std::string>{"--start-request", "G"}},
        ToolCase{"stopped_by_ctrl_c", {"-q"}, std::vector<std::string>{"--slow-ack-ms", "5000"}, {}, SIGINT},
        ToolCase{"stopped_by_sigterm", {"-q"}, std::vector<std::string>{"--slow-ack-ms", "5000"}, {}, SIGTERM}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

}  // namespace

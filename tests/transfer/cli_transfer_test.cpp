// The command-line tool over a real pty line to real receivers: lrzsz's rb
// and the project's scripted receiver with the faults of a real bootloader.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/tool_run.h"
#include "tests/support/pty_pair.h"
#include "tests/support/receiver_exit.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;

namespace {

const std::vector<std::pair<std::string, std::uint64_t>> SHIPPED_SET{
    {"stm32wb5x_BLE_Stack_full_extended_fw.bin", 184076},
    {"image_a.sfb", 990320},
    {"image_b.sfb", 378064},
};

class CliTransfer : public ::testing::Test {
 protected:
  CliTransfer() {
    fs::create_directories(firmware());
    fs::create_directories(received());
    std::uint64_t seed = 1;
    for (const auto& [name, size] : SHIPPED_SET) write_random_file(firmware() / name, size, seed++);
  }
  fs::path firmware() const { return dir.path() / "firmwarebins"; }
  fs::path received() const { return dir.path() / "received"; }

  ToolRun run_tool(const std::vector<std::string>& arguments, std::chrono::milliseconds limit = 120s) {
    std::vector<std::string> argv{UPDATER_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_tool_to_end(argv, dir.path(), limit);
  }

  ToolRun send_shipped_set(const PtyPair& line) {
    return run_tool({"--port", line.sender_path().string(), "--fdir", firmware().string()});
  }

  void expect_all_received() {
    for (const auto& [name, size] : SHIPPED_SET) {
      EXPECT_EQ(compare_files(firmware() / name, received() / name), "") << name;
    }
  }

  std::unique_ptr<ChildProcess> start_receiver(const PtyPair& line, const std::vector<std::string>& options) {
    std::vector<std::string> argv{YMODEM_TEST_RECEIVER, "--port", line.receiver_path().string(), "--out",
                                  received().string(), "--time-limit-s", "100"};
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(argv, ChildIo().stderr_to(dir.path() / "receiver.err"));
  }

  TemporaryDirectory dir{"cli-transfer"};
};

void expect_successful_batch_lines(const ToolRun& run) {
  std::vector<std::string> found;
  for (const std::string& line : run.stdout_lines) {
    if (line.rfind("Found file ", 0) == 0) found.push_back(line);
  }
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], "Found file stm32wb5x_BLE_Stack_full_extended_fw.bin");

  std::vector<std::string> states;
  double last_fraction = -1;
  int fractions = 0;
  for (const std::string& line : run.stdout_lines) {
    if (line.rfind("3 ", 0) == 0) {
      states.push_back(line);
      last_fraction = -1;
    }
    if (line.rfind("0 ", 0) == 0) {
      const double fraction = std::stod(line.substr(2));
      EXPECT_GT(fraction, last_fraction) << "fractions of one file rise";
      EXPECT_LE(fraction, 1.0);
      last_fraction = fraction;
      ++fractions;
    }
  }
  EXPECT_EQ(states, (std::vector<std::string>{"3 Sending 1 of 3", "3 Sending 2 of 3", "3 Sending 3 of 3"}));
  EXPECT_GT(fractions, 100);
  ASSERT_FALSE(run.stdout_lines.empty());
  EXPECT_EQ(run.stdout_lines.back(), "2 Finished Update");
  EXPECT_EQ(run.status, 0) << run.stderr_text;
}

TEST_F(CliTransfer, ShippedSetReachesLrzszReceiverByteForByte) {
  PtyPair line;
  const fs::path before = fs::current_path();
  fs::current_path(received());  // rb writes into its working directory
  ChildProcess rb({"rb", "--ymodem"}, ChildIo().use_terminal(line.receiver_path()).stderr_to(dir.path() / "rb.err"));
  fs::current_path(before);
  const ToolRun run = send_shipped_set(line);
  EXPECT_EQ(rb.wait_for(10s), 0) << read_text_file(dir.path() / "rb.err");
  expect_successful_batch_lines(run);
  expect_all_received();
}

TEST_F(CliTransfer, ShippedSetSurvivesTheBootloadersHabits) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
      {"first EOT acknowledged at once", {"--ack-first-eot"}},
      {"next 'C' only after 2 s", {"--next-c-delay-ms", "2000"}},
      {"some blocks NAKed", {"--nak-blocks", "1,2,180,181,900"}},
      {"an extra 'C' before every ACK", {"--extra-c-before-ack"}},
      {"slow ACKs while flash is erased", {"--slow-ack-ms", "3000"}},
  };
  for (const auto& [what, options] : cases) {
    SCOPED_TRACE(what);
    fs::remove_all(received());
    fs::create_directories(received());
    PtyPair line;
    auto receiver = start_receiver(line, options);
    const ToolRun run = send_shipped_set(line);
    EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete) << read_text_file(dir.path() / "receiver.err");
    expect_successful_batch_lines(run);
    expect_all_received();
  }
}

TEST_F(CliTransfer, ReceiverFailuresEndTheToolWithAReasonAndStatusOne) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* reason;
    std::chrono::seconds within;
  };
  const std::vector<Case> cases{
      {"receiver cancels mid-file", {"--cancel-at-block", "60"}, "1 The receiver cancelled the transfer", 10s},
      {"receiver vanishes mid-file", {"--vanish-at-block", "60"}, "1 The serial port failed: ", 15s},
      {"receiver never answers", {"--silent"}, "1 The receiver did not ask for the start of the transfer within 60 s", 75s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyPair line;
    auto receiver = start_receiver(line, c.options);
    const auto started = std::chrono::steady_clock::now();
    const ToolRun run = send_shipped_set(line);
    EXPECT_LT(std::chrono::steady_clock::now() - started, c.within);
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.stdout_lines.empty());
    std::vector<std::string> events;
    for (const std::string& l : run.stdout_lines) {
      if (l.rfind("1 ", 0) == 0) events.push_back(l);
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind(c.reason, 0), 0u) << events[0];
    for (const std::string& l : run.stdout_lines) EXPECT_NE(l, "2 Finished Update");
  }
}

TEST_F(CliTransfer, CommandLineAndPortProblemsAreToldPlainly) {
  const ToolRun unopenable = run_tool({"-p", "/nonexistent/ttyACM9", "-d", firmware().string()}, 20s);
  EXPECT_EQ(unopenable.status, 1);
  EXPECT_EQ(unopenable.stdout_lines, std::vector<std::string>{"1 Could not open port!"});
  EXPECT_NE(unopenable.stderr_text.find("ERROR:Model:Could not open /nonexistent/ttyACM9: "), std::string::npos)
      << unopenable.stderr_text;

  const ToolRun help = run_tool({"--help"}, 20s);
  EXPECT_EQ(help.status, 0);
  std::string help_text;
  for (const std::string& l : help.stdout_lines) help_text += l + "\n";
  EXPECT_EQ(help.stdout_lines.at(0), "Usage: ZEdiraVeviduziDidudez [options]");
  for (const char* part : {"--port", "COM port", "--fdir", "directory of files"}) {
    EXPECT_NE(help_text.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(run_tool({"--bogus"}, 20s).status, 2);
  const ToolRun missing_value = run_tool({"--port"}, 20s);
  EXPECT_EQ(missing_value.status, 2);
  EXPECT_NE(missing_value.stderr_text.find("Usage: "), std::string::npos) << missing_value.stderr_text;
}

TEST_F(CliTransfer, PortInUseByAnotherTransferIsToldWithItsReason) {
  PtyPair line;
  auto receiver = start_receiver(line, {"--silent", "--time-limit-s", "20"});
  std::vector<std::string> first{UPDATER_CLI, "-p", line.sender_path().string(), "-d", firmware().string()};
  ChildProcess holder(first, ChildIo().stdout_to(dir.path() / "holder.out").stderr_to(dir.path() / "holder.err"));
  std::this_thread::sleep_for(500ms);  // the first tool has opened the port by now
  const ToolRun second = run_tool({"-p", line.sender_path().string(), "-d", firmware().string()}, 20s);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.stdout_lines, std::vector<std::string>{"1 Could not open port!"});
  EXPECT_NE(second.stderr_text.find("ERROR:Model:Could not open " + line.sender_path().string() + ": "),
            std::string::npos) << second.stderr_text;
  EXPECT_NE(second.stderr_text.find("in use by another program"), std::string::npos) << second.stderr_text;
}

TEST_F(CliTransfer, SixtyFourMebibyteFileArrivesWhole) {
  // 65536 blocks: the block number wraps 256 times.
  fs::remove_all(firmware());
  fs::create_directories(firmware());
  write_random_file(firmware() / "large.bin", 64ull << 20, 99);
  PtyPair line;
  auto receiver = start_receiver(line, {"--time-limit-s", "280"});
  const ToolRun run = run_tool({"-p", line.sender_path().string(), "-d", firmware().string()}, 290s);
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(compare_files(firmware() / "large.bin", received() / "large.bin"), "");
}

TEST_F(CliTransfer, NoFirmwareFileSendsNothing) {
  PtyPair line;
  fs::create_directories(dir.path() / "empty");
  const ToolRun run = run_tool({"-p", line.sender_path().string(), "-d", (dir.path() / "empty").string()}, 20s);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.stdout_lines, std::vector<std::string>{"No valid files found!"});
}

}  // namespace

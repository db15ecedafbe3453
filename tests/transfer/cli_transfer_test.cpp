// The command-line tool over a real pty line to real receivers: lrzsz's rb
// and the project's scripted receiver with the faults of a real bootloader.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <span>
#include <system_error>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/log_pipe.h"
#include "tests/support/unique_fd.h"
#include "tests/support/tool_run.h"
#include "tests/support/pty_pair.h"
#include "tests/support/receiver_exit.h"
#include "tests/support/shipped_set.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/receiver/tty_port.h"
#include "tests/support/test_files.h"
#include "ymodem/sha256.h"
#include "ymodem/utf8_path.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test_support;

namespace {

class CliTransfer : public ::testing::Test {
 protected:
  CliTransfer() {
    write_shipped_set(firmware());
    fs::create_directories(received());
  }
  fs::path firmware() const { return dir.path() / "firmwarebins"; }
  fs::path received() const { return dir.path() / "received"; }

  // Blocks until the tool has ended or was stopped at the limit, so a receiver has to be running
  // before this is called.
  ToolRun run_tool(const std::vector<std::string>& arguments, std::chrono::milliseconds limit = 120s) {
    std::vector<std::string> argv{UPDATER_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_tool_to_end(argv, dir.path(), limit);
  }

  // Runs without -q, so stdout_lines holds the debug trace between the event lines. Checks on the
  // result therefore pick lines by their prefix instead of by position.
  ToolRun send_shipped_set(const PtyPair& line, std::chrono::milliseconds limit = 120s) {
    return run_tool({"--port", line.sender_path().string(), "--fdir", firmware().string()}, limit);
  }

  void expect_all_received() {
    for (const ShippedFile& file : SHIPPED_SET) {
      EXPECT_EQ(compare_files(firmware() / file.name, received() / file.name), "") << file.name;
    }
  }

  // The test's own options come after the common ones, and some tests give --time-limit-s a second
  // time that way. The process belongs to the returned pointer, so the caller has to hold it for
  // as long as the receiver is needed, even when it never waits for its status.
  std::unique_ptr<ChildProcess> start_receiver(const PtyPair& line, const std::vector<std::string>& options) {
    std::vector<std::string> argv{YMODEM_TEST_RECEIVER, "--port", line.receiver_path().string(), "--out",
                                  received().string(), "--time-limit-s", "100"};
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(argv, ChildIo().stderr_to(dir.path() / "receiver.err"));
  }

  // A fixture member outlives the local variables of a test body, so the process objects made
  // there are destroyed before the folder they write to.
  TemporaryDirectory dir{"cli-transfer"};
};

// A table of cases over the fixture: each row runs as a test of its own,
// named after the row.
template <typename Row>
class CliTransferRows : public CliTransfer, public ::testing::WithParamInterface<Row> {};

// Works for a row type whose `name` converts to a string, be it a const char* or a std::string.
// GoogleTest wants these names unique and made of letters, digits and underscores, so a new row
// needs a name of that form.
template <typename Row>
std::string row_name(const ::testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

// Checks the standard output of a run that sent the shipped set, with or without the trace: three
// files found, three "3 Sending" lines in order, rising "0 <fraction>" lines, and the closing line
// with status 0. A failed ASSERT leaves this function alone, so the calling test goes on with its
// own checks.
void expect_successful_batch_lines(const ToolRun& run) {
  std::vector<std::string> found;
  for (const std::string& line : run.stdout_lines) {
    // rfind with position 0 looks at the start of the line and nowhere else, so a result of 0
    // means "begins with". The tests below use the same idiom.
    if (line.rfind("Found file ", 0) == 0) found.push_back(line);
  }
  // An ASSERT, because the next line indexes the first element.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], "Found file stm32wb5x_BLE_Stack_full_extended_fw.bin");

  std::vector<std::string> states;
  // Below any real fraction, so that a file whose first line is "0 0" still counts as rising.
  double last_fraction = -1;
  int fractions = 0;
  for (const std::string& line : run.stdout_lines) {
    // A "3 " line opens the next file, whose fractions start low again. Without the reset, the
    // first fraction of file 2 would be compared with the last one of file 1, which is close to 1.
    if (line.rfind("3 ", 0) == 0) {
      states.push_back(line);
      last_fraction = -1;
    }
    if (line.rfind("0 ", 0) == 0) {
      // Drops the two characters "0 ", so "0 0.25" gives 0.25. Text that is no number makes stod
      // throw, which fails the test.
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
  // The closing line has to be the very last one: nothing, not even trace, may follow it.
  EXPECT_EQ(run.stdout_lines.back(), "2 Finished Update");
  EXPECT_EQ(run.status, 0) << run.stderr_text;
}

TEST_F(CliTransfer, ShippedSetReachesLrzszReceiverByteForByte) {
  PtyPair line;
  // The working directory belongs to the whole test process and a child inherits it. It is
  // therefore changed just around the start of rb and put back before the tool runs.
  const fs::path before = fs::current_path();
  fs::current_path(received());  // rb writes into its working directory
  ChildProcess rb({"rb", "--ymodem"}, ChildIo().use_terminal(line.receiver_path()).stderr_to(dir.path() / "rb.err"));
  fs::current_path(before);
  const ToolRun run = send_shipped_set(line);
  // rb has to end before the files are compared, as until then it may still be writing the last
  // one.
  EXPECT_EQ(rb.wait_for(10s), 0) << read_text_file(dir.path() / "rb.err");
  expect_successful_batch_lines(run);
  expect_all_received();
  // A pty has no modem lines; the tool tried to raise them all the same.
  EXPECT_NE(std::find(run.stdout_lines.begin(), run.stdout_lines.end(),
                      "the port has no modem lines to raise (Inappropriate ioctl for device)"),
            run.stdout_lines.end());
}

// A block asked for again with 'C' is written again on the receiver's
// second request, never on a single 'C' at once (which may be stale), and
// a start request that was waiting before the port was opened is answered.
TEST_F(CliTransfer, BlocksAskedForAgainComeOnTheSecondRequest) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* receiver_log;          // a line the receiver must have logged
    std::chrono::milliseconds resent;  // the longest a block asked for again may take
  };
  // Where a block is asked for again, the limit is the repeat interval plus 500 ms: 1000 gives
  // 1500, 4250 gives 4750 and 3000 gives 3500. In the last two rows it is 0 ms, and no logged time
  // is below 0, so there a single data block that came again fails the row.
  const std::vector<Case> cases{
      {"asked for again every second", {"--c-blocks", "5,150,400", "--c-repeat-ms", "1000"},
       "asking for data block 150 again with 'C' as scripted", 1500ms},
      {"asked for again every 4.25 s", {"--c-blocks", "5", "--c-repeat-ms", "4250"},
       "asking for data block 5 again with 'C' as scripted", 4750ms},
      {"asked for again every second, cancelling after 5", {"--c-blocks", "5", "--c-repeat-ms", "1000", "--c-give-up", "5"},
       "asking for data block 5 again with 'C' as scripted", 1500ms},
      {"asked for again every 3 s, cancelling after 4, blocks out of turn unanswered",
       {"--c-blocks", "5", "--c-repeat-ms", "3000", "--c-give-up", "4", "--ignore-unexpected"},
       "asking for data block 5 again with 'C' as scripted", 3500ms},
      {"asks once for the start, before the port is opened", {"--ask-once"}, "received a header at", 0ms},
      {"flushes its line after its first request", {"--flush-after-first-request", "--c-interval-ms", "3000"},
       "flushed", 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one fixture, and so one folder. Without a fresh "received", the files of the
    // row before could pass for those of this one.
    fs::remove_all(received());
    fs::create_directories(received());
    PtyPair line;
    auto receiver = start_receiver(line, c.options);
    std::this_thread::sleep_for(1500ms);  // the receiver's first request waits on the line
    const ToolRun run = send_shipped_set(line);
    // Waiting for the receiver first makes sure that its files and its log are complete when they
    // are read below.
    EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete);
    EXPECT_EQ(run.status, 0);
    expect_all_received();
    const std::string log = read_text_file(dir.path() / "receiver.err");
    EXPECT_NE(log.find(c.receiver_log), std::string::npos) << log;
    // Group 1 is the block number and group 2 the milliseconds, which are held against the row's
    // limit.
    const std::regex again(R"(data block (\d+) came again after (\d+) ms)");
    // The default-made iterator marks the end. The matches point into `log`, which is why the text
    // is kept in a variable of its own. A log without such a line passes, since the row's own log
    // line was already asked for above.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), again); it != std::sregex_iterator(); ++it) {
      EXPECT_LT(std::stoi((*it)[2]), c.resent.count()) << (*it)[0];
    }
  }
}

// On Linux steady_clock reads the system's monotonic clock, which is the same for all processes.
// That is what lets a time taken here be subtracted from one in the receiver's log.
long long steady_ms_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The receiver's log line "<what> <N> ms", N on the system's monotonic clock.
std::optional<long long> logged_ms(const std::string& log, const std::string& what) {
  // `what` becomes part of the pattern as it stands, so it must not hold characters that mean
  // something in a regular expression. When the log has several such lines, the first one counts.
  std::smatch match;
  if (!std::regex_search(log, match, std::regex(what + R"( (\d+) ms)"))) return std::nullopt;
  return std::stoll(match[1]);
}

// The order matters: the receiver asks, the relay passes the request on, and the tool is started
// after that. The request is then older than the tool's opening of the port, and a tool that
// dropped waiting input would have to sit out the rest of the 3 s interval.
TEST_F(CliTransfer, StartRequestAlreadyWaitingIsAnsweredAtOnce) {
  PtyPair line;
  auto receiver = start_receiver(line, {"--c-interval-ms", "3000"});
  const fs::path log = dir.path() / "receiver.err";
  while (!logged_ms(read_text_file(log), "asked for the first header at")) std::this_thread::sleep_for(5ms);
  // socat relays only once it has seen the receiver's tty opened, up to a
  // second later; then the first 'C' waits, and the next is 1.8 s away.
  std::this_thread::sleep_for(1200ms);
  // Taken before the tool starts, so the limit of 500 ms includes its start-up. A header that
  // waited for the next request would come after about 1800 ms, far beyond that limit.
  const long long started = steady_ms_now();
  const ToolRun run = send_shipped_set(line);
  EXPECT_EQ(run.status, 0);
  const auto header_at = logged_ms(read_text_file(log), "received a header at");
  ASSERT_TRUE(header_at);
  EXPECT_LT(*header_at - started, 500) << "the header waited for a second request";
}

// Every file's end was acknowledged; then the receiver goes quiet. A remote
// that resets behind its USB bridge, or a receiver that loses its last ACK,
// has the whole batch: the tool says so with a WARNING within seconds.
TEST_F(CliTransfer, SilenceAfterTheLastFileCountsAsSentWithAWarningWithinSeconds) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* silent_from;  // the receiver's log line that marks the start of its silence
    const char* warning;
    long long within_ms;
  };
  const std::vector<Case> cases{
      // The last EOT is written once more after a try of silence: its
      // answer may have been lost behind an ACK that was another's.
      {"the end of the batch is never asked for", {"--reset-after-files", "3"}, "resetting after 3 files at",
       "WARNING:Model:The receiver did not ask for the end of the batch", 21000},
      {"the end of the batch is never answered", {"--no-end-ack"}, "left the end of the batch unanswered at",
       "WARNING:Model:The receiver did not acknowledge the end of the batch", 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyPair line;
    auto receiver = start_receiver(line, c.options);
    const ToolRun run = send_shipped_set(line);
    const long long ended = steady_ms_now();
    EXPECT_EQ(run.status, 0);
    expect_all_received();
    EXPECT_NE(run.stderr_text.find(c.warning), std::string::npos) << run.stderr_text;
    const auto silent_from = logged_ms(read_text_file(dir.path() / "receiver.err"), c.silent_from);
    ASSERT_TRUE(silent_from);
    EXPECT_LT(ended - *silent_from, c.within_ms);
  }
}

// The trace is held only between two waits: while the tool waits for the
// remote, every line so far is already out, so that stopping a tool that
// hangs, even with SIGKILL, loses none.
TEST_F(CliTransfer, TraceIsOutWhileTheToolWaitsForTheRemote) {
  // The tool runs as a ChildProcess of its own and not through run_tool, because its output has to
  // be read while it is still running.
  PtyPair line;
  auto receiver = start_receiver(line, {"--slow-ack-ms", "5000"});
  ChildProcess tool({UPDATER_CLI, "-p", line.sender_path().string(), "-d", firmware().string()},
                    ChildIo().stdout_to(dir.path() / "tool.out").stderr_to(dir.path() / "tool.err"));
  // The header has gone out; its acknowledgement is 5 s away.
  const std::vector<std::string> header_sent{"write 133 bytes: 01 00 ff 73 74 6d 33 32 ...", "waiting after write: 0"};
  std::vector<std::string> lines;
  // One second less than the delay of the acknowledgement, so the lines are seen while the tool is
  // still waiting and not after the answer has made it go on.
  const auto deadline = std::chrono::steady_clock::now() + 4s;
  while (std::chrono::steady_clock::now() < deadline) {
    lines = read_lines(dir.path() / "tool.out");
    // The size check keeps end() - 2 inside the vector. The 133 bytes are a 128-byte block with
    // its 5 bytes of framing, and "01 00 ff" is the start byte, number 0 and its complement. A
    // line caught half written does not match and is read again 20 ms later.
    if (lines.size() >= 2 && std::vector(lines.end() - 2, lines.end()) == header_sent) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(lines.size(), 2u);
  // The same comparison once more, so that a loop that ran out of time fails here and shows the
  // lines it got instead.
  EXPECT_EQ(std::vector(lines.end() - 2, lines.end()), header_sent);
  ::kill(tool.pid(), SIGKILL);
  // A process ended by a signal is reported as 128 plus the signal's number, here 128 + 9 = 137.
  EXPECT_EQ(tool.wait_for(5s), 128 + SIGKILL);
  // SIGKILL cannot be caught, so the tool has no chance to flush anything at its end. The lines
  // read while it was alive have to be the whole trace.
  EXPECT_EQ(read_lines(dir.path() / "tool.out"), lines) << "nothing was left to write";
}

TEST_F(CliTransfer, NamesOutsideAsciiArriveIntact) {
  // The folder's name reaches the tool on its command line alone. The file's name also has to
  // survive the "Found file" line and the way over the serial line, as the receiver creates its
  // copy under the name it was sent.
  const fs::path folder = dir.path() / ymodem::path_from_utf8("Prüfung");
  fs::create_directories(folder);
  const fs::path name = ymodem::path_from_utf8("ファーム.bin");
  write_random_file(folder / name, 5000, 3);
  PtyPair line;
  auto receiver = start_receiver(line, {});
  const ToolRun run = run_tool({"-p", line.sender_path().string(), "-d", folder.string()});
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete);
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_NE(std::find(run.stdout_lines.begin(), run.stdout_lines.end(), "Found file ファーム.bin"),
            run.stdout_lines.end());
  EXPECT_EQ(compare_files(folder / name, received() / name), "");
}

// The far end of a pty pair that asks for a transfer every 100 ms, as a
// waiting remote does, and keeps every byte that comes back.
class RecordingRemote {
 public:
  // Opens the port and starts asking at once; the thread runs for as long as the object lives.
  explicit RecordingRemote(const fs::path& tty) : _port(tty), _thread([this] { run(); }) {}
  // The loop sees the flag after the read it is in, which waits for up to 100 ms. The join has to
  // come before the members go: the thread still uses the port, and destroying a thread that was
  // not joined ends the program.
  ~RecordingRemote() {
    _stop = true;
    _thread.join();
  }
  // May be called while the thread is running, as the counter is atomic. Bytes that arrive after
  // the call are missed, so a test reads it as late as it can.
  std::size_t bytes_received() const { return _received; }

 private:
  void run() {
    std::array<std::uint8_t, 256> buffer{};
    const std::uint8_t request = 'C';
    while (!_stop) {
      _port.write(std::span(&request, 1));
      // The wait inside the read is what spaces the requests: on a silent line it takes the full
      // 100 ms and adds 0.
      _received += _port.read_some(buffer, 100ms);
    }
  }
  test_receiver::TtyPort _port;
  std::atomic<bool> _stop{false};
  std::atomic<std::size_t> _received{0};
  // Declared last because members are set up in the order of their declaration: the thread starts
  // running at once and needs the port, the flag and the counter to exist by then.
  std::thread _thread;
};

// Writes SHA256SUMS for the firmware folder with coreutils' own sha256sum.
void write_manifest(const fs::path& folder) {
  // With "sh -c", the first argument after the script is "$0", so the path needs no quoting inside
  // the script. The patterns are expanded after the cd, which puts bare file names into the
  // manifest.
  ChildProcess sha256sum({"sh", "-c", "cd \"$0\" && sha256sum *.bin *.sfb > SHA256SUMS", folder.string()});
  ASSERT_EQ(sha256sum.wait_for(10s), 0);
}

// One way to treat the firmware folder, and how the last line of the tool's output then has to
// begin.
struct ManifestCase {
  const char* name;
  std::function<void(const fs::path&)> spoil;  // applied after the manifest was written
  const char* refusal;                         // nullptr: the set is sent
};
// GoogleTest finds this function by the type of its argument and uses it to show the row in its
// messages. Without it, it would print the raw bytes of the struct.
void PrintTo(const ManifestCase& row, std::ostream* out) { *out << row.name; }
using CliTransferManifest = CliTransferRows<ManifestCase>;

// A null `refusal` takes the first branch, a normal transfer to the scripted receiver. The other
// rows meet a remote that keeps asking for a transfer, so the count of 0 bytes shows that the tool
// held back although a receiver was ready.
TEST_P(CliTransferManifest, FirmwareSetIsCheckedAgainstItsManifestBeforeTheFirstByte) {
  const ManifestCase& c = GetParam();
  // The manifest has to be written first, so that it describes the undamaged set and the change
  // made after it is what the tool finds.
  write_manifest(firmware());
  c.spoil(firmware());
  PtyPair line;
  if (!c.refusal) {
    auto receiver = start_receiver(line, {});
    expect_successful_batch_lines(send_shipped_set(line));
    EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete);
    return;
  }
  // Declared outside the block because the checks come after the remote's thread has been joined
  // at its end.
  std::size_t bytes = 0;
  ToolRun run;
  {
    RecordingRemote remote(line.receiver_path());
    // A refusal comes at once: the limit turns a wait on a pipe into a failure.
    run = send_shipped_set(line, 20s);
    // Read after the tool has ended, while the remote still exists.
    bytes = remote.bytes_received();
  }
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.stdout_lines.empty());
  EXPECT_EQ(run.stdout_lines.back().rfind(c.refusal, 0), 0u) << run.stdout_lines.back();
  EXPECT_EQ(bytes, 0u) << "the remote saw a byte of a damaged set";
}

// The spoiling functions return nothing, which is what allows an ASSERT inside them: a failed
// ASSERT is a plain return.
INSTANTIATE_TEST_SUITE_P(
    Sets, CliTransferManifest,
    ::testing::Values(
        ManifestCase{"whole_set", [](const fs::path&) {}, nullptr},
        ManifestCase{"one_byte_changed",
                     [](const fs::path& folder) {
                       // Opening for both reading and writing keeps the content, where writing
                       // alone would empty the file. The size stays 990320 and one byte at offset
                       // 500000 is overwritten, so the size alone cannot give the change away.
                       std::fstream file(folder / "image_a.sfb", std::ios::in | std::ios::out | std::ios::binary);
                       file.seekp(500000);
                       file.put('\x5a');
                     },
                     "1 image_a.sfb does not match its checksum: the firmware set is damaged, download it again"},
        ManifestCase{"unlisted_file", [](const fs::path& folder) { write_random_file(folder / "extra.bin", 10, 5); },
                     "1 extra.bin is not listed in SHA256SUMS"},
        ManifestCase{"pipe_in_place_of_the_manifest",
                     [](const fs::path& folder) {
                       // The name has to be free, as mkfifo fails on one that exists. Opening a
                       // named pipe for reading normally blocks until somebody writes to it, and
                       // here nobody does, so the tool has to find out what it is before it opens
                       // it.
                       fs::remove(folder / "SHA256SUMS");
                       ASSERT_EQ(::mkfifo((folder / "SHA256SUMS").c_str(), 0600), 0);
                     },
                     "1 SHA256SUMS could not be read to check it: it is a named pipe, not a file"},
        ManifestCase{"folder_named_like_firmware", [](const fs::path& folder) { fs::create_directory(folder / "extra.bin"); },
                     "1 Could not read extra.bin: it is a folder, not a file"}),
    row_name<ManifestCase>);

// The batch of one file, `name`, of `size` random bytes, in place of the shipped set.
void make_single_file_set(const fs::path& folder, const std::string& name, std::uint64_t size) {
  for (const ShippedFile& shipped : SHIPPED_SET) fs::remove(folder / shipped.name);
  write_random_file(folder / name, size, 11);
}

// New bytes over the old, the size kept and the file never shorter, as a
// copy over it does once it has been truncated and written again.
void overwrite_in_place(const fs::path& file) {
  const fs::path fresh = fs::path(file) += ".new";
  write_random_file(fresh, fs::file_size(file), 12);
  std::ifstream in(fresh, std::ios::binary);
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out << in.rdbuf();
  fs::remove(fresh);
}

bool wait_until_size(const fs::path& file, std::uintmax_t bytes, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (std::error_code error; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
    if (fs::file_size(file, error) >= bytes && !error) return true;
  }
  return false;
}

std::string sha256_of_file(const fs::path& file) {
  const std::string bytes = read_text_file(file);
  ymodem::Sha256 hash;
  hash.add(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return ymodem::to_hex(hash.finish());
}

// A release copied into the folder while a station sends the last one:
// the remote must never end up with half of each, told that it succeeded.
// The record names the bytes that were checked and sent, not the copy.
TEST_F(CliTransfer, FileOverwrittenWhileItIsSentIsCancelledBeforeItsEnd) {
  make_single_file_set(firmware(), "image.sfb", 32 * 1024);
  const std::string checked = sha256_of_file(firmware() / "image.sfb");
  const fs::path record = dir.path() / "record.jsonl";
  PtyPair line;
  // A slow line leaves seconds between the first blocks and the file's end.
  auto receiver = start_receiver(line, {"--line-baud", "38400"});
  std::thread copy([&] {
    if (wait_until_size(received() / "image.sfb", 8 * 1024, 30s)) overwrite_in_place(firmware() / "image.sfb");
  });
  const ToolRun run = run_tool(
      {"--port", line.sender_path().string(), "--fdir", firmware().string(), "--record", record.string()}, 60s);
  copy.join();
  const std::string copied = sha256_of_file(firmware() / "image.sfb");
  ASSERT_NE(copied, checked);
  const std::string recorded = read_text_file(record);
  EXPECT_NE(recorded.find(R"("sha256":")" + checked + '"'), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find(copied), std::string::npos) << recorded;
  EXPECT_NE(recorded.find(R"("kind":"file_changed")"), std::string::npos) << recorded;
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.stdout_lines.empty());
  EXPECT_EQ(run.stdout_lines.back(),
            "1 image.sfb changed while it was being sent: the bytes sent are not the ones checked");
  EXPECT_EQ(std::count(run.stdout_lines.begin(), run.stdout_lines.end(), "2 Finished Update"), 0);
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::sender_cancelled) << read_text_file(dir.path() / "receiver.err");
}

// Watches `file` from its making, so that no read of it after that is missed.
class ReadWatch {
 public:
  explicit ReadWatch(const fs::path& file) : _watch(::inotify_init1(IN_CLOEXEC)) {
    if (_watch.get() < 0 || ::inotify_add_watch(_watch.get(), file.c_str(), IN_ACCESS) < 0) {
      throw std::system_error(errno, std::generic_category(), "inotify");
    }
  }
  // Whether `file` was read within `limit`.
  bool wait(std::chrono::milliseconds limit) const {
    pollfd ready{_watch.get(), POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  UniqueFd _watch;
};

// The check reads the files in sending order, so while it reads the large
// second file the first one has been checked; it grows before the batch
// starts, and the remote must see nothing of a set that is not the one checked.
TEST_F(CliTransfer, FileThatChangedSizeAfterTheCheckIsRefusedBeforeTheFirstByte) {
  make_single_file_set(firmware(), "stack.bin", 10'000);
  write_random_file(firmware() / "image.sfb", 64 * 1024 * 1024, 13);
  PtyPair line;
  ToolRun run;
  std::size_t bytes = 0;
  {
    RecordingRemote remote(line.receiver_path());
    const ReadWatch image_read(firmware() / "image.sfb");
    std::thread grow([&] {
      if (image_read.wait(20s)) std::ofstream(firmware() / "stack.bin", std::ios::app) << "more";
    });
    run = send_shipped_set(line, 30s);
    grow.join();
    bytes = remote.bytes_received();
  }
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.stdout_lines.empty());
  EXPECT_EQ(run.stdout_lines.back(), "1 stack.bin changed after it was checked: it now holds 10004 bytes, not 10000");
  EXPECT_EQ(bytes, 0u) << "the remote saw a byte of a set that changed";
}

struct LogPipeCase {
  const char* name;
  LogPipe::Kind kind;
};
void PrintTo(const LogPipeCase& row, std::ostream* out) { *out << row.name; }
using CliTransferLogPipes = CliTransferRows<LogPipeCase>;

// A pipe left where the log file belongs, full or that nobody reads, must
// cost the run its log file and nothing else.
TEST_P(CliTransferLogPipes, APipeAtTheLogPathStopsNoTransfer) {
  const ScopedDataHome home(dir.path() / "data");
  const LogPipe pipe(home.log_file(), GetParam().kind);
  PtyPair line;
  auto receiver = start_receiver(line, {});
  const ToolRun run = send_shipped_set(line, 60s);
  expect_successful_batch_lines(run);
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete);
  expect_all_received();
  const std::string note = "Cannot write the log file " + home.log_file().string() +
                           ": updater.log: it is a named pipe, not a file; logging to standard error only\n";
  std::size_t notes = 0;
  for (auto at = run.stderr_text.find(note); at != std::string::npos; at = run.stderr_text.find(note, at + 1)) ++notes;
  EXPECT_EQ(notes, 1u) << run.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(Pipes, CliTransferLogPipes,
                         ::testing::Values(LogPipeCase{"nobody_reads", LogPipe::Kind::unread},
                                           LogPipeCase{"full", LogPipe::Kind::full}),
                         row_name<LogPipeCase>);

struct LoggedFailureCase {
  const char* name;
  std::function<void(const fs::path& firmware)> prepare;
  std::vector<std::string> receiver_options;
  bool port_opens;
};
void PrintTo(const LoggedFailureCase& row, std::ostream* out) { *out << row.name; }
using CliTransferLoggedFailures = CliTransferRows<LoggedFailureCase>;

// A person without the console sends the log file: why the transfer failed
// must be in it, once, as it was printed.
TEST_P(CliTransferLoggedFailures, TheReasonIsInTheLogFileOnce) {
  const LoggedFailureCase& c = GetParam();
  const ScopedDataHome home(dir.path() / "data");
  c.prepare(firmware());
  PtyPair line;
  auto receiver = start_receiver(line, c.receiver_options);
  const std::string port = c.port_opens ? line.sender_path().string() : "/nonexistent/ttyACM9";
  const ToolRun run = run_tool({"--port", port, "--fdir", firmware().string()}, 60s);
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.stdout_lines.empty());
  const std::string printed = run.stdout_lines.back();
  ASSERT_EQ(printed.rfind("1 ", 0), 0u) << printed;
  const std::string record = " ERROR:Model:The transfer failed: " + printed.substr(2);
  const std::vector<std::string> logged = read_lines(home.log_file());
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [&](const std::string& l) { return l.ends_with(record); }), 1)
      << read_text_file(home.log_file());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CliTransferLoggedFailures,
    ::testing::Values(
        LoggedFailureCase{"receiver_cancels", [](const fs::path&) {}, {"--cancel-at-block", "60"}, true},
        LoggedFailureCase{"port_not_opened", [](const fs::path&) {}, {}, false},
        LoggedFailureCase{"set_refused",
                          [](const fs::path& folder) {
                            write_manifest(folder);
                            write_random_file(folder / "extra.bin", 10, 5);
                          },
                          {"--silent"}, true}),
    row_name<LoggedFailureCase>);

// With -q the trace is gone but the event lines stay, so the same check for a successful batch
// applies. After that, each line must fit one of two shapes; a trace line such as "write 133
// bytes" fits neither.
TEST_F(CliTransfer, QuietRunPrintsOnlyFileAndEventLines) {
  PtyPair line;
  auto receiver = start_receiver(line, {});
  const ToolRun run = run_tool({"-q", "-p", line.sender_path().string(), "-d", firmware().string()});
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete);
  expect_successful_batch_lines(run);
  const std::regex event_or_file(R"((Found file .+)|([0-4] .+))");
  for (const std::string& l : run.stdout_lines) EXPECT_TRUE(std::regex_match(l, event_or_file)) << l;
  EXPECT_EQ(run.stderr_text, "INFO:Model:ZEdiraVeviduziDidudez " UPDATER_VERSION " started\n")
      << "standard error is no terminal here, so no live display";
}

TEST_F(CliTransfer, LiveDisplayOnATerminalEndsWithASummary) {
  PtyPair line;
  PtyPair terminal;  // the tool's standard error, as a person's terminal
  auto receiver = start_receiver(line, {});
  std::string shown;
  {
    test_receiver::TtyPort screen(terminal.receiver_path());
    std::vector<std::string> argv{UPDATER_CLI, "-q", "-p", line.sender_path().string(), "-d", firmware().string()};
    ChildProcess tool(argv, ChildIo().stdout_to(dir.path() / "tool.out").stderr_to(terminal.sender_path()));
    std::array<std::uint8_t, 4096> buffer{};
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      const std::size_t got = screen.read_some(buffer, 300ms);
      shown.append(reinterpret_cast<const char*>(buffer.data()), got);
      const std::size_t summary = shown.find("3 files, ");
      if (summary != std::string::npos && shown.find('\n', summary) != std::string::npos) break;
    }
    EXPECT_EQ(tool.wait_for(10s), 0);
  }
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete);
  const std::string bytes = std::to_string(SHIPPED_SET_BYTES);
  EXPECT_NE(shown.find("\rfile 1 of 3 " + std::string(SHIPPED_SET[0].name) + "  0%  0 of " + bytes + " bytes"),
            std::string::npos) << shown;
  EXPECT_NE(shown.find("\rfile 3 of 3 image_b.sfb"), std::string::npos);
  const std::size_t last = shown.rfind('\r');
  ASSERT_NE(last, std::string::npos);
  EXPECT_TRUE(std::regex_match(shown.substr(last), std::regex("\r\x1b\\[K3 files, " + bytes + " bytes, [0-9.]+ s: done\r?\n")))
      << shown.substr(last);
}

// `tool ... | grep -m1 Sending`: the reader goes away after one line. The
// remote must still get every file whole, and the status is the usual one.
TEST_F(CliTransfer, ClosedStandardOutputEndsNoTransfer) {
  PtyPair line;
  auto receiver = start_receiver(line, {});
  const fs::path status_file = dir.path() / "status";
  const fs::path grep_out = dir.path() / "grep.out";
  // "$0" is the tool, "$1" the port, "$2" the folder, "$3" its standard error, "$4" the status
  // file and "$5" the output of grep. The echo stands inside the braces because the status of the
  // whole pipe is that of grep; the tool's own would be lost.
  const std::string pipeline = R"({ "$0" -p "$1" -d "$2" 2>"$3"; echo $? >"$4"; } | grep -m1 Sending >"$5")";
  ChildProcess shell({"sh", "-c", pipeline, UPDATER_CLI, line.sender_path().string(), firmware().string(),
                      (dir.path() / "tool.err").string(), status_file.string(), grep_out.string()});
  // This 0 is grep's status and says that a line was found.
  EXPECT_EQ(shell.wait_for(120s), 0);
  // grep leaves after this first match, with nearly the whole batch still to be sent, so the
  // tool's later lines go to a pipe that has no reader.
  EXPECT_EQ(read_lines(grep_out), std::vector<std::string>{"3 Sending 1 of 3"});
  // A tool ended by SIGPIPE, signal 13, would have left 141 here instead of 0.
  EXPECT_EQ(read_lines(status_file), std::vector<std::string>{"0"}) << read_text_file(dir.path() / "tool.err");
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete);
  expect_all_received();
}

// A remote that stays silent: the wait's warning is logged once, not at
// each of the sender's 10-second waits; its count follows every 30 s.
TEST_F(CliTransfer, AWarningRepeatedWhileTheRemoteIsSilentIsLoggedOnce) {
  PtyPair line;
  ChildProcess tool({UPDATER_CLI, "-q", "-p", line.sender_path().string(), "-d", firmware().string()},
                    ChildIo().stdout_to(dir.path() / "tool.out").stderr_to(dir.path() / "tool.err"));
  // Two of the sender's 10-second waits, and a part of the third.
  std::this_thread::sleep_for(25s);
  ::kill(tool.pid(), SIGTERM);
  EXPECT_EQ(tool.wait_for(10s), 128 + SIGTERM);
  const std::string waiting = "WARNING:Model:No answer from the receiver while waiting for its request for the start of the transfer";
  const std::vector<std::string> errors = read_lines(dir.path() / "tool.err");
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [&](const std::string& l) { return l.rfind(waiting, 0) == 0; }), 1)
      << read_text_file(dir.path() / "tool.err");
}

// `status` is 128 plus the signal's number, as a shell would report it: SIGINT is 2 and gives 130,
// SIGTERM is 15 and gives 143.
struct StopCase {
  const char* name;
  int signal_number;
  int status;
};
void PrintTo(const StopCase& row, std::ostream* out) { *out << row.name; }
using CliTransferStops = CliTransferRows<StopCase>;

// A person stops the tool in the middle of a file: the remote is told to
// cancel (it sees the CAN bytes), the tool says why and ends with the
// signal's status.
TEST_P(CliTransferStops, StopSignalCancelsTheRemoteAndEndsWithTheSignalsStatus) {
  const StopCase& c = GetParam();
  PtyPair line;
  // A line at the remote's own speed: the batch would take two minutes.
  auto receiver = start_receiver(line, {"--line-baud", "115200"});
  ChildProcess tool({UPDATER_CLI, "-q", "-p", line.sender_path().string(), "-d", firmware().string()},
                    ChildIo().stdout_to(dir.path() / "tool.out").stderr_to(dir.path() / "tool.err"));
  // Three fraction lines mean that data blocks are under way. With ten bits to a byte the line
  // carries 11520 bytes a second, so the first file's 184076 bytes take about 16 s and the signal
  // still falls inside it.
  const auto in_first_file = [&] {
    const auto lines = read_lines(dir.path() / "tool.out");
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("0 ", 0) == 0; }) >= 3;
  };
  for (const auto end = std::chrono::steady_clock::now() + 30s; !in_first_file() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
  }
  // Asks again after the loop, which also ends when its 30 s are over, so that the signal is not
  // sent to a tool that never got this far.
  ASSERT_TRUE(in_first_file()) << read_text_file(dir.path() / "tool.err");
  ::kill(tool.pid(), c.signal_number);
  EXPECT_EQ(tool.wait_for(10s), c.status) << read_text_file(dir.path() / "tool.err");
  // The receiver has an exit status of its own for a sender that cancelled, which tells this apart
  // from a line that just went quiet.
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::sender_cancelled) << read_text_file(dir.path() / "receiver.err");
  const std::vector<std::string> lines = read_lines(dir.path() / "tool.out");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "1 The transfer was interrupted on this computer");
  // One "1 " line and no more: the stop must not be followed or preceded by a second reason, such
  // as a failed write.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("1 ", 0) == 0; }), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliTransferStops,
                         ::testing::Values(StopCase{"ctrl_c", SIGINT, 130}, StopCase{"sigterm", SIGTERM, 143}),
                         row_name<StopCase>);

// Each option is given together with a valid port and folder while a remote is asking for a
// transfer. A tool that overlooked the option would have all it needs to start sending, and the
// byte count would show it.
TEST_F(CliTransfer, AskingForHelpNeverTouchesThePort) {
  struct Case {
    const char* option;
    int status;
    const char* first_line;  // of standard output
  };
  const char* usage = "Usage: ZEdiraVeviduziDidudez [options]";
  const char* version = "ZEdiraVeviduziDidudez " UPDATER_VERSION;
  // Every option the help lists that is not a transfer's (--port, --fdir and
  // --quiet are), and one a person might try.
  const std::vector<Case> cases{{"-h", 0, usage},      {"--help", 0, usage},      {"--help-all", 0, usage},
                                {"-v", 0, version},    {"--version", 0, version}, {"-V", 2, nullptr}};
  // A null `first_line` leaves standard output unchecked: "-V" is not an option of the tool, and
  // there the status 2 is what counts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    PtyPair line;
    std::size_t bytes = 0;
    ToolRun run;
    {
      RecordingRemote remote(line.receiver_path());
      // Gives the remote time for about three requests before the tool starts, so they are already
      // coming in when it does.
      std::this_thread::sleep_for(300ms);
      run = run_tool({c.option, "-p", line.sender_path().string(), "-d", firmware().string()}, 20s);
      // Leaves time for bytes still on their way, so that the count below does not miss a late
      // one.
      std::this_thread::sleep_for(300ms);
      bytes = remote.bytes_received();
    }
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(bytes, 0u) << "the tool wrote to the port";
    if (c.first_line) {
      // at() throws on an empty output, which fails the test, where an index would read past the
      // end.
      EXPECT_EQ(run.stdout_lines.at(0), c.first_line);
    }
  }
}

// An empty name is no port and no folder: a bad command line, told as such.
TEST_F(CliTransfer, EmptyPortOrFolderIsABadCommandLine) {
  for (const auto& [arguments, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-p", "", "-d", firmware().string()}, "error: --port names no port"},
           {{"--port=", "-d", firmware().string()}, "error: --port names no port"},
           {{"-p", "/dev/null", "-d", ""}, "error: --fdir names no folder"}}) {
    SCOPED_TRACE(said);
    const ToolRun run = run_tool(arguments, 20s);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.stderr_text.find(said), std::string::npos) << run.stderr_text;
  }
}

// A file, a folder or a device that is no terminal is named as no serial
// port, not by the system's words for a failed terminal call alone.
TEST_F(CliTransfer, APortThatIsNoSerialPortIsNamedSo) {
  const fs::path file = dir.path() / "plain-file";
  std::ofstream(file) << "not a port";
  for (const fs::path& port : {fs::path("/dev/null"), file, dir.path()}) {
    SCOPED_TRACE(port.string());
    const ToolRun run = run_tool({"-q", "-p", port.string(), "-d", firmware().string()}, 20s);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.stderr_text.find("ERROR:Model:Could not open " + port.string() + ": "), std::string::npos)
        << run.stderr_text;
    EXPECT_NE(run.stderr_text.find("(it is not a serial port)."), std::string::npos) << run.stderr_text;
  }
}

// One habit of the receiver, given as its command-line options.
struct HabitCase {
  const char* name;
  std::vector<std::string> options;
};
void PrintTo(const HabitCase& row, std::ostream* out) { *out << row.name; }
using CliTransferHabits = CliTransferRows<HabitCase>;

// Whatever the habit, the run has to look like an undisturbed one: the same lines, status 0 and
// identical files. The receiver's status is checked first, with its log, as that is where a lost
// step shows.
TEST_P(CliTransferHabits, ShippedSetSurvivesTheBootloadersHabits) {
  PtyPair line;
  auto receiver = start_receiver(line, GetParam().options);
  const ToolRun run = send_shipped_set(line);
  EXPECT_EQ(receiver->wait_for(10s), receiver_exit::batch_complete) << read_text_file(dir.path() / "receiver.err");
  expect_successful_batch_lines(run);
  expect_all_received();
}

INSTANTIATE_TEST_SUITE_P(
    Habits, CliTransferHabits,
    ::testing::Values(HabitCase{"first_eot_acknowledged_at_once", {"--ack-first-eot"}},
                      HabitCase{"next_c_only_after_2_s", {"--next-c-delay-ms", "2000"}},
                      HabitCase{"some_blocks_naked", {"--nak-blocks", "1,2,180,181,900"}},
                      HabitCase{"extra_c_before_every_ack", {"--extra-c-before-ack"}},
                      HabitCase{"slow_acks_while_flash_is_erased", {"--slow-ack-ms", "3000"}},
                      // A flash write outlasts the tool's try on the last block of a
                      // file (180 of the first, 1518 of the batch): the tool writes it
                      // again, and the copy is answered late, after the first's ACK.
                      HabitCase{"first_files_last_ack_10_3_s_late_copy_answered_1_s_later",
                                {"--stale-c-at-block", "180", "--stale-c-count", "0", "--stale-ack-ms", "10300",
                                 "--duplicate-delay-ms", "1000"}},
                      HabitCase{"last_ack_10_3_s_late_copy_answered_350_ms_later",
                                {"--stale-c-at-block", "1518", "--stale-c-count", "0", "--stale-ack-ms", "10300",
                                 "--duplicate-delay-ms", "350"}},
                      HabitCase{"last_ack_10_3_s_late_copy_answered_3_s_later",
                                {"--stale-c-at-block", "1518", "--stale-c-count", "0", "--stale-ack-ms", "10300",
                                 "--duplicate-delay-ms", "3000"}},
                      HabitCase{"every_ack_sent_twice", {"--second-ack-ms", "5"}}),
    row_name<HabitCase>);

// `reason` is the beginning of the tool's "1 " line, so a text that varies may follow it, as after
// "The serial port failed: ". `within` limits the whole run, from the start of the tool to its
// end.
struct FailureCase {
  const char* name;
  std::vector<std::string> options;
  const char* reason;
  std::chrono::seconds within;
};
void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }
using CliTransferFailures = CliTransferRows<FailureCase>;

TEST_P(CliTransferFailures, ReceiverFailuresEndTheToolWithAReasonAndStatusOne) {
  const FailureCase& c = GetParam();
  PtyPair line;
  auto receiver = start_receiver(line, c.options);
  // Taken after the receiver was started, so that its start does not count towards the row's
  // limit.
  const auto started = std::chrono::steady_clock::now();
  const ToolRun run = send_shipped_set(line);
  EXPECT_LT(std::chrono::steady_clock::now() - started, c.within);
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.stdout_lines.empty());
  std::vector<std::string> events;
  for (const std::string& l : run.stdout_lines) {
    if (l.rfind("1 ", 0) == 0) events.push_back(l);
  }
  // Exactly one reason is expected, and it has to be there before it is indexed in the next line.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind(c.reason, 0), 0u) << events[0];
  for (const std::string& l : run.stdout_lines) EXPECT_NE(l, "2 Finished Update");
}

// The limits leave some room above the tool's own waiting time: the silent receiver is given up
// after 60 s and the row allows 75. All of them stay below the 120 s at which send_shipped_set
// would stop the tool, so a tool that hangs fails on its time as well as on its status.
INSTANTIATE_TEST_SUITE_P(
    Failures, CliTransferFailures,
    ::testing::Values(
        FailureCase{"receiver_cancels_mid_file", {"--cancel-at-block", "60"},
                    "1 The receiver cancelled the transfer", 10s},
        FailureCase{"receiver_vanishes_mid_file", {"--vanish-at-block", "60"}, "1 The serial port failed: ", 15s},
        FailureCase{"receiver_never_answers", {"--silent"},
                    "1 The receiver did not ask for the start of the transfer within 60 s", 75s},
        FailureCase{"receiver_asks_for_checksum_mode", {"--start-request", "NAK"},
                    "1 The receiver asked for checksum mode (NAK), which this tool does not send", 10s},
        FailureCase{"receiver_asks_for_ymodem_g", {"--start-request", "G"},
                    "1 The receiver asked for YMODEM-g ('G'), which this tool does not send", 10s}),
    row_name<FailureCase>);

// Needs no receiver, as none of these runs gets as far as a transfer.
TEST_F(CliTransfer, CommandLineAndPortProblemsAreToldPlainly) {
  const ToolRun unopenable = run_tool({"-p", "/nonexistent/ttyACM9", "-d", firmware().string()}, 20s);
  EXPECT_EQ(unopenable.status, 1);
  // The comparison covers the whole output: when the port cannot be opened, neither a "Found file"
  // line nor any trace may appear. The path and the cause go to standard error, which is checked
  // next.
  EXPECT_EQ(unopenable.stdout_lines, std::vector<std::string>{"1 Could not open port!"});
  EXPECT_NE(unopenable.stderr_text.find("ERROR:Model:Could not open /nonexistent/ttyACM9: "), std::string::npos)
      << unopenable.stderr_text;
  // The log file is shared with the wizard: its reader learns which program wrote what follows.
  EXPECT_EQ(unopenable.stderr_text.rfind("INFO:Model:ZEdiraVeviduziDidudez " UPDATER_VERSION " started\n", 0), 0u)
      << unopenable.stderr_text;

  const ToolRun help = run_tool({"--help"}, 20s);
  EXPECT_EQ(help.status, 0);
  std::string help_text;
  // Joined into one text, so that each part can be looked for without regard to the line it stands
  // on.
  for (const std::string& l : help.stdout_lines) help_text += l + "\n";
  EXPECT_EQ(help.stdout_lines.at(0), "Usage: ZEdiraVeviduziDidudez [options]");
  for (const char* part : {"--port", "COM port", "--fdir", "directory of files", "--quiet",
                           "Without --port the port is /dev/ttyACM0", "Exit status:", "  2    the command line was wrong",
                           "  130  stopped by Ctrl+C", "  143  stopped by SIGTERM"}) {
    EXPECT_NE(help_text.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(run_tool({"--bogus"}, 20s).status, 2);
  // --port without its value is a mistake in the command line like an unknown option: status 2,
  // with the usage on standard error.
  const ToolRun missing_value = run_tool({"--port"}, 20s);
  EXPECT_EQ(missing_value.status, 2);
  EXPECT_NE(missing_value.stderr_text.find("Usage: "), std::string::npos) << missing_value.stderr_text;
}

TEST_F(CliTransfer, PortInUseByAnotherTransferIsToldWithItsReason) {
  PtyPair line;
  // A silent receiver never asks for the start, so the first tool keeps waiting and holds the port
  // open while the second one tries it.
  auto receiver = start_receiver(line, {"--silent", "--time-limit-s", "20"});
  std::vector<std::string> first{UPDATER_CLI, "-p", line.sender_path().string(), "-d", firmware().string()};
  // Its output goes to files of its own, because the second tool writes to "tool.out" and
  // "tool.err" in the same folder.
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
  // Made anew after the shipped set was removed, so the large file is the only one to be sent.
  fs::create_directories(firmware());
  // 64 shifted by 20 bits is 67108864 bytes, and divided by 1024 that gives the 65536 blocks.
  write_random_file(firmware() / "large.bin", 64ull << 20, 99);
  PtyPair line;
  // The receiver stops 10 s before the tool's limit of 290 s.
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
  // The full list shows two things: the port is opened before the folder is found to be empty, and
  // no "write" line of the trace appears, so nothing was sent. The last line has no "1 " in front,
  // unlike the other failures.
  EXPECT_EQ(run.stdout_lines, (std::vector<std::string>{
                                  "the port has no modem lines to raise (Inappropriate ioctl for device)",
                                  "No valid files found!"}));
}

}  // namespace

// However late the receiver acknowledges behind a stale 'C', and however it
// answers a block that comes twice, exit status 0 means that the file
// arrived identical; anything else is a failure with a reason. The line is
// paced as a 115200-baud line would be.
struct AnswerCase {
  // A std::string, as the names are put together in answer_cases.
  std::string name;
  std::vector<std::string> options;
};
void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }
using CliTransferAnswers = CliTransferRows<AnswerCase>;

// The file is sent on its own from a separate folder, which keeps a run at this line speed down to
// a few seconds.
TEST_P(CliTransferAnswers, ExitZeroMeansTheFileArrivedIdentical) {
  const fs::path small = dir.path() / "small";
  fs::create_directories(small);
  write_random_file(small / "a.bin", 20000, 7);  // 20 blocks, the last one short
  PtyPair line;
  std::vector<std::string> options = GetParam().options;
  options.insert(options.end(), {"--line-baud", "115200"});
  auto receiver = start_receiver(line, options);
  const ToolRun run = run_tool({"--port", line.sender_path().string(), "--fdir", small.string()});
  const std::string receiver_log = read_text_file(dir.path() / "receiver.err");
  // The two branches tell apart how a row failed: a success that was reported for a different
  // file, or an honest failure with a reason. The last check then asks for status 0 in all rows,
  // so a row that ends with a reason fails too, but with the log beside it.
  if (run.status == 0) {
    EXPECT_EQ(compare_files(small / "a.bin", received() / "a.bin"), "") << receiver_log;
  } else {
    EXPECT_EQ(run.status, 1);
    // More than two characters means that some text follows the "1 ".
    EXPECT_TRUE(std::any_of(run.stdout_lines.begin(), run.stdout_lines.end(),
                            [](const std::string& l) { return l.rfind("1 ", 0) == 0 && l.size() > 2; }));
  }
  EXPECT_EQ(run.status, 0) << "the stale 'C' and the late ACK are told apart: " << receiver_log;
}

// Builds every combination of five delays, a last block damaged or not, and two answers to a
// duplicate: 5 * 2 * 2 = 20 rows. The name holds all three values, which keeps it unique, for
// example "ack_after_250_ms_last_block_damaged_duplicates_nak".
std::vector<AnswerCase> answer_cases() {
  std::vector<AnswerCase> cases;
  for (const int delay : {0, 250, 1000, 2000, 3000}) {
    for (const bool damaged : {false, true}) {
      for (const char* duplicates : {"ack", "nak"}) {
        AnswerCase row{"ack_after_" + std::to_string(delay) + "_ms" + (damaged ? "_last_block_damaged" : "") +
                           "_duplicates_" + duplicates,
                       {"--stale-c-at-block", "5", "--stale-ack-ms", std::to_string(delay), "--duplicates", duplicates}};
        // Block 20 is the last one of the 20000 bytes: 19 blocks of 1024 hold 19456, and the
        // remaining 544 go into the twentieth. A change of the file's size in the test has to be
        // followed here.
        if (damaged) row.options.insert(row.options.end(), {"--damaged-blocks", "20"});
        cases.push_back(row);
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(StaleRequests, CliTransferAnswers, ::testing::ValuesIn(answer_cases()),
                         row_name<AnswerCase>);

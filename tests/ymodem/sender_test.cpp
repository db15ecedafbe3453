// The YMODEM sender against an in-memory receiver on a simulated clock:
// what arrives, what is reported, and how each fault of the line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <functional>
#include <optional>

#include "tests/support/memory_receiver.h"
#include "tests/support/temporary_directory.h"
#include "ymodem/blocks.h"
#include "ymodem/crc16.h"
#include "ymodem/ymodem_sender.h"

namespace fs = std::filesystem;
using ymodem::Bytes;

namespace {

// One call of the sender's report callback as the tests saw it. A negative index marks the failure
// report, whose name then holds the failure's words instead of a file name.
struct Report {
  int index;
  std::string name;
  int total;
  int acknowledged;
};

class SenderTest : public ::testing::Test {
 protected:
  // The generator is seeded with the size, so the same size gives the same bytes on every call and
  // every run. A loop may therefore make its file again without changing what is expected, but two
  // files of equal size have equal content.
  fs::path make_file(const std::string& name, std::size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(random());
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the caller gets the path.
    std::ofstream(_dir / name, std::ios::binary) << content;
    _contents[name] = content;
    return _dir / name;
  }

  void send(test_support::MemoryReceiver& receiver, const std::vector<fs::path>& paths) {
    std::vector<ymodem::FileToSend> files;
    for (const fs::path& path : paths) files.push_back({path, std::nullopt});
    send(receiver, files);
  }

  void send(test_support::MemoryReceiver& receiver, const std::vector<ymodem::FileToSend>& files) {
    ymodem::Sender sender([&](std::size_t size, double timeout) { return receiver.read(size, timeout); },
                          [&](const Bytes& data, double) { receiver.write(data); },
                          [&](ymodem::WarningKind kind, const std::string& what) {
                            (kind == ymodem::WarningKind::no_answer ? read_errors : end_warnings).push_back(what);
                          },
                          receiver.timing());
    const ymodem::BatchResult result =
        sender.send(files, [&](int index, const std::string& name, int total, int acknowledged) {
          reports.push_back({index, name, total, acknowledged});
          // Told before the failure's report, and with its words.
          if (index < 0) {
            EXPECT_EQ(sender.failure().value().reason, name);
          }
        });
    failure = sender.failure();
    // The result says what the reports said.
    EXPECT_EQ(result.failure.has_value(), failure.has_value());
    if (result.failure && failure) {
      EXPECT_EQ(result.failure->reason, failure->reason);
    }
    EXPECT_EQ(result.sent(), !reports.empty() && reports.back().index >= 0 &&
                                 reports.back().acknowledged == reports.back().total);
  }

  // Looks at the last write alone, so it holds only if nothing followed the cancel. The receiver
  // must have been written to at least once, as back() needs an element.
  bool cancel_was_sent(const test_support::MemoryReceiver& receiver) const {
    const Bytes& last = receiver.writes.back();
    return last.size() >= 2 && last[0] == ymodem::CAN && last[1] == ymodem::CAN;
  }

  // Must stay declared before _dir, which refers to its path: members are initialised in the order
  // of declaration.
  test_support::TemporaryDirectory _temp{"sender-test"};
  const fs::path& _dir = _temp.path();
  // What each made file holds, by bare file name, so that it can be compared directly with the
  // receiver's files. It keeps its entries until a test clears it.
  std::map<std::string, std::string> _contents;
  std::vector<Report> reports;
  std::vector<std::string> read_errors;  // the warnings of waits that brought nothing
  std::vector<std::string> end_warnings;  // of a batch counted as sent unconfirmed
  std::optional<ymodem::Failure> failure;
};

// Rounds up to blocks of 1024 bytes, with at least one: 1024 bytes give 2047 / 1024 = 1, 1025 give
// 2048 / 1024 = 2, and 0 bytes give 0, raised to 1.
int packets(std::size_t size) { return std::max<int>(1, static_cast<int>((size + 1023) / 1024)); }

TEST_F(SenderTest, BatchArrivesWholeWithOneReportPerAcknowledgedBlock) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;
  };
  const std::vector<Case> cases{
      {"empty file", {0}},
      {"one byte", {1}},
      {"exactly one block", {1024}},
      {"one byte past a block", {1025}},
      {"block numbers wrap past 255", {300 * 1024 + 7}},
      {"three files", {184076, 990, 37806}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    // Drops the files of the case before, since the receiver's files are compared with the whole
    // map and not name by name.
    _contents.clear();
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) paths.push_back(make_file("f" + std::to_string(i) + ".bin", c.sizes[i]));
    test_support::MemoryReceiver receiver;
    send(receiver, paths);

    EXPECT_TRUE(receiver.batch_ended);
    EXPECT_EQ(receiver.files, _contents);
    std::vector<Report> expected;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      // k starts at 0, so a file has one report more than it has blocks. The empty file expects 0
      // and 1 of 1, and 1025 bytes expect 0, 1 and 2 of 2. The three files have 180, 1 and 37
      // blocks and so 181 + 2 + 38 = 221 reports, in the order of the batch.
      for (int k = 0; k <= packets(c.sizes[i]); ++k) expected.push_back({static_cast<int>(i), "f" + std::to_string(i) + ".bin", packets(c.sizes[i]), k});
    }
    EXPECT_EQ(reports.size(), expected.size());
    // The loop below indexes both lists by the same number. Leaving only this case, and not the
    // test, lets the remaining cases still run.
    if (reports.size() != expected.size()) continue;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(reports[i].index, expected[i].index) << i;
      EXPECT_EQ(reports[i].name, expected[i].name) << i;
      EXPECT_EQ(reports[i].total, expected[i].total) << i;
      EXPECT_EQ(reports[i].acknowledged, expected[i].acknowledged) << i;
    }
  }
}

TEST_F(SenderTest, BlocksAreFramedAsTheProtocolSays) {
  // 307205 bytes: 300 full blocks and a last one with 5 bytes, enough for the block number to pass
  // 255 and for the padding to show.
  const fs::path path = make_file("stm32wb5x_BLE_Stack_full_extended_fw.bin", 300 * 1024 + 5);
  // Set outright, because the mode of a new file depends on the umask of whoever runs the tests,
  // and the header is expected to say 100644.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  test_support::MemoryReceiver receiver;
  send(receiver, {path});

  // The header names the file without its directory, then size, mtime and mode.
  ASSERT_EQ(receiver.headers.size(), 1u);
  // The size is decimal, while the time and the mode are octal without a leading zero. Only the
  // form of the time is checked, as it depends on when the file was made.
  EXPECT_TRUE(std::regex_match(receiver.headers[0], std::regex("307205 [1-7][0-7]* 100644"))) << receiver.headers[0];
  ASSERT_EQ(receiver.files.count("stm32wb5x_BLE_Stack_full_extended_fw.bin"), 1u);

  int data_blocks = 0;
  for (const Bytes& write : receiver.writes) {
    if (write[0] == ymodem::SOH) {
      // 3 bytes of start, number and complement, 128 of data and 2 of CRC make 133. The same frame
      // around 1024 bytes makes the 1029 checked below.
      EXPECT_EQ(write.size(), 133u);
      EXPECT_EQ(write[1], 0) << "only block 0 is a short block";
    }
    if (write[0] != ymodem::STX) continue;
    ++data_blocks;
    EXPECT_EQ(write.size(), 1029u);
    if (write.size() != 1029u) continue;
    // The number counts from 1 and keeps its low 8 bits: block 255 carries 255, block 256 carries
    // 0, and block 301 carries 301 - 256 = 45, with 210 as its complement.
    EXPECT_EQ(write[1], static_cast<std::uint8_t>(data_blocks & 0xFF));
    EXPECT_EQ(write[2], static_cast<std::uint8_t>(0xFF - write[1]));
  }
  EXPECT_EQ(data_blocks, 301);
  // The last block is padded with SUB after the file's last 5 bytes.
  const Bytes& last = *std::find_if(receiver.writes.rbegin(), receiver.writes.rend(),
                                    [](const Bytes& w) { return w[0] == ymodem::STX; });
  // Skips the 3 frame bytes and the file's 5 at the front and the 2 CRC bytes at the end, which
  // leaves 1019 bytes of padding to check.
  EXPECT_TRUE(std::all_of(last.begin() + 3 + 5, last.end() - 2, [](std::uint8_t b) { return b == 0x1A; }));
}

TEST_F(SenderTest, FaultsOfTheReceiverEndAsTheyShould) {
  struct Case {
    const char* what;
    test_support::ReceiverScript script;
    const char* failure;  // nullptr: the batch succeeds
    bool sends_cancel;
    ymodem::FailureKind kind = ymodem::FailureKind::line_failed;
  };
  using K = ymodem::FailureKind;
  const std::vector<Case> cases{
      {"first EOT acknowledged at once", {.ack_first_eot = true}, nullptr, false},
      {"some blocks NAKed once", {.nak_once_blocks = {1, 2, 40}}, nullptr, false},
      {"a stray C and noise before each ACK", {.stray_c_before_ack = true}, nullptr, false},
      {"end of batch never acknowledged", {.ack_end_of_batch = false}, nullptr, false},
      {"device gone as the closing block is written (a remote that resets)", {.end_of_batch_write_fails = true},
       nullptr, false},
      {"a block NAKed for ever", {.nak_always_block = 5}, "did not acknowledge block 5 of a.bin after 10 tries", true,
       K::stopped_answering},
      {"receiver cancels", {.cancel_at_block = 3}, "The receiver cancelled the transfer", false, K::cancelled},
      {"receiver stops answering", {.silent_after_block = 2},
       "stopped answering: no acknowledgement of block 2 of a.bin for 60 s", true, K::stopped_answering},
      {"receiver never starts", {.silent_after_block = 0}, "did not ask for the start of the transfer within 60 s",
       true, K::no_start_request},
      {"device removed", {.throw_on_read_after_block = 2},
       "The serial port failed: Reading from /dev/ttyACM0: the device is gone", false, K::line_failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    test_support::MemoryReceiver receiver(c.script);
    send(receiver, {make_file("a.bin", 50 * 1024 + 1), make_file("b.sfb", 3000)});

    EXPECT_FALSE(reports.empty());
    if (reports.empty()) continue;
    const Report& last = reports.back();
    if (!c.failure) {
      EXPECT_EQ(receiver.files, _contents);
      EXPECT_EQ(last.index, 1);
      EXPECT_EQ(last.acknowledged, last.total);
      EXPECT_EQ(failure, std::nullopt);
      continue;
    }
    EXPECT_EQ(last.index, -1);
    EXPECT_NE(last.name.find(c.failure), std::string::npos) << last.name;
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, c.kind);
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](const Report& r) { return r.index < 0; }), 1);
    EXPECT_EQ(cancel_was_sent(receiver), c.sends_cancel);
    // A file reported complete has arrived whole; the last never is, as the batch did not end.
    for (const Report& r : reports) {
      if (r.index >= 0 && r.acknowledged == r.total) {
        EXPECT_EQ(receiver.files[r.name], _contents[r.name]) << r.name;
      }
    }
    EXPECT_TRUE(std::none_of(reports.begin(), reports.end(), [](const Report& r) { return r.index == 1 && r.acknowledged == r.total; }));
    EXPECT_LE(receiver.elapsed(), std::chrono::seconds(110)) << "gives up within about a minute";
  }
}

// A line that waits whole milliseconds returns at once from a shorter
// wait: the last moments before a deadline must not spin, each silent
// read warning again. Here the receiver asks for checksum mode every
// 1000.3 ms, and the sender waits 3 s for a request for CRC mode.
TEST_F(SenderTest, SilenceIsWarnedOfOncePerReadOnALineOfWholeMilliseconds) {
  using std::chrono::microseconds;
  std::chrono::steady_clock::duration now{};
  ymodem::SenderTiming timing;
  timing.now = [&] { return std::chrono::steady_clock::time_point(now); };
  timing.sleep = [&](std::chrono::milliseconds pause) { now += pause; };
  auto next_nak = std::chrono::steady_clock::duration(microseconds(300));
  int reads = 0;
  ymodem::Sender sender(
      [&](std::size_t, double timeout) {
        if (++reads > 1000) throw std::runtime_error("the sender spun on its reads");
        const auto waited = std::chrono::milliseconds(static_cast<long long>(timeout * 1000));  // as the port does
        if (next_nak <= now + waited) {
          now = std::max(now, next_nak);
          next_nak += microseconds(1000300);
          return Bytes{ymodem::NAK};
        }
        now += waited;
        return Bytes{};
      },
      [](const Bytes&, double) {},
      [&](ymodem::WarningKind, const std::string& what) { read_errors.push_back(what); }, timing);
  const ymodem::BatchResult result = sender.send({{make_file("a.bin", 10), std::nullopt}}, {});
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->kind, ymodem::FailureKind::other_mode) << result.failure->reason;
  EXPECT_LE(reads, 10);
  EXPECT_LE(read_errors.size(), 1u);
}

// The answer limit is waited out whole, on the simulated clock, whether the
// receiver never asks for the start or goes quiet in the middle of a file.
TEST_F(SenderTest, SilentReceiverIsGivenUpOnWithinAboutAMinute) {
  const struct {
    const char* what;
    int silent_after_block;
    ymodem::FailureKind kind;
  } cases[]{
      {"never asks for the start", 0, ymodem::FailureKind::no_start_request},
      {"goes quiet in the middle of a file", 10, ymodem::FailureKind::stopped_answering},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    read_errors.clear();
    test_support::MemoryReceiver receiver({.silent_after_block = c.silent_after_block});
    send(receiver, {make_file("a.bin", 20 * 1024)});
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().index, -1);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, c.kind);
    EXPECT_GE(receiver.elapsed(), std::chrono::seconds(60));
    EXPECT_LE(receiver.elapsed(), std::chrono::seconds(71));
    EXPECT_FALSE(read_errors.empty()) << "each silent read is told to the read-error callback";
    EXPECT_TRUE(end_warnings.empty());
  }
}

#ifdef _WIN32
// Runs `body` while this process holds `file` open with no sharing, as
// another program can on Windows: then no one else may read it.
std::optional<int> run_while_unreadable(const fs::path& file, const fs::path&, const std::function<int()>& body) {
  const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return std::nullopt;
  const int result = body();
  ::CloseHandle(held);
  return result;
}
#else
// Runs `body` in a child process as the user "nobody", for whom a mode-000
// file is unreadable even when the tests run as root; the child's exit code
// is body's result. Nothing when the switch is impossible here.
std::optional<int> run_while_unreadable(const fs::path& file, const fs::path& dir, const std::function<int()>& body) {
  fs::permissions(file, fs::perms::none);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(126);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 126) return std::nullopt;
  return WEXITSTATUS(status);
}
#endif

// The bad file comes second in each case. An empty list of writes then proves that the whole batch
// is checked before the first file is begun, not each file as its turn comes.
TEST_F(SenderTest, BatchThatCannotFinishNeverStarts) {
  struct Case {
    const char* what;
    fs::path second_file;
    const char* failure;
  };
  const std::vector<Case> cases{
      {"a file vanished before the batch", _dir / "vanished.sfb", "Could not read vanished.sfb: "},
      {"a folder in place of a file", _dir, "Could not read "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    test_support::MemoryReceiver receiver;
    send(receiver, {make_file("a.bin", 2048), c.second_file});
    EXPECT_EQ(reports.size(), 1u);
    if (reports.size() != 1u) continue;
    EXPECT_EQ(reports[0].index, -1);
    // rfind from position 0 asks whether the text begins with the expected words. The rest is the
    // system's own message and differs between platforms.
    EXPECT_EQ(reports[0].name.rfind(c.failure, 0), 0u) << reports[0].name;
    EXPECT_TRUE(receiver.writes.empty()) << "the port saw nothing";
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, ymodem::FailureKind::file_unreadable);
    EXPECT_EQ(failure->detail, c.second_file.filename().string());
  }
  // No file system lets a single name pass 1 KiB of UTF-8, so the header's
  // own bound is checked where it is made.
  EXPECT_FALSE(ymodem::header_block({.name = std::string(1020, 'n'), .size = 123456}));
  // A name of 255 characters no longer fits a 128-byte block but does fit one of 1024, so it must
  // be accepted. The 1020 above leave too little room for the size: with the separating zero and
  // six digits they need 1027 bytes.
  EXPECT_TRUE(ymodem::header_block({.name = std::string(255, 'n'), .size = 123456}));
}

TEST_F(SenderTest, FileThatThisUserMayNotReadEndsTheBatchBeforeItStarts) {
  const fs::path locked = make_file("locked.sfb", 4096);
  const fs::path readable = make_file("a.bin", 2048);
  // `body` may run in a forked child, where a failed EXPECT or a changed member would not reach
  // this process. All checks are therefore folded into the returned number, 0 for as expected and
  // 1 for anything else.
  const std::optional<int> result = run_while_unreadable(locked, _dir, [&] {
    test_support::MemoryReceiver receiver;
    send(receiver, {readable, locked});
    const bool refused = reports.size() == 1 && reports[0].index == -1 &&
                         reports[0].name == "Could not read locked.sfb: Permission denied";
    return refused && receiver.writes.empty() ? 0 : 1;
  });
  if (!result) GTEST_SKIP() << "cannot make the file unreadable to this test here";
  EXPECT_EQ(*result, 0) << "refused before the first byte, naming the file and the reason";
}

TEST_F(SenderTest, BlockIsWrittenAgainOnceTheReceiverHasAnsweredItsCopy) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    const char* what;
    test_support::ReceiverScript script;
    std::size_t extra_writes;  // blocks written twice
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds at_most;
  };
  // A request that comes later than one that crossed the copy on the wire
  // could answers the copy (a request at once may have crossed it): the
  // copy is written again at once, and once that is acknowledged nothing
  // more is waited for. A single early request is taken as the answer once
  // the try has passed in silence.
  const std::vector<Case> cases{
      {"a damaged block asked for again with 'C' every second",
       {.c_once_blocks = {3}, .c_repeat_interval = milliseconds(1000)}, 1, milliseconds(1000), milliseconds(1500)},
      {"a damaged block asked for again with 'C' every 4.25 s",
       {.c_once_blocks = {3}, .c_repeat_interval = milliseconds(4250)}, 1, milliseconds(4250), milliseconds(4750)},
      {"a damaged block asked for again with one 'C' only", {.c_once_blocks = {3}}, 1, seconds(10),
       milliseconds(10500)},
      {"a header asked for again with 'C' every second",
       {.c_for_first_header = true, .c_repeat_interval = milliseconds(1000)}, 1, milliseconds(1000),
       milliseconds(1500)},
      {"a stale 'C' right before the ACK", {.stray_c_before_ack = true}, 0, milliseconds(0), milliseconds(100)},
      {"a stale 'C', then the ACK 3 s later", {.stale_c_block = 5, .stale_c_ack_delay = milliseconds(3000)}, 0,
       milliseconds(3000), milliseconds(3100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::MemoryReceiver receiver(c.script);
    test_support::MemoryReceiver clean;
    const fs::path file = make_file("a.bin", 10 * 1024);
    send(clean, {file});
    send(receiver, {file});
    EXPECT_EQ(receiver.files, clean.files);
    EXPECT_EQ(receiver.writes.size(), clean.writes.size() + c.extra_writes);
    EXPECT_GE(receiver.elapsed() - clean.elapsed(), c.at_least);
    EXPECT_LE(receiver.elapsed() - clean.elapsed(), c.at_most);
  }
}

// A receiver that clears its input right after each answer (lrzsz's rb)
// loses a block written at once after an answer, and says so only with a
// NAK after its own time-out. The batch loses one block to it, not one
// each time: the copy written again, and all after it, reach it whole.
// A line that never lost a block is never slowed.
TEST_F(SenderTest, ReceiverThatClearsItsInputAfterEachAnswerLosesOneBlockOnly) {
  const std::vector<fs::path> batch{make_file("a.bin", 20 * 1024), make_file("b.sfb", 5000)};
  test_support::MemoryReceiver clean;
  send(clean, batch);
  EXPECT_LT(clean.elapsed(), clean.writes.size() * std::chrono::milliseconds(1));

  test_support::MemoryReceiver receiver({.clears_input_after_answer = std::chrono::microseconds(500)});
  send(receiver, batch);
  EXPECT_EQ(receiver.files, _contents);
  EXPECT_TRUE(receiver.batch_ended);
  EXPECT_EQ(receiver.writes.size(), clean.writes.size() + 1);
  EXPECT_LT(receiver.elapsed() - clean.elapsed(), std::chrono::seconds(7));
}

TEST_F(SenderTest, ReceiverThatAsksAgainAndThenCancelsIsServedBeforeItCancels) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    std::chrono::milliseconds interval;
    int requests_before_cancel;
  };
  // The second copy has to come on a repeated request. Five requests a second apart are over in
  // about 5 s, so a sender that sat out the 10 s allowed for a single 'C' would be cancelled
  // first.
  const std::vector<Case> cases{
      {"a 'C' every second, cancelling after 5", milliseconds(1000), 5},
      {"a 'C' every 3 s, cancelling after 4", milliseconds(3000), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    test_support::MemoryReceiver receiver(
        {.c_once_blocks = {2}, .c_repeat_interval = c.interval, .c_requests_before_cancel = c.requests_before_cancel});
    send(receiver, {make_file("a.bin", 10 * 1024)});
    EXPECT_EQ(receiver.files, _contents);
    // Index 0 in the last report means that no failure followed; a failure would have left -1
    // there.
    EXPECT_EQ(reports.back().index, 0);
  }
}

// However late the ACK behind a stale 'C' comes, a batch that ends as sent
// has arrived whole: that ACK is never taken for the answer to another
// copy, nor the answer to a duplicate for the next block. (A request that
// crossed the copy on the wire comes alone: two requests for one copy
// mean the receiver did not take it.)
TEST_F(SenderTest, StaleRequestsBeforeLateAcknowledgementsNeverMakeAWrongSuccess) {
  using std::chrono::milliseconds;
  const std::vector<milliseconds> ack_delays{milliseconds(0), milliseconds(250), milliseconds(1000),
                                              milliseconds(2000), milliseconds(3000)};
  const std::vector<test_support::DuplicateAnswer> duplicate_answers{test_support::DuplicateAnswer::ack, test_support::DuplicateAnswer::nak,
                                                              test_support::DuplicateAnswer::none};
  const fs::path file = make_file("a.bin", 20000);  // 20 blocks, the last one short
  for (const auto delay : ack_delays) {
    for (const auto duplicates : duplicate_answers) {
      for (const bool damaged_last_block : {false, true}) {
        SCOPED_TRACE(testing::Message() << "ACK " << delay.count() << " ms late, duplicates answered with "
                                        << static_cast<int>(duplicates) << ", last block damaged "
                                        << damaged_last_block);
        reports.clear();
        test_support::ReceiverScript script{.stray_c_before_ack = false,
                                    .stale_c_block = 5,
                                    .stale_c_ack_delay = delay,
                                    .duplicate_answer = duplicates,
                                    .answer_latency = std::chrono::microseconds(1000)};
        if (damaged_last_block) script.nak_once_blocks = {20};
        test_support::MemoryReceiver receiver(script);
        send(receiver, {file});
        ASSERT_FALSE(reports.empty());
        const bool sent = reports.back().index == 0 && reports.back().acknowledged == reports.back().total;
        EXPECT_TRUE(sent) << reports.back().name;
        if (sent) {
          EXPECT_EQ(receiver.files, _contents);
        }
      }
    }
  }
}

TEST_F(SenderTest, ReceiverThatAsksForAnotherModeIsToldWithinSeconds) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> start;
    const char* failure;  // nullptr: the receiver falls back to CRC mode in time
  };
  // The last case starts with the same NAK as the first and then asks with 'C'. A sender that gave
  // up on the first NAK would fail it, so the refusal has to wait a little for a better request.
  const std::vector<Case> cases{
      {"checksum mode", {ymodem::NAK}, "The receiver asked for checksum mode (NAK), which this tool does not send"},
      {"YMODEM-g", {'G', 'G'}, "The receiver asked for YMODEM-g ('G'), which this tool does not send"},
      {"checksum mode, then CRC mode", {ymodem::NAK, 'C'}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    test_support::MemoryReceiver receiver({.start = c.start});
    send(receiver, {make_file("a.bin", 3000)});
    EXPECT_FALSE(reports.empty());
    if (reports.empty()) continue;
    if (!c.failure) {
      EXPECT_EQ(reports.back().index, 0);
      EXPECT_EQ(receiver.files, _contents);
      continue;
    }
    EXPECT_EQ(reports.back().index, -1);
    EXPECT_EQ(reports.back().name, c.failure);
    EXPECT_EQ(failure.value().kind, ymodem::FailureKind::other_mode);
    EXPECT_TRUE(cancel_was_sent(receiver));
    // Well below the 60 s allowed to a receiver that asks for nothing: this one did answer, and
    // waiting longer would only delay the reason.
    EXPECT_LE(receiver.elapsed(), std::chrono::seconds(15));
  }
}

// Once every file was acknowledged, a receiver that stays silent has had
// the whole batch: a remote resetting behind its USB bridge, or a receiver
// that loses its last ACK as it exits.
TEST_F(SenderTest, SilentEndOfBatchCountsAsSentWithAWarningWithinSeconds) {
  struct Case {
    const char* what;
    test_support::ReceiverScript script;
    const char* warning;
    std::chrono::seconds at_most;  // after the last file's end was acknowledged
  };
  const std::vector<Case> cases{
      {"the closing block is not answered", {.ack_end_of_batch = false},
       "did not acknowledge the end of the batch", std::chrono::seconds(6)},
      // Its end written once more after a try of silence, since the answer
      // to it may have been lost behind an ACK that was another's.
      {"the closing block is never asked for", {.silent_after_files = 1},
       "did not ask for the end of the batch", std::chrono::seconds(21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    read_errors.clear();
    end_warnings.clear();
    test_support::MemoryReceiver clean;
    test_support::MemoryReceiver receiver(c.script);
    const fs::path file = make_file("a.bin", 3000);
    send(clean, {file});
    send(receiver, {file});
    EXPECT_EQ(receiver.files, _contents);
    EXPECT_EQ(std::count(receiver.writes.begin(), receiver.writes.end(), ymodem::end_of_batch_block()), 1)
        << "written once";
    EXPECT_LE(receiver.elapsed() - clean.elapsed(), c.at_most);
    EXPECT_EQ(reports.back().index, 0);
    EXPECT_EQ(reports.back().acknowledged, reports.back().total);
    ASSERT_EQ(end_warnings.size(), 1u) << "one warning, of its own kind";
    EXPECT_NE(end_warnings[0].find(c.warning), std::string::npos) << end_warnings[0];
    EXPECT_EQ(failure, std::nullopt);
  }
}

// An ACK carries no number: the answer to a copy written again, or a
// receiver's second ACK, may come after the next block or the EOT, however
// late. A batch that ends as sent still holds every file whole and ended.
TEST_F(SenderTest, LateOrDoubledAnswerIsNeverTakenForAnotherBlocks) {
  using std::chrono::milliseconds;
  struct Case {
    std::string what;
    test_support::ReceiverScript script;
  };
  std::vector<Case> cases;
  // a.bin has 20 data blocks, b.sfb 3: block 20 ends the first file, 23 the batch.
  for (const int block : {20, 23}) {
    for (const int answered_after : {0, 350, 1000, 3000, 9500}) {
      cases.push_back({"block " + std::to_string(block) + "'s ACK 10.3 s late, its copy answered " +
                           std::to_string(answered_after) + " ms later",
                       {.stale_c_block = block,
                        .stale_c_count = 0,
                        .stale_c_ack_delay = milliseconds(10300),
                        .duplicate_answer_delay = milliseconds(answered_after),
                        .answer_latency = std::chrono::microseconds(1000)}});
    }
  }
  cases.push_back({"every ACK sent twice, 50 ms apart",
                   {.second_ack_after = milliseconds(50), .answer_latency = std::chrono::microseconds(1000)}});
  cases.push_back({"every ACK sent twice, the first EOT taken",
                   {.ack_first_eot = true, .second_ack_after = milliseconds(50)}});
  cases.push_back({"every ACK sent twice, the last block's ACK 10.3 s late",
                   {.stale_c_block = 23,
                    .stale_c_count = 0,
                    .stale_c_ack_delay = milliseconds(10300),
                    .duplicate_answer_delay = milliseconds(1000),
                    .second_ack_after = milliseconds(50)}});
  const std::vector<fs::path> batch{make_file("a.bin", 20000), make_file("b.sfb", 3000)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    test_support::MemoryReceiver receiver(c.script);
    send(receiver, batch);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().index, 1) << reports.back().name;
    EXPECT_EQ(reports.back().acknowledged, reports.back().total);
    EXPECT_EQ(receiver.files, _contents) << "every file stored whole, its end taken";
    EXPECT_TRUE(receiver.batch_ended);
  }
}

// A remote that resets once it has its files takes its USB serial port
// with it: every file's end was taken, so the batch counts as sent.
TEST_F(SenderTest, RemoteThatGoesAwayAfterItsLastFileCountsAsSent) {
  const std::vector<fs::path> batch{make_file("a.bin", 3000), make_file("b.sfb", 2000)};
  for (const int after_ms : {0, 200, 3000}) {
    SCOPED_TRACE(after_ms);
    reports.clear();
    end_warnings.clear();
    test_support::MemoryReceiver receiver(
        {.gone_after_files = 2, .gone_after = std::chrono::milliseconds(after_ms)});
    send(receiver, batch);
    EXPECT_EQ(receiver.files, _contents);
    EXPECT_EQ(reports.back().index, 1) << reports.back().name;
    EXPECT_EQ(reports.back().acknowledged, reports.back().total);
    ASSERT_EQ(end_warnings.size(), 1u);
    EXPECT_NE(end_warnings[0].find("went away"), std::string::npos) << end_warnings[0];
  }
  // Before the last file's end, going away is a lost line.
  reports.clear();
  test_support::MemoryReceiver receiver({.gone_after_files = 1});
  send(receiver, batch);
  EXPECT_EQ(reports.back().index, -1);
  EXPECT_EQ(failure.value().kind, ymodem::FailureKind::line_failed);
}

// The bytes sent are the bytes checked: a file overwritten in its folder
// before or while the batch runs never ends as sent.
TEST_F(SenderTest, FileThatChangedSinceItWasCheckedIsNeverSentAsWhole) {
  const fs::path path = make_file("a.bin", 20 * 1024);
  const std::string& content = _contents["a.bin"];
  ymodem::Sha256 hash;
  hash.add({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
  const ymodem::CheckedContent checked{content.size(), hash.finish()};
  const std::string other(content.size(), 'x');
  struct Case {
    const char* what;
    ymodem::CheckedContent checked;
    int overwrite_after_writes;  // -1: never
    const char* reason;
    bool before_any_byte;
  };
  const std::vector<Case> cases{
      {"its size changed", {content.size() + 1, checked.sha256}, -1,
       "a.bin changed after it was checked: it now holds 20480 bytes, not 20481", true},
      {"its bytes are not the ones checked", {content.size(), {}}, -1,
       "a.bin changed while it was being sent", false},
      {"overwritten after 8 blocks", checked, 10, "a.bin changed while it was being sent", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::binary) << content;
    reports.clear();
    test_support::MemoryReceiver receiver;
    ymodem::Sender sender([&](std::size_t size, double timeout) { return receiver.read(size, timeout); },
                          [&](const Bytes& data, double) {
                            receiver.write(data);
                            // cp rewrites the file in place, into the stream the sender holds open.
                            if (static_cast<int>(receiver.writes.size()) == c.overwrite_after_writes) {
                              std::ofstream(path, std::ios::binary | std::ios::trunc) << other;
                            }
                          },
                          {}, receiver.timing());
    sender.send({{path, c.checked}}, [&](int index, const std::string& name, int total, int acknowledged) {
      reports.push_back({index, name, total, acknowledged});
    });
    ASSERT_EQ(reports.back().index, -1);
    EXPECT_NE(reports.back().name.find(c.reason), std::string::npos) << reports.back().name;
    EXPECT_EQ(sender.failure().value().kind, ymodem::FailureKind::file_changed);
    EXPECT_TRUE(receiver.files.empty()) << "its end was never written";
    if (c.before_any_byte) {
      EXPECT_TRUE(receiver.writes.empty());
    } else {
      EXPECT_TRUE(cancel_was_sent(receiver));
    }
  }
}

// An error of the caller's own callback is neither the line's nor the
// receiver's: it is told as unexpected, in its own words, and the failure
// says where it came from.
TEST_F(SenderTest, ErrorOfTheFileCallbackIsToldAsTheCallersOwn) {
  test_support::MemoryReceiver receiver;
  ymodem::Sender sender([&](std::size_t size, double timeout) { return receiver.read(size, timeout); },
                        [&](const Bytes& data, double) { receiver.write(data); }, {},
                        receiver.timing());
  sender.send({{make_file("a.bin", 5 * 1024), std::nullopt}}, [&](int index, const std::string& name, int total, int acknowledged) {
    reports.push_back({index, name, total, acknowledged});
    if (acknowledged == 2) throw std::length_error("the window's queue is full");
  });
  ASSERT_EQ(reports.back().index, -1);
  EXPECT_EQ(reports.back().name, "An unexpected error ended the transfer: the window's queue is full");
  ASSERT_TRUE(sender.failure());
  EXPECT_EQ(sender.failure()->kind, ymodem::FailureKind::caller_failed);
  EXPECT_EQ(sender.failure()->detail, "the window's queue is full");
  EXPECT_TRUE(cancel_was_sent(receiver)) << "the receiver is not left waiting";
}

TEST_F(SenderTest, FileThatShrinksDuringTheBatchIsNeverReportedComplete) {
  const fs::path path = make_file("a.bin", 10 * 1024);
  test_support::MemoryReceiver receiver;
  ymodem::Sender sender([&](std::size_t size, double timeout) { return receiver.read(size, timeout); },
                        [&](const Bytes& data, double) { receiver.write(data); }, {},
                        receiver.timing());
  sender.send({{path, std::nullopt}}, [&](int index, const std::string& name, int total, int acknowledged) {
    reports.push_back({index, name, total, acknowledged});
    if (acknowledged == 2) fs::resize_file(path, 3 * 1024 + 1);
  });
  EXPECT_EQ(reports.back().index, -1);
  EXPECT_NE(reports.back().name.find("Could not read a.bin: it ended or failed before its 10240 bytes"),
            std::string::npos) << reports.back().name;
  EXPECT_TRUE(cancel_was_sent(receiver));
  EXPECT_TRUE(std::none_of(reports.begin(), reports.end(), [](const Report& r) { return r.index >= 0 && r.acknowledged == r.total; }));
}

}  // namespace

namespace {

TEST(Crc16, MatchesTheXmodemCheckValues) {
  const std::string check = "123456789";
  EXPECT_EQ(ymodem::crc16_xmodem(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0x31C3);
  // No input leaves the register at its starting value, which is thus pinned to 0. The zeros below
  // check the same: from a start of 0 they change nothing, while from 0xFFFF they would.
  EXPECT_EQ(ymodem::crc16_xmodem({}), 0x0000);
  const std::uint8_t zeros[128] = {};
  EXPECT_EQ(ymodem::crc16_xmodem(zeros), 0x0000);
  const std::uint8_t ff[2] = {0xFF, 0xFF};
  EXPECT_EQ(ymodem::crc16_xmodem(ff), 0x1D0F);
  // A whole data block and a length that is no multiple of eight, with the
  // values of an independent implementation (Python's binascii.crc_hqx).
  std::vector<std::uint8_t> block(1024);
  // The cast keeps the low 8 bits, so the block is the run 0 to 255 four times over and holds
  // every byte value.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(ymodem::crc16_xmodem(block), 0xC2E0);
  // 1021 is 127 times 8 and 5 more, so an implementation that takes eight bytes at a time has to
  // handle a remainder here.
  std::vector<std::uint8_t> odd(1021);
  for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<std::uint8_t>(i * 37 + 11);
  EXPECT_EQ(ymodem::crc16_xmodem(odd), 0xE447);
}

}  // namespace

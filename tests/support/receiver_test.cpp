// Checks ymodem_test_receiver against a sender nobody here wrote (sb from
// lrzsz), so the updater's own tests can trust what the receiver reports;
// also that it refuses headers that would write outside its folder, and
// that its line faults repeat from a seed.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/receiver/faulty_line.h"
#include "tests/support/receiver/tty_port.h"
#include "tests/support/receiver_exit.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "ymodem/blocks.h"

namespace {

using namespace std::chrono_literals;
using namespace test_support;

// Long enough for any case here, short enough that a hang fails the test.
constexpr auto run_limit = 60s;

// Runs the receiver program as a child process on one end of a pty while the test starts or plays
// the sender on the other end, then judges it by its exit status, its log and the files it leaves.
// One parameterised suite built on this fixture drives the receiver with sb, the other writes it a
// single hand-made header block. The line faults are tested apart from the fixture, in memory,
// with neither a process nor a pty.
class ReceiverRun : public ::testing::Test {
 protected:
  ReceiverRun() { std::filesystem::create_directory(in_); }

  ChildProcess start_receiver(const std::vector<std::string>& options) {
    // The receiver's own limit of 90 s is longer than the 60 s of run_limit, so a hang shows up as
    // a failed wait in the test and not as the receiver's time_limit status.
    std::vector<std::string> argv{
        YMODEM_TEST_RECEIVER, "--port", pty_.receiver_path(), "--out", out_,
        "--time-limit-s",     "90"};
    argv.insert(argv.end(), options.begin(), options.end());
    return ChildProcess(argv, ChildIo().stderr_to(receiver_log_));
  }

  // Streamed into the assertions, so gtest calls it only when one fails. A log that was never
  // created reads as empty, which is the sender's case in the tests that run no sb.
  std::string logs() const {
    return "receiver said:\n" + read_text_file(receiver_log_) + "sender said:\n" +
           read_text_file(sender_log_);
  }

  // Declared first because the paths below are built from it in declaration order. It is also
  // destroyed last, after the pty. Only in_ is created by the fixture; out_ is left to the
  // receiver.
  TemporaryDirectory work_{"receiver-test"};
  PtyPair pty_;
  std::filesystem::path in_ = work_.path() / "in";
  std::filesystem::path out_ = work_.path() / "out";
  std::filesystem::path receiver_log_ = work_.path() / "receiver.log";
  std::filesystem::path sender_log_ = work_.path() / "sender.log";
};

struct SbCase {
  const char* name;
  std::vector<std::string> options;
  int receiver_status;
  bool delivered;            // sb succeeds and every file arrives intact
  std::string expected_log;  // what the receiver must have logged
};

// gtest finds this overload through the argument's type and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const SbCase& run, std::ostream* out) { *out << run.name; }

class ReceiverAgainstSb : public ReceiverRun, public ::testing::WithParamInterface<SbCase> {};

struct SentFile {
  const char* name;
  std::uint64_t size;
};

// sb sends 1 KiB blocks and ends a file in 128-byte ones, so the data
// blocks of the batch are odd.bin 1-5 and large.bin 6-305; 261 is the first
// whose number wraps to 0.
const std::array sent_files{
    SentFile{"empty.bin", 0},
    SentFile{"odd.bin", 1500},
    SentFile{"large.bin", 300'000},
};

TEST_P(ReceiverAgainstSb, EndsTheBatchAsScripted) {
  const SbCase& run = GetParam();
  std::vector<std::string> sb{LRZSZ_SB, "--ymodem", "-k", "--quiet"};
  // The seed differs per file, so content delivered under the wrong name would not compare equal,
  // yet each run sends the same bytes.
  for (std::size_t i = 0; i < sent_files.size(); ++i) {
    write_random_file(in_ / sent_files[i].name, sent_files[i].size, i + 1);
    sb.push_back(in_ / sent_files[i].name);
  }
  ChildProcess receiver = start_receiver(run.options);
  // sb speaks the protocol on its standard input and output, so these are put on the pty; stderr
  // goes to a file to keep messages off the line.
  ChildProcess sender(sb, ChildIo().use_terminal(pty_.sender_path()).stderr_to(sender_log_));

  EXPECT_EQ(receiver.wait_for(run_limit), run.receiver_status) << logs();
  EXPECT_NE(read_text_file(receiver_log_).find(run.expected_log), std::string::npos) << logs();
  const auto sender_status = sender.wait_for(10s);
  // An assertion that ends the test, because the status is dereferenced below and there is none if
  // sb is still running.
  ASSERT_TRUE(sender_status) << "sb did not finish\n" << logs();
  // In a scripted cancel or vanish sb has to notice the broken batch and fail. What reached the
  // output folder by then is not compared.
  if (!run.delivered) {
    EXPECT_NE(*sender_status, 0) << logs();
    return;
  }
  EXPECT_EQ(*sender_status, 0) << logs();
  for (const SentFile& file : sent_files) {
    EXPECT_EQ(compare_files(in_ / file.name, out_ / file.name), "") << logs();
  }
}

// Blocks 1 and 6 are the first of odd.bin and of large.bin. Block 261 is the 256th of large.bin (5
// + 256), whose one-byte number is 256 mod 256 = 0. Block 5 is the last of odd.bin: 1500 bytes are
// one block of 1024 and 476 more, which take four of 128. The names become part of the test names,
// so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiverAgainstSb,
    ::testing::Values(
        SbCase{"plain", {}, receiver_exit::batch_complete, true, "received large.bin 300000 bytes"},
        SbCase{"naks_across_files_and_wrap",
               {"--nak-blocks", "1,6,261"},
               receiver_exit::batch_complete,
               true,
               "NAKing data block 261"},
        SbCase{"first_eot_acked_slow_acks_late_c",
               {"--ack-first-eot", "--slow-ack-ms", "300", "--next-c-delay-ms", "300"},
               receiver_exit::batch_complete,
               true,
               "received large.bin 300000 bytes"},
        SbCase{"cancel",
               {"--cancel-at-block", "5"},
               receiver_exit::scripted_cancel,
               false,
               "cancelling at data block 5"},
        SbCase{"vanish",
               {"--vanish-at-block", "5"},
               receiver_exit::scripted_vanish,
               false,
               "vanishing at data block 5"}),
    [](const ::testing::TestParamInfo<SbCase>& info) { return std::string(info.param.name); });

struct UnsafeHeader {
  const char* name;
  std::string payload;  // of block 0
};

void PrintTo(const UnsafeHeader& header, std::ostream* out) { *out << header.name; }

class ReceiverRefuses : public ReceiverRun, public ::testing::WithParamInterface<UnsafeHeader> {};

// Reads from the line until `wanted` has gone by, or gives up after 5 s.
bool saw(test_receiver::Line& line, const std::string& wanted) {
  // Everything read is kept, so a match split over two reads is still found. Bytes that arrive
  // behind the match in the same read are lost to a later call.
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::array<std::uint8_t, 64> buffer{};
  while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    // A read that times out returns 0 and appends nothing; the 100 ms limit lets the loop look at
    // the deadline again.
    seen.append(buffer.begin(),
                buffer.begin() + static_cast<std::ptrdiff_t>(line.read_some(buffer, 100ms)));
  }
  return seen.find(wanted) != std::string::npos;
}

TEST_P(ReceiverRefuses, HeaderWithCancelAndWritesNothing) {
  ChildProcess receiver = start_receiver({"--c-interval-ms", "100"});
  test_receiver::TtyPort sender(pty_.sender_path());
  // The header is written only once the receiver has asked for it. The short interval between
  // requests keeps this wait brief.
  ASSERT_TRUE(saw(sender, "C")) << logs();
  const std::string& payload = GetParam().payload;
  sender.write(ymodem::frame_block(
      0, std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()),
      ymodem::SHORT_BLOCK, 0));

  // Two CAN bytes (0x18) in a row are how the receiver calls off the batch.
  EXPECT_TRUE(saw(sender, "\x18\x18")) << logs();
  EXPECT_EQ(receiver.wait_for(10s), receiver_exit::bad_header) << logs();
  // From out_, "../evil" leads to this path, beside the output folder. A file written for
  // "in/evil" would instead show up in the check of out_ below.
  EXPECT_FALSE(std::filesystem::exists(work_.path() / "evil"));
  // Both a folder that was never created and an empty one count as nothing written.
  EXPECT_TRUE(!std::filesystem::exists(out_) || std::filesystem::is_empty(out_));
}

std::string name_and_fields(std::string_view name, std::string_view fields) {
  // The NUL is appended as a single char, since a string literal holding it would be cut short
  // there when converted to std::string.
  return std::string(name) + '\0' + std::string(fields);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ReceiverRefuses,
    ::testing::Values(UnsafeHeader{"parent", name_and_fields("../evil", "5 0 100644")},
                      UnsafeHeader{"subfolder", name_and_fields("in/evil", "5")},
                      UnsafeHeader{"dot_dot", name_and_fields("..", "5")},
                      UnsafeHeader{"no_length", "evil"},
                      UnsafeHeader{"bad_length", name_and_fields("evil", "5x")}),
    [](const ::testing::TestParamInfo<UnsafeHeader>& info) {
      return std::string(info.param.name);
    });

// Hands out a fixed byte stream to reads and keeps what is written.
class MemoryLine final : public test_receiver::Line {
 public:
  explicit MemoryLine(std::vector<std::uint8_t> incoming) : incoming_(std::move(incoming)) {}

  std::size_t read_some(std::span<std::uint8_t> out, std::chrono::milliseconds) override {
    // At the end of the stream this gives 0, the same answer TtyPort gives on a timeout, and that
    // ends the reading loop in through_faulty_line.
    const std::size_t count = std::min(out.size(), incoming_.size() - position_);
    std::copy_n(incoming_.begin() + static_cast<std::ptrdiff_t>(position_), count, out.begin());
    position_ += count;
    return count;
  }
  void write(std::span<const std::uint8_t> bytes) override {
    written.insert(written.end(), bytes.begin(), bytes.end());
  }

  std::vector<std::uint8_t> written;

 private:
  std::vector<std::uint8_t> incoming_;
  std::size_t position_ = 0;
};

struct Damaged {
  std::vector<std::uint8_t> read;
  std::vector<std::uint8_t> written;
};

// Sends `traffic` through a faulty line both ways, reading in `chunk`s.
Damaged through_faulty_line(const std::vector<std::uint8_t>& traffic, double rate,
                            std::uint64_t seed, std::size_t chunk) {
  // Has to outlive the faulty line that is built on it, and is read directly afterwards for the
  // bytes that came through the writes.
  MemoryLine memory(traffic);
  test_receiver::FaultyLine faulty(memory, rate, seed);
  Damaged result;
  std::vector<std::uint8_t> buffer(chunk);
  while (const std::size_t got = faulty.read_some(buffer, 0ms)) {
    result.read.insert(result.read.end(), buffer.begin(),
                       buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  for (std::size_t at = 0; at < traffic.size(); at += chunk) {
    // The last piece may be short: 20,000 bytes in chunks of 333 make 60 full writes and one of
    // 20. Without the minimum, subspan would reach past the end.
    faulty.write(std::span(traffic).subspan(at, std::min(chunk, traffic.size() - at)));
  }
  result.written = memory.written;
  return result;
}

TEST(FaultyLine, SeedAloneDecidesTheFaults) {
  std::vector<std::uint8_t> traffic(20'000);
  for (std::size_t i = 0; i < traffic.size(); ++i) traffic[i] = static_cast<std::uint8_t>(i * 7);

  const Damaged first = through_faulty_line(traffic, 0.01, 42, 1000);
  // Same seed but other chunk sizes: the faults must depend on a byte's place in the stream, not
  // on how the calls cut it up.
  const Damaged again = through_faulty_line(traffic, 0.01, 42, 333);
  EXPECT_EQ(first.read, again.read);
  EXPECT_EQ(first.written, again.written);
  EXPECT_NE(through_faulty_line(traffic, 0.01, 43, 1000).read, first.read);

  // About a third of 1 % of the bytes are dropped each way.
  for (const auto* damaged : {&first.read, &first.written}) {
    // A third of 1 % of 20,000 is about 67 bytes, so the bounds of 30 and 120 leave room for
    // chance on either side.
    EXPECT_GT(damaged->size(), traffic.size() - 120);
    EXPECT_LT(damaged->size(), traffic.size() - 30);
  }
  const Damaged clean = through_faulty_line(traffic, 0.0, 42, 1000);
  EXPECT_EQ(clean.read, traffic);
  EXPECT_EQ(clean.written, traffic);
}

}  // namespace

// The command-line tool against a bootloader it was not written with:
// U-Boot's "loady" on QEMU's emulated Arm board takes one file into RAM,
// and U-Boot's own size report and CRC-32 of that RAM are checked against
// the file sent.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>

#include "tests/bootloader/uboot_console.h"
#include "tests/support/shipped_set.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bootloader_test::UBootConsole;
using test_support::SHIPPED_SET;
using test_support::ToolRun;

namespace {

// The board's RAM starts at 0x40000000; U-Boot moves itself, its stack and
// the device tree to the top (bdinfo: reserved from 0x45df3000), which
// leaves some 90 MiB free from here.
const std::string LOAD_ADDRESS = "0x40200000";
constexpr auto BOOT_LIMIT = 60s;
constexpr auto TRANSFER_LIMIT = 120s;
constexpr auto COMMAND_LIMIT = 10s;

std::string hex(std::uint64_t value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

std::uint32_t file_crc32(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, 64 * 1024> chunk{};
  uLong crc = crc32(0, nullptr, 0);
  while (in.read(chunk.data(), chunk.size()), in.gcount() > 0) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(in.gcount()));
  }
  return static_cast<std::uint32_t>(crc);
}

// The text of the first match of `pattern`'s group 1, or "" when none.
std::string first_match(const std::string& text, const std::regex& pattern) {
  std::smatch match;
  return std::regex_search(text, match, pattern) ? match[1].str() : "";
}

std::vector<std::string> lines_starting(const ToolRun& run, std::string_view prefix) {
  std::vector<std::string> found;
  for (const std::string& line : run.stdout_lines) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

class UBootLoady : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(QEMU_SYSTEM_ARM)) GTEST_SKIP() << "qemu-system-arm is not installed (scripts/setup.sh installs it)";
    if (!fs::exists(UBOOT_QEMU_ARM)) GTEST_SKIP() << UBOOT_QEMU_ARM << " is missing (scripts/setup.sh installs it)";
    fs::create_directories(firmware());
    console = std::make_unique<UBootConsole>(QEMU_SYSTEM_ARM, UBOOT_QEMU_ARM, dir.path());
    console->boot_to_prompt(BOOT_LIMIT);
    std::cout << "[ booted   ] " << first_match(console->transcript(), std::regex("(U-Boot [^\r\n]*)")) << "\n";
  }

  fs::path firmware() const { return dir.path() / "firmwarebins"; }
  // The tool's JSON line for the transfer, which names a failure's kind.
  fs::path record_file() const { return dir.path() / "record.jsonl"; }

  // Starts loady and lets the tool send the firmware directory to it. The
  // console is not read while the tool runs, so every byte is the tool's.
  ToolRun send_with_loady() {
    console->type_line("loady " + LOAD_ADDRESS);
    console->read_until("## Ready for binary (ymodem) download to ", COMMAND_LIMIT);
    console->read_until("\n", COMMAND_LIMIT);
    const auto started = std::chrono::steady_clock::now();
    ToolRun run = test_support::run_tool_to_end(
        {UPDATER_CLI, "-p", console->pty().string(), "-d", firmware().string(), "--record", record_file().string()},
        dir.path(), TRANSFER_LIMIT);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::cout << "[ transfer ] " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ": "
              << took.count() << " s, status " << (run.status ? std::to_string(*run.status) : "none (stopped)")
              << "\n";
    RecordProperty("transfer_seconds", std::to_string(took.count()));
    return run;
  }

  // U-Boot's CRC-32 of `size` bytes at the load address.
  std::uint32_t uboot_crc32(std::uint64_t size) {
    const std::string output = console->run("crc32 " + LOAD_ADDRESS + " " + hex(size), COMMAND_LIMIT);
    const std::string crc = first_match(output, std::regex("==> ([0-9a-fA-F]{8})"));
    if (crc.empty()) ADD_FAILURE() << "crc32 printed no checksum:\n" << output;
    return crc.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
  }

  test_support::TemporaryDirectory dir{"uboot-loady"};
  std::unique_ptr<UBootConsole> console;
};

struct OneFileRow {
  const char* name;
  const char* file_name;
  std::uint64_t size;
};

void PrintTo(const OneFileRow& row, std::ostream* out) { *out << row.name; }

class UBootLoadyOneFile : public UBootLoady, public ::testing::WithParamInterface<OneFileRow> {};

TEST_P(UBootLoadyOneFile, ArrivesWithItsSizeAndCrc) {
  const OneFileRow& row = GetParam();
  const fs::path file = firmware() / row.file_name;
  test_support::write_random_file(file, row.size, row.size);
  const ToolRun run = send_with_loady();
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  ASSERT_FALSE(run.stdout_lines.empty());
  EXPECT_EQ(run.stdout_lines.back(), "2 Finished Update");

  // loady's summary: "## Total Size      = 0x0002cf0c = 184076 Bytes".
  const std::string summary = console->read_until(" Bytes\r\n", COMMAND_LIMIT);
  std::smatch size;
  ASSERT_TRUE(std::regex_search(summary, size, std::regex("## Total Size *= *0x([0-9a-fA-F]+) *= *([0-9]+) Bytes")))
      << summary;
  EXPECT_EQ(std::stoull(size[1].str(), nullptr, 16), row.size) << summary;
  EXPECT_EQ(std::stoull(size[2].str()), row.size) << summary;
  EXPECT_EQ(uboot_crc32(row.size), file_crc32(file));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UBootLoadyOneFile,
    ::testing::Values(OneFileRow{"ble_stack_size", SHIPPED_SET[0].name, SHIPPED_SET[0].size},
                      // 300 blocks: the block number wraps past 255.
                      OneFileRow{"multiple_of_1024", "image.bin", 300 * 1024},
                      // One short block, nearly all padding, which loady cuts off.
                      OneFileRow{"one_byte", "one.bin", 1}),
    [](const ::testing::TestParamInfo<OneFileRow>& info) { return std::string(info.param.name); });

// loady takes one file. It acknowledges whatever header follows the first
// file's end, the next file's as readily as the batch's closing one, and
// then asks for nothing more: the tool must give up with a reason.
TEST_F(UBootLoady, BatchEndsAsFailureWithAReasonAfterTheFirstFile) {
  test_support::write_shipped_set(firmware());
  const fs::path first = firmware() / SHIPPED_SET[0].name;
  const ToolRun run = send_with_loady();
  ASSERT_TRUE(run.status.has_value()) << "the tool did not end within the transfer limit";
  EXPECT_EQ(*run.status, 1) << run.stderr_text;
  const std::vector<std::string> failures = lines_starting(run, "1 ");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(lines_starting(run, "2 ").empty());
  std::cout << "[ reason   ] " << failures[0] << "\n";
  // loady went quiet on the second file, whose header it took: the batch
  // was not refused, broken off or cut by the line.
  const std::string record = test_support::read_text_file(record_file());
  EXPECT_EQ(first_match(record, std::regex(R"re("kind":"([a-z_]+)")re")), "stopped_answering") << record;
  EXPECT_NE(failures[0].find(SHIPPED_SET[1].name), std::string::npos) << failures[0];

  // The tool may have read loady's summary as line noise; U-Boot's
  // variable tells the size that it kept.
  const std::string filesize = console->run("printenv filesize", COMMAND_LIMIT);
  EXPECT_EQ(first_match(filesize, std::regex("filesize=([0-9a-fA-F]+)")), hex(SHIPPED_SET[0].size)) << filesize;
  EXPECT_EQ(uboot_crc32(SHIPPED_SET[0].size), file_crc32(first));
}

}  // namespace

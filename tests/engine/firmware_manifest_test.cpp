// Which firmware sets may be sent when their folder holds SHA256SUMS. The
// manifests are written by the real sha256sum, run in the set's folder as a
// release's maker would run it, so the check is held to that tool's format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "ymodem_applet/engine/firmware_set.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The shipped set's shape; image_a.sfb is over a MiB, so hashing it takes
// more than one read.
const std::vector<std::pair<std::string, std::uint64_t>> SET{
    {"stack.bin", 3'000}, {"image_a.sfb", 1'100'000}, {"image_b.sfb", 70'000}};

// The firmware names after `options`, each with `prefix`: sha256sum's arguments.
std::vector<std::string> set_names(std::vector<std::string> options = {}, const std::string& prefix = "") {
  // Names passed in `options` come before the set's own, so `set_names({"README.txt"})` yields
  // README.txt, then the three firmware files. With the "./" prefix the first firmware argument is
  // "./stack.bin", and sha256sum copies that spelling into the manifest.
  for (const auto& file : SET) options.push_back(prefix + file.first);
  return options;
}

// Running under `env -C` makes the names relative to the set's folder, so the manifest lists
// "stack.bin" and not a full path. Tests call this again on the same folder and depend on the new
// output replacing the old manifest.
void run_sha256sum(const fs::path& dir, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{ENV_PROGRAM, "-C", dir.string(), SHA256SUM_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  test_support::ChildProcess sha256sum(argv, test_support::ChildIo().stdout_to(dir / "SHA256SUMS"));
  // sha256sum exits with a non-zero status when a named file is missing, so a case that needs a
  // listed but absent file must delete it after this call. Throwing fails the test at once, before
  // a partial manifest can be checked.
  if (sha256sum.wait_for(10s) != 0) throw std::runtime_error("sha256sum failed in " + dir.string());
}

// The whole text is read and edited before the stream below opens the same file, because opening
// it with `trunc` empties it. Binary mode keeps "\r\n" and other bytes exactly as the edit returns
// them.
void edit_manifest(const fs::path& dir, const std::function<std::string(std::string)>& edit) {
  const std::string text = edit(test_support::read_text_file(dir / "SHA256SUMS"));
  std::ofstream(dir / "SHA256SUMS", std::ios::binary | std::ios::trunc) << text;
}

void append_to_manifest(const fs::path& dir, const std::string& lines) {
  std::ofstream(dir / "SHA256SUMS", std::ios::binary | std::ios::app) << lines;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so turning "\n" into "\r\n" does not find its own
  // newline again: in "a\nb" the match is at 1 and the next search starts at 3. `from` must not be
  // empty, since an empty string matches at every position and the loop would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Upper-cases the digest at the start of every line.
std::string upper_case_digests(const std::string& text) {
  std::istringstream lines(text);
  std::string upper;
  for (std::string line; std::getline(lines, line);) {
    // 64 is the number of hex digits in a SHA-256, so each line must be at least that long and
    // start with its digest, which rules out `--tag` and escaped lines. The file name after it
    // keeps its case. The lambda takes an unsigned char because `toupper` is undefined for
    // negative values.
    std::transform(line.begin(), line.begin() + 64, line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    upper += line + '\n';
  }
  return upper;
}

// Flipping one bit always changes the byte but leaves the size alone, so only the digest can show
// the damage. The file must not be empty. The second seek is needed because `get` moved the
// position past the last byte, and a file stream needs a seek between reading and writing.
void flip_last_byte(const fs::path& file) {
  std::fstream data(file, std::ios::binary | std::ios::in | std::ios::out);
  data.seekg(-1, std::ios::end);
  const char flipped = static_cast<char>(data.get() ^ 0x01);
  data.seekp(-1, std::ios::end);
  data.put(flipped);
}

// A good set and a README beside it that no manifest lists unless asked to.
class FirmwareManifestSet : public ::testing::Test {
 protected:
  // `temp_` is built before this body runs, so `dir()` is already valid here. The README lets a
  // case list a real file that is not firmware; left unlisted, it must not count as a problem.
  FirmwareManifestSet() {
    for (const auto& [name, size] : SET) test_support::write_random_file(dir() / name, size, size);
    std::ofstream(dir() / "README.txt") << "release notes\n";
  }

  const fs::path& dir() const { return temp_.path(); }
  // An empty result means the set may be sent; otherwise it is the full text of the reason, which
  // the tests compare word for word.
  std::optional<std::string> check() const {
    const FirmwareSet set = check_firmware_folder(dir());
    return set.problem ? std::optional(set.problem->reason) : std::nullopt;
  }

 private:
  test_support::TemporaryDirectory temp_{"firmware-manifest"};
};

// `name` becomes the end of the test's name, so it may hold only letters, digits and underscores.
// A null `then` leaves the set as sha256sum saw it, and an empty `reason` means that the set must
// be accepted.
struct SetCase {
  const char* name;
  std::vector<std::string> sha256sum_arguments;
  std::function<void(const fs::path&)> then;  // done to the set once its manifest is written
  std::optional<std::string> reason;
};

// GoogleTest finds this by its name and argument type and uses it to show the parameter in its
// output; without it the struct would be printed as raw bytes.
void PrintTo(const SetCase& set, std::ostream* out) { *out << set.name; }

// The plain fixture supplies the folder and `check`, and the second base adds only `GetParam`, so
// the same setup serves both the table below and the separate TEST_F cases.
class FirmwareManifestSets : public FirmwareManifestSet, public ::testing::WithParamInterface<SetCase> {};

TEST_P(FirmwareManifestSets, MaySendOnlyAWholeListedSet) {
  const SetCase& set = GetParam();
  run_sha256sum(dir(), set.sha256sum_arguments);
  // `then` has to run after the manifest is written, because most of its edits make the folder and
  // the manifest disagree. A case given `nullptr` holds an empty function, and calling that would
  // throw.
  if (set.then) set.then(dir());
  EXPECT_EQ(check(), set.reason);
}

// The accepted forms come first, then the refusals. `--binary` puts an asterisk before the name,
// `--tag` writes "SHA256 (stack.bin) = " and then the digest, and a "./stack.bin" entry has to be
// matched with the plain file name.
INSTANTIATE_TEST_SUITE_P(
    Sets, FirmwareManifestSets,
    ::testing::Values(
        SetCase{"all_good", set_names(), nullptr, std::nullopt},
        SetCase{"binary_mode_lines", set_names({"--binary"}), nullptr, std::nullopt},
        SetCase{"bsd_tag_lines", set_names({"--tag"}), nullptr, std::nullopt},
        SetCase{"dot_slash_names", set_names({}, "./"), nullptr, std::nullopt},
        SetCase{"crlf_line_ends", set_names(),
                [](const fs::path& dir) {
                  edit_manifest(dir, [](std::string text) { return replace_all(text, "\n", "\r\n"); });
                },
                std::nullopt},
        // As a Windows editor saves it: a UTF-8 byte-order mark, then CRLF lines.
        SetCase{"byte_order_mark_and_crlf", set_names(),
                [](const fs::path& dir) {
                  edit_manifest(dir, [](std::string text) { return "\xEF\xBB\xBF" + replace_all(text, "\n", "\r\n"); });
                },
                std::nullopt},
        SetCase{"upper_case_digests", set_names(),
                [](const fs::path& dir) { edit_manifest(dir, upper_case_digests); }, std::nullopt},
        SetCase{"comments_blank_lines_and_indents", set_names(),
                [](const fs::path& dir) {
                  // Each newline turns into a newline, a line of only a space and a tab, and a tab
                  // that indents what follows. "A\nB\n" thus becomes "A", a blank line, an
                  // indented "B", another blank line and a last tab with no line end.
                  edit_manifest(dir, [](std::string text) { return "# release 4.2\n\n" + replace_all(text, "\n", "\n \t\n\t"); });
                },
                std::nullopt},
        SetCase{"same_line_twice", set_names(),
                [](const fs::path& dir) {
                  // The substring up to and including the first newline is the first line, added
                  // again at the end. A repeat with the same digest is harmless, while the later
                  // case that names stack.bin with another digest must be refused.
                  edit_manifest(dir, [](std::string text) { return text + text.substr(0, text.find('\n') + 1); });
                },
                std::nullopt},
        SetCase{"escaped_names", set_names(),
                [](const fs::path& dir) {
                  // sha256sum marks a line whose name holds a backslash or a newline with a
                  // leading backslash, and writes the two characters as `\\` and `\n`. Both names
                  // end as firmware does, so the manifest is made again to list them; accepting
                  // the set proves that the names were unescaped.
                  std::ofstream(dir / "notes\\1.bin") << "a";
                  std::ofstream(dir / "line\nbreak.sfb") << "b";
                  run_sha256sum(dir, set_names({"notes\\1.bin", "line\nbreak.sfb"}));
                },
                std::nullopt},
        SetCase{"no_manifest_checks_nothing", set_names(),
                [](const fs::path& dir) {
                  // With the manifest gone there is nothing to compare against, so even a changed
                  // image is accepted.
                  fs::remove(dir / "SHA256SUMS");
                  flip_last_byte(dir / "image_a.sfb");
                },
                std::nullopt},
        SetCase{"one_byte_changed", set_names(), [](const fs::path& dir) { flip_last_byte(dir / "image_a.sfb"); },
                "image_a.sfb does not match its checksum: the firmware set is damaged, download it again"},
        SetCase{"same_name_with_another_digest", set_names(),
                [](const fs::path& dir) { append_to_manifest(dir, std::string(64, '0') + "  stack.bin\n"); },
                "stack.bin does not match its checksum: the firmware set is damaged, download it again"},
        SetCase{"firmware_file_missing", set_names(), [](const fs::path& dir) { fs::remove(dir / "image_b.sfb"); },
                "image_b.sfb is listed in SHA256SUMS but missing from the firmware folder: download the firmware "
                "set again"},
        // Every file listed is sent, or the set is refused: one left behind
        // would leave the remote with part of a release.
        SetCase{"listed_readme_present", set_names({"README.txt"}), nullptr,
                "README.txt is listed in SHA256SUMS but would not be sent, since only names ending in .bin or .sfb "
                "in lower case are: the firmware set is mixed, download it again"},
        SetCase{"listed_upper_case_firmware_name", set_names(),
                [](const fs::path& dir) {
                  // The file must exist before sha256sum runs again, or that run fails. Its digest
                  // is right, so the refusal comes from the name alone.
                  test_support::write_random_file(dir / "FW.BIN", 2'000, 7);
                  run_sha256sum(dir, set_names({"FW.BIN"}));
                },
                "FW.BIN is listed in SHA256SUMS but would not be sent, since only names ending in .bin or .sfb in "
                "lower case are: the firmware set is mixed, download it again"},
        SetCase{"listed_hidden_firmware_name", set_names(),
                [](const fs::path& dir) {
                  // This name has the right ending, so it is the leading dot that keeps the file
                  // from being sent.
                  test_support::write_random_file(dir / ".old.sfb", 2'000, 8);
                  run_sha256sum(dir, set_names({".old.sfb"}));
                },
                ".old.sfb is listed in SHA256SUMS but would not be sent, since names beginning with a dot are not "
                "sent: the firmware set is mixed, download it again"},
        SetCase{"listed_readme_missing", set_names({"README.txt"}),
                [](const fs::path& dir) { fs::remove(dir / "README.txt"); },
                "README.txt is listed in SHA256SUMS but missing from the firmware folder: download the firmware "
                "set again"},
        SetCase{"unlisted_firmware_file", set_names(),
                [](const fs::path& dir) { test_support::write_random_file(dir / "extra.sfb", 100, 1); },
                "extra.sfb is not listed in SHA256SUMS: the firmware set is incomplete or mixed, download it again"},
        SetCase{"malformed_line", set_names(), [](const fs::path& dir) { append_to_manifest(dir, "not a checksum line\n"); },
                "SHA256SUMS line 4 is malformed: the firmware set is damaged, download it again"}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// The transfer sends what the check read, so what it read must be each
// file's true size and SHA-256, as sha256sum computes them, manifest or not.
TEST_F(FirmwareManifestSet, CheckedContentIsEachFilesSizeAndDigest) {
  run_sha256sum(dir(), set_names());
  // The text is kept in memory because the second pass deletes the file, yet still needs
  // sha256sum's digests to compare with.
  const std::string manifest = test_support::read_text_file(dir() / "SHA256SUMS");
  for (const bool with_manifest : {true, false}) {
    SCOPED_TRACE(with_manifest ? "with SHA256SUMS" : "without SHA256SUMS");
    // The pass with the manifest has to come first, since nothing writes the file again after
    // this.
    if (!with_manifest) fs::remove(dir() / "SHA256SUMS");
    const FirmwareSet set = check_firmware_folder(dir());
    ASSERT_FALSE(set.problem) << set.problem->reason;
    // `contents` and `files` are matched by index, so the loop below may run only if their sizes
    // agree.
    ASSERT_EQ(set.contents.size(), set.files.size());
    for (std::size_t i = 0; i < set.files.size(); ++i) {
      const std::string name = set.files[i].filename().string();
      EXPECT_EQ(set.contents[i].size, fs::file_size(set.files[i])) << name;
      // The search is for a whole entry with its two spaces and line end, so the digest must
      // belong to this very name. It is an exact match, so `to_hex` has to give lower-case digits
      // as sha256sum does.
      EXPECT_NE(manifest.find(ymodem::to_hex(set.contents[i].sha256) + "  " + name + "\n"), std::string::npos)
          << name;
    }
  }
}

TEST_F(FirmwareManifestSet, RefusesLinesItCannotTrust) {
  const std::string digest(64, 'a');
  const std::string malformed = "SHA256SUMS line 4 is malformed: the firmware set is damaged, download it again";
  // The name is quoted in the reason just as the manifest line gives it, such as "../stack.bin",
  // without being resolved.
  const auto outside = [](const std::string& name) {
    return "SHA256SUMS line 4 lists " + name +
           ", which is not in the firmware folder: the firmware set is damaged, download it again";
  };
  // Each line differs from a good one in one respect, such as a 63-digit digest, a letter that is
  // not hex, or a single space before the name. The NUL case passes a length of 10 because the
  // text would otherwise end at the NUL: five characters, the NUL, then ".bin".
  const std::vector<std::pair<std::string, std::string>> lines{
      {std::string(63, 'a') + "  stack.bin", malformed},
      {std::string(40, 'a') + "  stack.bin", malformed},
      {std::string(63, 'a') + "g  stack.bin", malformed},
      {digest + " stack.bin", malformed},
      {digest + "  ", malformed},
      {"MD5 (stack.bin) = " + std::string(32, 'a'), malformed},
      {"SHA256 (stack.bin) = ", malformed},
      {"\\" + digest + "  tab\\there.bin", malformed},
      {digest + "  \xff.bin", malformed},
      {digest + std::string("  nul\0.bin", 10), malformed},
      {digest + "  ../stack.bin", outside("../stack.bin")},
      {digest + "  sub/stack.bin", outside("sub/stack.bin")},
      {digest + "  /etc/passwd", outside("/etc/passwd")},
      {digest + "  ..", outside("..")},
      {digest + " *./", outside("./")},
      {"SHA256 (../stack.bin) = " + digest, outside("../stack.bin")},
  };
  for (const auto& [line, reason] : lines) {
    SCOPED_TRACE(line);
    run_sha256sum(dir(), set_names());
    append_to_manifest(dir(), line + "\n");
    EXPECT_EQ(check(), reason);
  }
}

// A comment line of `length` bytes before its line end.
std::string comment_line(std::size_t length) { return "#" + std::string(length - 1, 'x'); }

TEST_F(FirmwareManifestSet, RefusesAManifestOrALinePastItsBound) {
  constexpr std::size_t MiB = 1024 * 1024;
  const std::string too_large =
      "SHA256SUMS is larger than 1 MiB, which no firmware set's manifest is: the firmware set is damaged, download "
      "it again";
  const std::string line_4_too_long =
      "SHA256SUMS line 4 is longer than 4 KiB, which no checksum line is: the firmware set is damaged, download it "
      "again";
  const std::vector<std::tuple<const char*, std::size_t, std::optional<std::string>>> sizes{
      {"exactly 1 MiB", MiB, std::nullopt}, {"one byte over 1 MiB", MiB + 1, too_large}};
  for (const auto& [what, size, reason] : sizes) {
    SCOPED_TRACE(what);
    run_sha256sum(dir(), set_names());
    std::string filler;
    // The filler brings the manifest to exactly `size`. The three good lines take 76, 78 and 78
    // bytes, 232 in all, so 1,048,344 bytes remain for 1 MiB: 262 lines of 4000 and one of 344. A
    // remainder of 1 would leave no room for the "#" that `comment_line` starts with.
    for (std::size_t left = size - fs::file_size(dir() / "SHA256SUMS"); left > 0;) {
      // 4000 includes the line end and stays below the 4 KiB line bound, so only the total size
      // can cause a refusal.
      const std::size_t line = std::min<std::size_t>(left, 4000);
      filler += comment_line(line - 1) + "\n";
      left -= line;
    }
    append_to_manifest(dir(), filler);
    // The cases lie one byte apart, so a filler that missed its size would test the wrong side of
    // the bound.
    ASSERT_EQ(fs::file_size(dir() / "SHA256SUMS"), size);
    EXPECT_EQ(check(), reason);
  }
  // The bound counts the bytes before the line end, so 4096 bytes pass with either "\n" or "\r\n"
  // after them, and 4097 do not. The last case shows that a line ended only by the end of the file
  // is held to the same bound.
  const std::vector<std::tuple<const char*, std::string, std::optional<std::string>>> lines{
      {"4 KiB", comment_line(4096) + "\n", std::nullopt},
      {"4 KiB and a CR", comment_line(4096) + "\r\n", std::nullopt},
      {"4 KiB and a byte", comment_line(4097) + "\n", line_4_too_long},
      {"4 KiB and a byte, no line end", comment_line(4097), line_4_too_long},
  };
  for (const auto& [what, line, reason] : lines) {
    SCOPED_TRACE(what);
    run_sha256sum(dir(), set_names());
    append_to_manifest(dir(), line);
    EXPECT_EQ(check(), reason);
  }
}

TEST_F(FirmwareManifestSet, RefusesAManifestThatCannotBeRead) {
  // A folder of that name exists but cannot be read as a file, and it must not be taken for a set
  // without a manifest.
  fs::create_directory(dir() / "SHA256SUMS");
  const std::optional<std::string> reason = check();
  ASSERT_TRUE(reason);
  // Only the start is compared, as the words after the colon depend on how the read failed.
  EXPECT_TRUE(reason->starts_with("SHA256SUMS could not be read to check it: ")) << *reason;

  fs::remove(dir() / "SHA256SUMS");
  // A link to nothing looks absent to a test that follows links, such as `fs::exists`. Treating it
  // as no manifest would accept the set unchecked, so it has to be reported as unreadable. The
  // folder is removed first because a link cannot be made over it.
  fs::create_symlink(dir() / "gone", dir() / "SHA256SUMS");
  EXPECT_TRUE(check().value_or("").starts_with("SHA256SUMS could not be read to check it: ")) << check().value_or("");
}

}  // namespace

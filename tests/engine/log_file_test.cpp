// The log file a user sends to support: every record stamped with its date
// and time, two files of bounded size, and a folder that cannot be written
// costing nothing but the file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "ymodem_applet/engine/log_file.h"
#include "ymodem_applet/engine/logging.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A final line without a line end still counts, a line end at the very end adds no empty line, and
// empty text gives an empty list.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> file_lines(const fs::path& path) {
  return split_lines(test_support::read_text_file(path));
}

// Records of about 1000 bytes that carry their own number.
void append_numbered_records(RotatingLogFile& file, int first, int count) {
  // A record numbered 1000 is 18 + 4 + 1 + 980 = 1003 bytes before the file adds its stamp and
  // line end. The size checks in the tests below rest on this length.
  const std::string padding(980, '.');
  for (int number = first; number < first + count; ++number) {
    file.append("INFO:Model:record " + std::to_string(number) + " " + padding);
  }
}

// The numbers of the records in a file, in the order they stand.
std::vector<int> record_numbers(const fs::path& path) {
  // The pattern covers the whole line, so a record that is torn or joined to another fails here.
  // EXPECT is used because the ASSERT macros cannot be used in a function that returns a value.
  static const std::regex numbered(R"(.* INFO:Model:record (\d+) \.+)");
  std::vector<int> numbers;
  for (const std::string& line : file_lines(path)) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, numbered)) << line;
    numbers.push_back(std::stoi(match[1]));
  }
  return numbers;
}

// A list of none or one passes without a check, so a caller must first make sure that the list is
// not empty.
void expect_consecutive(const std::vector<int>& numbers, const fs::path& path) {
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << path << " at line " << i;
  }
}

// `+=` adds to the file name itself, giving "updater.log.1"; `/=` would have made ".1" an entry
// inside a folder named updater.log.
fs::path previous_file(const fs::path& path) { return fs::path(path) += ".1"; }

class LogFileTest : public ::testing::Test {
 protected:
  // The level that a test sets reaches every Logger made later and so outlives the fixture; this
  // puts it at WARNING after each test, even one that failed early. The body runs before the
  // members are destroyed, so the temporary folder still exists at this point.
  ~LogFileTest() override { configure_logging(LogLevel::WARNING); }

  // `_log` is built from `_directory`, and members are initialised in the order they are declared,
  // so this one must stay first.
  test_support::TemporaryDirectory _directory{"log_file_test"};
  // The folder does not exist yet, as on a first run.
  fs::path _log = _directory.path() / "orvanta-updater" / "updater.log";
};

TEST_F(LogFileTest, RecordsReachTheFileStampedWhileStandardErrorKeepsItsForm) {
  configure_logging(LogLevel::INFO);
  log_to_file(_log);
  // Both streams are captured because the trace goes to standard output. That text is fetched and
  // dropped further down, only to end the capture, while standard error is compared in full.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  Logger("View").info("New state WARNING");
  Logger("Model").log(LogLevel::DEBUG, "below the threshold");
  debug_trace("trace lines stay on standard output");
  Logger("Model").error("Could not open port!");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "INFO:View:New state WARNING\nERROR:Model:Could not open port!\n");
  EXPECT_EQ(log_file_path(), _log);

  const std::vector<std::string> expected = {"INFO:View:New state WARNING", "ERROR:Model:Could not open port!"};
  const std::vector<std::string> lines = file_lines(_log);
  // The loop below indexes both lists, so the counts have to agree first. This also shows that
  // neither the DEBUG record nor the trace line reached the file.
  ASSERT_EQ(lines.size(), expected.size()) << test_support::read_text_file(_log);
  // Group 1 is the whole stamp, group 2 its zone and group 3 the record as standard error shows
  // it, which is why the loop reads groups 1 and 3.
  static const std::regex stamped(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)) (.*))");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(lines[i], match, stamped)) << lines[i];
    EXPECT_EQ(match[3], expected[i]);
    const QDateTime stamp = QDateTime::fromString(QString::fromStdString(match[1]), Qt::ISODateWithMs);
    // The difference is taken between two moments, so the zone in the stamp counts too: a local
    // time written with the wrong offset would be off by far more than the minute allowed for a
    // slow run.
    EXPECT_LE(std::abs(stamp.secsTo(QDateTime::currentDateTime())), 60) << lines[i];
  }
}

TEST_F(LogFileTest, KeepsTheNewestRecordsInTwoFilesOfAtMostTheBound) {
  constexpr int RECORDS = 2600;  // about 2.5 MiB
  {
    // The inner scope closes the file before the test reads it and measures its size.
    RotatingLogFile file(_log);
    append_numbered_records(file, 0, RECORDS);
  }
  // The count takes in everything in the folder, so a third file left by a rotation would fail
  // here too.
  EXPECT_EQ(std::distance(fs::directory_iterator(_log.parent_path()), fs::directory_iterator()), 2);
  const std::vector<int> current = record_numbers(_log);
  const std::vector<int> previous = record_numbers(previous_file(_log));
  ASSERT_FALSE(current.empty());
  ASSERT_FALSE(previous.empty());
  expect_consecutive(current, _log);
  expect_consecutive(previous, previous_file(_log));
  EXPECT_EQ(current.back(), RECORDS - 1);
  // The newer file has to start with the record right after the older file's last, so moving the
  // file aside neither loses a record nor writes one twice.
  EXPECT_EQ(current.front(), previous.back() + 1);
  EXPECT_GT(previous.front(), 0) << "the oldest records are gone";
  for (const fs::path& path : {_log, previous_file(_log)}) EXPECT_LE(fs::file_size(path), RotatingLogFile::BOUND_BYTES) << path;
  // Moved aside only when full: one more record would have passed the bound.
  EXPECT_GT(fs::file_size(previous_file(_log)) + 1100, RotatingLogFile::BOUND_BYTES);
}

TEST_F(LogFileTest, AReopenedFileKeepsItsRecordsAndCountsThemTowardTheBound) {
  {
    // Each run writes roughly 0.6 MB. The first object is closed before the second opens the same
    // path, as when the program is started again.
    RotatingLogFile first_run(_log);
    append_numbered_records(first_run, 0, 600);
  }
  {
    RotatingLogFile second_run(_log);
    append_numbered_records(second_run, 600, 600);
  }
  const std::vector<int> previous = record_numbers(previous_file(_log));
  const std::vector<int> current = record_numbers(_log);
  ASSERT_FALSE(previous.empty());
  ASSERT_FALSE(current.empty());
  // Record 0 can stand at the head of the older file only if the second run added to the first
  // run's records and the files were moved aside just once.
  EXPECT_EQ(previous.front(), 0);
  EXPECT_EQ(current.front(), previous.back() + 1);
  EXPECT_EQ(current.back(), 1199);
  // If the second run counted from zero, it would go on adding to a file that already held 600
  // records, and the older file would end up past the bound.
  EXPECT_LE(fs::file_size(previous_file(_log)), RotatingLogFile::BOUND_BYTES);
}

TEST_F(LogFileTest, ARecordLongerThanTheBoundIsCutToFit) {
  {
    RotatingLogFile file(_log);
    // The x's alone fill the bound, so the level, the name, the stamp and the line end all push
    // the record over it.
    file.append("ERROR:Model:" + std::string(RotatingLogFile::BOUND_BYTES, 'x'));
    // The cut record leaves no room, so this one moves it to the older file and starts a new one.
    // That is why the long record is looked for in the previous file below.
    file.append("INFO:Model:after");
  }
  // Equality shows that the cut uses all the room there is, with the stamp and the line end
  // counted in.
  EXPECT_EQ(fs::file_size(previous_file(_log)), RotatingLogFile::BOUND_BYTES);
  const std::vector<std::string> current = file_lines(_log);
  ASSERT_EQ(current.size(), 1u);
  EXPECT_TRUE(current[0].ends_with(" INFO:Model:after")) << current[0];
}

// Records "INFO:Model:<writer> record <n> ...." of each writer, in the
// order they stand in `lines`.
std::map<std::string, std::vector<int>> records_by_writer(const std::vector<std::string>& lines) {
  // The first part is the stamp, which holds no space, and the two groups are the writer's name
  // and the record's number. The full match also catches a line in which two writers' output is
  // mixed.
  static const std::regex numbered(R"(\S+ INFO:Model:(\w+) record (\d+) \.+)");
  std::map<std::string, std::vector<int>> numbers;
  for (const std::string& line : lines) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, numbered)) << line;
    // Numbers are added in the order of the lines, so a gap or a swap within one writer's records
    // stays visible in its list.
    numbers[match[1]].push_back(std::stoi(match[2]));
  }
  return numbers;
}

// The time at the start of each line, in milliseconds since the epoch.
std::vector<qint64> stamps(const std::vector<std::string>& lines) {
  std::vector<qint64> times;
  for (const std::string& line : lines) {
    // The stamp runs to the first space. As milliseconds since the epoch, stamps can be compared
    // even if their zone offsets differ.
    const QString stamp = QString::fromStdString(line.substr(0, line.find(' ')));
    times.push_back(QDateTime::fromString(stamp, Qt::ISODateWithMs).toMSecsSinceEpoch());
  }
  return times;
}

TEST_F(LogFileTest, TwoProgramsWritingAtOnceKeepEachOnesNewestRecordsWithNoneMissing) {
  constexpr int RECORDS = 5000;
  constexpr std::uintmax_t BOUND = 64 * 1024;  // about 700 records: a dozen rotations
  // Each writer's pause between records leaves the lock to the other, which
  // tries again every millisecond. On Windows, under Wine at least, a lock
  // is a round trip to another process, and the other writer only gets its
  // turn when the pause is that long too.
#ifdef _WIN32
  const char* pause_us = "1000";
#else
  const char* pause_us = "100";
#endif
  const fs::path start = _directory.path() / "start";
  std::vector<std::unique_ptr<test_support::ChildProcess>> writers;
  for (const char* name : {"tool", "wizard"}) {
    // Both children get the same log path, in a folder that does not exist yet, so they may also
    // meet while creating it. The names must be made of word characters for `records_by_writer` to
    // match them.
    writers.push_back(std::make_unique<test_support::ChildProcess>(std::vector<std::string>{
        LOG_WRITER_PROGRAM, _log.string(), std::to_string(BOUND), name, std::to_string(RECORDS), pause_us,
        start.string()}));
  }
  // Both running before either writes.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Each writer shows that it is running through a file such as "start.tool". The deadline keeps a
  // child that never starts from hanging the test; the wait on the exit status below then reports
  // it.
  while (!(fs::exists(start.string() + ".tool") && fs::exists(start.string() + ".wizard")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // The unnamed stream creates the empty file that lets the writers go and closes it at once. The
  // braces matter: with parentheses this would declare a new variable called `start`.
  std::ofstream{start};
  // Both writers must have ended before the files are read, or a rotation between the two reads
  // could lose or repeat records.
  for (auto& writer : writers) ASSERT_EQ(writer->wait_for(60s), 0);

  // The older file goes first, so the joined list runs in the order of writing across both files.
  std::vector<std::string> lines = file_lines(previous_file(_log));
  const std::vector<std::string> current = file_lines(_log);
  lines.insert(lines.end(), current.begin(), current.end());
  const std::map<std::string, std::vector<int>> kept = records_by_writer(lines);
  for (const char* name : {"tool", "wizard"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(kept.contains(name));
    const std::vector<int>& numbers = kept.at(name);
    EXPECT_EQ(numbers.back(), RECORDS - 1) << "the newest record is kept";
    // The predicate is true for a pair that does not follow on, so the search stops at the first
    // gap: in 41, 42, 44 it returns the place of 42. Missing numbers at the start are fine, as
    // rotation drops the oldest records. The message dereferences `gap` only when the check has
    // failed.
    const auto gap = std::adjacent_find(numbers.begin(), numbers.end(), [](int a, int b) { return b != a + 1; });
    EXPECT_EQ(gap, numbers.end()) << "record " << *gap << " is followed by " << *std::next(gap) << " of "
                                  << numbers.size() << " kept";
  }
  // The files hold the records in the order they were written, whoever
  // wrote them: none went to the older file after the newer one began.
  const std::vector<qint64> times = stamps(lines);
  // This gives the first stamp that is smaller than the one before it. Equal stamps are allowed,
  // since several records can fall in the same millisecond.
  const auto earlier = std::is_sorted_until(times.begin(), times.end());
  EXPECT_EQ(earlier, times.end()) << "line " << (earlier - times.begin()) << " of " << times.size()
                                  << " is older than the line before it";
  for (const fs::path& path : {_log, previous_file(_log)}) EXPECT_LE(fs::file_size(path), BOUND) << path;
  // Moved aside only when full: one more record would have passed the bound.
  EXPECT_GT(fs::file_size(previous_file(_log)) + 200, BOUND);
}

TEST_F(LogFileTest, AControlCharacterInARecordCannotStartAnotherRecord) {
  configure_logging(LogLevel::INFO);
  log_to_file(_log);
  testing::internal::CaptureStderr();
  // Written raw, the part after the newline would read as a genuine SUCCESS record, so the newline
  // has to come out as a backslash and an "n".
  Logger("View").info("Event UPDATE_STATE with data fw\nINFO:View:Event SUCCESS with data 1.bin");
  // The NUL is added as a single character because a string literal turned into a std::string ends
  // at its first NUL. The last two bytes are an accented letter in UTF-8; they are not control
  // characters and must pass unchanged.
  Logger("View").info(std::string("cr\r, tab\t, escape\x1b[2J, nul ") + '\0' + ", delete\x7f, UTF-8 \xc3\xa9");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "INFO:View:Event UPDATE_STATE with data fw\\nINFO:View:Event SUCCESS with data 1.bin\n"
            "INFO:View:cr\\r, tab\\t, escape\\x1b[2J, nul \\x00, delete\\x7f, UTF-8 \xc3\xa9\n");
  const std::vector<std::string> lines = file_lines(_log);
  // Two records went in, so a third line would mean that the embedded newline had split the first
  // one.
  ASSERT_EQ(lines.size(), 2u) << test_support::read_text_file(_log);
  EXPECT_TRUE(lines[0].ends_with(" INFO:View:Event UPDATE_STATE with data fw\\nINFO:View:Event SUCCESS with data 1.bin"))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" INFO:View:cr\\r, tab\\t, escape\\x1b[2J, nul \\x00, delete\\x7f, UTF-8 \xc3\xa9"))
      << lines[1];
}

// `reason` is only the middle part of the note, which the test completes with the path and the
// closing words. `prepare` is a plain function pointer, so the lambdas in the table cannot capture
// anything and get the folder as an argument.
struct UnusableFileCase {
  const char* name;
  std::string reason;           // as the note gives it
  bool stopped_by_permissions;  // root writes regardless
  // Returns the log file's path below `directory`.
  fs::path (*prepare)(const fs::path& directory);
};

void PrintTo(const UnusableFileCase& row, std::ostream* out) { *out << row.name; }

class UnusableLogFileTest : public LogFileTest, public ::testing::WithParamInterface<UnusableFileCase> {};

TEST_P(UnusableLogFileTest, SaysSoOnceAndGoesOnWithStandardError) {
#ifndef _WIN32
  // Root can write to a read-only folder, so the log would open and the expected note would never
  // come. Only the cases marked for this are skipped.
  if (GetParam().stopped_by_permissions && ::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
#endif
  const fs::path path = GetParam().prepare(_directory.path());
  configure_logging(LogLevel::INFO);
  // The capture starts before `log_to_file`, so the note is caught whether it comes from opening
  // the file or from the first record.
  testing::internal::CaptureStderr();
  log_to_file(path);
  Logger("Model").warning("Could not open port!");
  Logger("Model").info("Still logging");
  const std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStderr());

  const std::string note =
      "Cannot write the log file " + path.string() + ": " + GetParam().reason + "; logging to standard error only";
  // Two records follow the failed setup, so an attempt repeated for each record would show the
  // note more than once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), note), 1) << testing::PrintToString(lines);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "WARNING:Model:Could not open port!"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO:Model:Still logging"), 1);
  // The note and the two records account for all the output, so any further message about the file
  // fails here.
  EXPECT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
  // After the failure no path is reported, so a caller is not pointed to a file that holds no
  // records.
  EXPECT_EQ(log_file_path(), std::nullopt);
  // Nor did a record reach a file by another way, such as through a link.
  for (const auto& entry : fs::recursive_directory_iterator(_directory.path())) {
    // Pipes are passed over because opening one to read would wait for a writer. Links to regular
    // files do count, as the check follows them.
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(test_support::read_text_file(entry.path()).find("Could not open port!"), std::string::npos)
        << entry.path();
  }
}

// The expected words are taken from the library at run time, since they differ between platforms.
std::string system_words(std::errc error) { return std::make_error_code(error).message(); }

#ifndef _WIN32
// A pipe in the log's place, left there by a person or a script; the open
// must not wait for a reader, nor any record for room in the pipe.
fs::path pipe_at(const fs::path& path) {
  // The error code is turned into an exception so that a pipe that could not be made fails the
  // test, instead of leaving an ordinary path where logging would work.
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
  return path;
}
#endif

// Windows has no read-only folders for the owner, no pipes or devices in a
// folder, and the C++ library there makes no symbolic links.
const std::vector<UnusableFileCase> UNUSABLE_FILE_CASES{
    UnusableFileCase{"FolderBelowARegularFile", system_words(std::errc::not_a_directory), false,
                     [](const fs::path& directory) {
                       // A regular file stands where a parent folder is needed, so the missing
                       // folder "sub" cannot be created below it.
                       std::ofstream(directory / "file") << "not a folder";
                       return directory / "file" / "sub" / "updater.log";
                     }},
    UnusableFileCase{"FolderAtTheFile", "updater.log: it is a folder, not a file", false,
                     [](const fs::path& directory) {
                       fs::create_directory(directory / "updater.log");
                       return directory / "updater.log";
                     }},
#ifndef _WIN32
    UnusableFileCase{"SymbolicLinkAtTheFile",
                     "updater.log is a symbolic link, which is not followed: " +
                         system_words(std::errc::too_many_symbolic_link_levels),
                     false,
                     [](const fs::path& directory) {
                       // The target exists and can be written, so following the link would succeed
                       // without a sign. The search at the end of the test reads "elsewhere" to
                       // show that no record arrived there.
                       std::ofstream(directory / "elsewhere") << "";
                       fs::create_symlink(directory / "elsewhere", directory / "updater.log");
                       return directory / "updater.log";
                     }},
    UnusableFileCase{"SymbolicLinkAtTheOlderFile",
                     "updater.log.1 is a symbolic link, which is not followed: " +
                         system_words(std::errc::too_many_symbolic_link_levels),
                     false,
                     [](const fs::path& directory) {
                       // Here nothing is wrong with updater.log itself, only with the name it
                       // would later be moved to. The expected note shows that this is found at
                       // the start and not at the first rotation.
                       std::ofstream(directory / "elsewhere") << "";
                       fs::create_symlink(directory / "elsewhere", directory / "updater.log.1");
                       return directory / "updater.log";
                     }},
    UnusableFileCase{"ReadOnlyFolder", system_words(std::errc::permission_denied), true,
                     [](const fs::path& directory) {
                       fs::create_directory(directory / "read_only");
                       // Read and execute let the owner list and enter the folder but not create a
                       // file in it, so the failure comes from making updater.log.
                       fs::permissions(directory / "read_only", fs::perms::owner_read | fs::perms::owner_exec);
                       return directory / "read_only" / "updater.log";
                     }},
    UnusableFileCase{"DeviceAtTheFile", "full: it is a device, not a file", false,
                     [](const fs::path&) { return fs::path("/dev/full"); }},
    UnusableFileCase{"PipeAtTheFile", "updater.log: it is a named pipe, not a file", false,
                     [](const fs::path& directory) { return pipe_at(directory / "updater.log"); }},
    UnusableFileCase{"PipeAtTheOlderFile", "updater.log.1: it is a named pipe, not a file", false,
                     [](const fs::path& directory) {
                       // The pipe is at the older file's name while the returned path is free, so
                       // both names have to be looked at before any record is written.
                       pipe_at(directory / "updater.log.1");
                       return directory / "updater.log";
                     }},
#endif
};

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableLogFileTest, ::testing::ValuesIn(UNUSABLE_FILE_CASES),
    [](const ::testing::TestParamInfo<UnusableFileCase>& info) { return std::string(info.param.name); });

}  // namespace

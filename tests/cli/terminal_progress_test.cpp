// The tool's live line: its parts, its fit to the terminal's width, how
// other lines get past it, and the summary that replaces it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "ymodem_applet/cli/terminal_progress.h"
#include "ymodem_applet/cli/text_columns.h"

namespace {

using namespace std::chrono_literals;
using Clock = TerminalProgress::Clock;

const std::string FIGURES = "40%  620984 of 1552460 bytes  11.2 KiB/s  1:21 left";  // 51 columns
// The same figures without the byte count, which frees 25 columns for the name on a narrow
// terminal.
const std::string SHORT_FIGURES = "40%  11.2 KiB/s  1:21 left";                      // 26 columns

// One terminal width and the exact line expected there. A width of 0 stands for a terminal whose
// width is unknown.
struct FitCase {
  const char* name;
  std::string file_name;
  int columns;
  std::string expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const FitCase& row, std::ostream* out) { *out << row.name; }

class LiveLineFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(LiveLineFit, TheNameGivesWayThenTheBytesAndRoomIsLeftForTheEchoOfCtrlC) {
  const FitCase& c = GetParam();
  const LiveLine line{"file 2 of 3", c.file_name, FIGURES, SHORT_FIGURES};
  const std::string fitted = line.fitted(c.columns);
  EXPECT_EQ(fitted, c.expected);
  // An unknown width sets no limit: the line comes back whole, and comparing it with 0 minus the
  // spare columns would fail.
  if (c.columns > 0) {
    // Compared in screen columns, not bytes, because a double-width character takes two columns
    // and several bytes.
    EXPECT_LE(text_columns(fitted), c.columns - LiveLine::SPARE_COLUMNS);
  }
}

// At 80 the whole line takes 11 + 1 + 11 + 2 + 51 = 76 columns, within the 77 allowed. At 60 the
// long figures would overrun even without a name; the short ones leave 60 - 3 - 11 - 3 - 26 = 17
// for it. At 40 the name goes entirely, and the remaining 39 columns are still cut to 37, hence
// "le".
INSTANTIATE_TEST_SUITE_P(
    Widths, LiveLineFit,
    ::testing::Values(
        FitCase{"unknown_width", "stm32wb5x_BLE_Stack_full_extended_fw.bin", 0,
                "file 2 of 3 stm32wb5x_BLE_Stack_full_extended_fw.bin  " + FIGURES},
        FitCase{"wide_enough", "image_a.sfb", 80, "file 2 of 3 image_a.sfb  " + FIGURES},
        // 11 + 3 + 51 columns and 3 kept free leave 32 for the name at 100.
        FitCase{"name_cut_keeping_its_start_and_type", "stm32wb5x_BLE_Stack_full_extended_fw.bin", 100,
                "file 2 of 3 stm32wb5x_BLE_Stack_...ed_fw.bin  " + FIGURES},
        // 9 columns for the name: "...", two of these double-width characters, and "in".
        FitCase{"wide_characters_count_twice", "ファームウェア更新.bin", 77, "file 2 of 3 ファ...in  " + FIGURES},
        // At 60 the bytes go, so that the time left and some of the name stay.
        FitCase{"short_figures_on_a_narrow_terminal", "stm32wb5x_BLE_Stack_full_extended_fw.bin", 60,
                "file 2 of 3 stm32wb5x_....bin  " + SHORT_FIGURES},
        FitCase{"too_narrow_for_the_short_figures", "image_a.sfb", 40, "file 2 of 3  40%  11.2 KiB/s  1:21 le"}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// Two names that differ only in the middle: shortened alike, the person
// could not tell which file is being sent; the later one keeps the part
// where they differ.
TEST(LiveLineFitApart, NamesThatDifferInTheMiddleStayDistinct) {
  const std::string first = "remote_app_region_eu_v4.2.1_signed.sfb";
  const std::string second = "remote_app_region_us_v4.2.1_signed.sfb";
  const LiveLine earlier{"file 2 of 3", first, FIGURES, SHORT_FIGURES};
  // The last member lists the names sent earlier, which the shortened name must stay
  // distinguishable from.
  const LiveLine later{"file 3 of 3", second, FIGURES, SHORT_FIGURES, {"stack.bin", first}};
  // Both names have 38 characters and even 100 columns leave only 32, so each width here forces a
  // cut.
  for (const int columns : {60, 64, 72, 100}) {
    SCOPED_TRACE(columns);
    const std::string shown_first = earlier.fitted(columns);
    const std::string shown_second = later.fitted(columns);
    // Skips the 12 characters of "file 2 of 3 ": the differing file numbers would otherwise make
    // the lines unequal whatever became of the names.
    EXPECT_NE(shown_first.substr(12), shown_second.substr(12)) << shown_first << " | " << shown_second;
    EXPECT_LE(text_columns(shown_second), columns - LiveLine::SPARE_COLUMNS) << shown_second;
    EXPECT_NE(shown_second.find("us"), std::string::npos) << shown_second;
  }
  // Exactly 17 columns: 3 dots, 8 characters around the differing "us", 3 dots and the last 3
  // characters.
  EXPECT_EQ(shorten_apart(second, {first}, 17), "...ion_us_v...sfb");
  EXPECT_EQ(shorten_apart("stack.bin", {first}, 17), "stack.bin") << "a name that fits is left whole";
}

// The terminal, played by a temporary file that the test reads back.
class FakeTerminal {
 public:
  std::FILE* file() const { return _file.get(); }
  std::string text() const {
    // Pushes buffered output into the file before the position moves back to the start for
    // reading.
    std::fflush(file());
    std::rewind(file());
    std::string out;
    // Reading up to the end of the file leaves the position there, so the screen's next write
    // appends and the stream may switch from reading to writing without another seek.
    for (int c; (c = std::fgetc(file())) != EOF;) out += static_cast<char>(c);
    return out;
  }
  // The line drawn last: what follows the last carriage return.
  std::string last_drawn() const {
    const std::string all = text();
    // With no carriage return yet, npos + 1 wraps to 0 and the whole text is returned.
    return all.substr(all.rfind('\r') + 1);
  }

 private:
  // tmpfile opens in binary mode, so carriage returns and newlines read back as written, and the
  // file is removed when closed.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> _file{std::tmpfile(), &std::fclose};
};

struct ClearCase {
  const char* name;
  bool vt;
  std::string clear;  // what takes the live line "file 1 of 1 a.bin  5%" away
};
void PrintTo(const ClearCase& row, std::ostream* out) { *out << row.name; }

class ScreenClearing : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ScreenClearing, OtherLinesGoAboveTheLiveLineWhichIsThenDrawnAgain) {
  const ClearCase& c = GetParam();
  FakeTerminal terminal;
  TerminalScreen screen(terminal.file(), c.vt);
  // No live line is up yet, so this text must come out with nothing cleared before it and nothing
  // redrawn after it.
  screen.write_above(terminal.file(), "INFO:Model:before any live line\n");
  screen.show("file 1 of 1 a.bin  5%");
  screen.write_above(terminal.file(), "0 0.05\n0 0.07\n");
  // The summary takes the live line's place for good: the text written next is neither preceded by
  // a clear nor followed by a redraw.
  screen.close_with("1 files, 10 bytes, 0.1 s: done");
  screen.write_above(terminal.file(), "after\n");
  EXPECT_EQ(terminal.text(), "INFO:Model:before any live line\n"
                             "\rfile 1 of 1 a.bin  5%" + c.clear + "0 0.05\n0 0.07\n"
                             "\rfile 1 of 1 a.bin  5%" + c.clear + "1 files, 10 bytes, 0.1 s: done\nafter\n");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ScreenClearing,
    ::testing::Values(ClearCase{"erase_sequence", true, "\r\x1b[K"},
                      // A console without VT processing: as many spaces as were drawn.
                      ClearCase{"spaces", false, "\r" + std::string(21, ' ') + "\r"}),
    [](const ::testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

class TerminalProgressBatch : public ::testing::Test {
 protected:
  // The body runs after all members are initialised, so progress and start are ready here. The
  // file index counts from 0 and is shown as "file 1"; 1000 is this file's size and 3000 the
  // batch's.
  TerminalProgressBatch() { progress.on_event(ProgressEvents::UPDATE_STATE, FileStarted{0, 2, "a.bin", 1000, 3000}, start); }
  FakeTerminal terminal;
  // Declaration order matters: the screen takes the terminal's file and the progress takes the
  // screen, so each must be built after the one it uses.
  TerminalScreen screen{terminal.file(), true};
  TerminalProgress progress{screen, [] { return 0; }};
  const Clock::time_point start = Clock::now();
};

TEST_F(TerminalProgressBatch, LineFollowsTheBatchAtMostTenTimesASecondAndEndsInASummary) {
  EXPECT_EQ(terminal.last_drawn(), "file 1 of 2 a.bin  0%  0 of 3000 bytes  0.0 KiB/s");
  progress.on_event(ProgressEvents::UPDATE_PP, BytesSent{0.5, 500, 3000}, start + 50ms);
  EXPECT_EQ(terminal.last_drawn(), "file 1 of 2 a.bin  0%  0 of 3000 bytes  0.0 KiB/s") << "drawn within 100 ms";
  // 1000 bytes in 1 s is 0.98 KiB/s, shown as 1.0; the 2000 bytes left at that rate give 0:02.
  progress.on_event(ProgressEvents::UPDATE_PP, BytesSent{1.0, 1000, 3000}, start + 1s);
  EXPECT_EQ(terminal.last_drawn(), "file 1 of 2 a.bin  33%  1000 of 3000 bytes  1.0 KiB/s  0:02 left");
  // A new file is drawn at once, although the last drawing carries the same time stamp. The
  // percentage stays at 33 because it follows the batch, not the file.
  progress.on_event(ProgressEvents::UPDATE_STATE, FileStarted{1, 2, "b.sfb", 2000, 3000}, start + 1s);
  EXPECT_EQ(terminal.last_drawn(), "file 2 of 2 b.sfb  33%  1000 of 3000 bytes  1.0 KiB/s  0:02 left");
  // The byte count is cumulative over the batch: 3000, though this file has only 2000.
  progress.on_event(ProgressEvents::UPDATE_PP, BytesSent{1.0, 3000, 3000}, start + 3s);
  progress.finish(true, start + 3s);
  const std::string text = terminal.text();
  EXPECT_EQ(text.substr(text.rfind('\r')), "\r\x1b[K2 files, 3000 bytes, 3.0 s: done\n");
}

TEST_F(TerminalProgressBatch, FailedBatchSummaryTellsTheBytesSentAndTheReason) {
  progress.on_event(ProgressEvents::UPDATE_PP, BytesSent{1.0, 1000, 3000}, start + 1s);
  // The reason arrives with this event and is printed only by finish, so the event has to come
  // first.
  progress.on_event(ProgressEvents::ABORTED,
                    TransferEnded{TransferOutcome::failed,
                                  TransferFailure{FailureKind::interrupted,
                                                  "The transfer was interrupted on this computer", {}, std::nullopt}},
                    start + 2s);
  progress.finish(false, start + 2s);
  const std::string text = terminal.text();
  // The file count is the batch's, although only the first file was started; the bytes are those
  // last reported.
  EXPECT_EQ(text.substr(text.rfind('\r')),
            "\r\x1b[K2 files, 1000 bytes, 2.0 s: failed: The transfer was interrupted on this computer\n");
}

}  // namespace

// The wizard's navigation rules and the names that log lines carry.
#include <gtest/gtest.h>

#include "ymodem_applet/appenum.h"

namespace {

using S = AppState;

// The table is spelled out because next is not simply number + 1: from UPDATING (5) onwards it
// returns to PUT_DUT_INUP (2), so WELCOME and WARNING are not passed again. prev is number - 1
// throughout, except that WELCOME is its own predecessor.
TEST(AppEnum, NextAndPrevOfEveryState) {
  struct Row {
    AppState state;
    int number;
    const char* text;
    AppState next;
    AppState prev;
  };
  const Row rows[] = {
      {S::WELCOME, 0, "WELCOME", S::WARNING, S::WELCOME},
      {S::WARNING, 1, "WARNING", S::PUT_DUT_INUP, S::WELCOME},
      {S::PUT_DUT_INUP, 2, "PUT_DUT_INUP", S::WAIT_PORT, S::WARNING},
      {S::WAIT_PORT, 3, "WAIT_PORT", S::WAIT_START, S::PUT_DUT_INUP},
      {S::WAIT_START, 4, "WAIT_START", S::UPDATING, S::WAIT_PORT},
      {S::UPDATING, 5, "UPDATING", S::PUT_DUT_INUP, S::WAIT_START},
      {S::FAILED, 6, "FAILED", S::PUT_DUT_INUP, S::UPDATING},
      {S::COMPLETED, 7, "COMPLETED", S::PUT_DUT_INUP, S::FAILED},
      {S::END_ENUM, 8, "END_ENUM", S::PUT_DUT_INUP, S::COMPLETED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(value(row.state), row.number);
    EXPECT_EQ(name(row.state), row.text);
    EXPECT_EQ(next(row.state), row.next);
    EXPECT_EQ(prev(row.state), row.prev);
  }
}

TEST(AppEnum, RepeatedNextCyclesWithoutReturningToTheWelcome) {
  std::vector<AppState> visited{S::WELCOME};
  // Nine steps from WELCOME give ten states: WELCOME and WARNING once, then the four states from
  // PUT_DUT_INUP to UPDATING exactly twice, which shows that the cycle closes.
  for (int i = 0; i < 9; ++i) visited.push_back(next(visited.back()));
  const std::vector<AppState> expected{S::WELCOME,  S::WARNING,      S::PUT_DUT_INUP, S::WAIT_PORT,
                                       S::WAIT_START, S::UPDATING,   S::PUT_DUT_INUP, S::WAIT_PORT,
                                       S::WAIT_START, S::UPDATING};
  EXPECT_EQ(visited, expected);
}

TEST(AppEnum, EventNumbersNamesAndDataAsText) {
  EXPECT_EQ(value(ProgressEvents::UPDATE_PP), 0);
  EXPECT_EQ(value(ProgressEvents::ABORTED), 1);
  EXPECT_EQ(value(ProgressEvents::SUCCESS), 2);
  EXPECT_EQ(value(ProgressEvents::UPDATE_STATE), 3);
  EXPECT_EQ(value(ProgressEvents::FOUND_USB), 4);
  EXPECT_EQ(name(ProgressEvents::UPDATE_STATE), "UPDATE_STATE");
  EXPECT_EQ(name(ProgressEvents::FOUND_USB), "FOUND_USB");

  // Whole numbers keep a ".0", and 1/3 gets sixteen threes, the shortest digits that read back as
  // the same double.
  const std::pair<double, const char*> fractions[] = {
      {1.0, "1.0"}, {0.25, "0.25"}, {0.0, "0.0"}, {-0.5, "-0.5"}, {1.0 / 3.0, "0.3333333333333333"},
  };
  for (const auto& [fraction, text] : fractions) {
    EXPECT_EQ(to_text(fraction), text);
    // 10 of 20 bytes would read "0.5", which no row expects, so a text worked out from the byte
    // counts fails here.
    EXPECT_EQ(to_text(BytesSent{fraction, 10, 20}), text) << "the file's fraction, not the batch's bytes";
  }
  // Each event's data as the tool prints it and the log records it.
  const std::pair<ProgressData, const char*> texts[] = {
      {FileStarted{0, 3, "a.bin", 10, 30}, "Sending 1 of 3"},
      {FileStarted{2, 3, "c.sfb", 10, 30}, "Sending 3 of 3"},
      {PortFound{"/dev/ttyACM0"}, "/dev/ttyACM0"},
      {TransferEnded{TransferOutcome::succeeded, std::nullopt}, "Finished Update"},
      {TransferEnded{TransferOutcome::failed,
                     TransferFailure{FailureKind::receiver_cancelled, "The receiver cancelled", {}, std::nullopt}},
       "The receiver cancelled"},
  };
  // FileStarted counts files from 0 but its text counts from 1, so index 2 of 3 reads "Sending 3
  // of 3". A failed transfer's text is the failure's reason.
  for (const auto& [data, text] : texts) EXPECT_EQ(to_text(data), text);

  // Tiny and huge numbers need hundreds of digits in fixed notation.
  const std::string tiny = to_text(1e-70);
  // 1e-70 has its only digit in the 70th decimal place, hence 69 zeros and a 1.
  EXPECT_EQ(tiny, "0." + std::string(69, '0') + "1");
  const std::string huge = to_text(1e300);
  // 301 digits before the point plus ".0" make 303 characters.
  EXPECT_EQ(huge.size(), 303u);
  EXPECT_EQ(huge.substr(0, 4), "1000");
  EXPECT_EQ(huge.substr(301), ".0");
}

}  // namespace

// How the sender's file reports become progress events.
#include <gtest/gtest.h>

#include "ymodem_applet/engine/progress_translator.h"

namespace {

// One call of send_file_cb: the file's index from 0, its size and the bytes acknowledged so far.
// The name defaults because the expected events never contain it.
struct Report {
  int index;
  int total;
  int acknowledged;
  std::string text = "f";
};

// Feeds the reports through a fresh translator as one batch and returns each event as its name, a
// space and its data, so that a whole sequence compares as plain strings.
std::vector<std::string> translate(int files, const std::vector<Report>& reports) {
  std::vector<std::string> events;
  ProgressTranslator translator([&](ProgressEvents event, const ProgressData& data) {
    events.push_back(std::string(name(event)) + " " + to_text(data));
  });
  translator.start_batch(files);
  for (const Report& r : reports) translator.send_file_cb(r.index, r.text, r.total, r.acknowledged);
  return events;
}

TEST(ProgressTranslator, ReportSequencesRaiseTheirEvents) {
  struct Case {
    const char* what;
    int files;
    std::vector<Report> reports;
    std::vector<std::string> events;
  };
  // The thinning compares with the last fraction raised, not the last one reported. With 200
  // bytes, 1 gives 0.005 and is dropped, 3 gives 0.015 and is raised, 4 gives 0.02, only 0.005
  // further, and is dropped, and 6 gives 0.03 and is raised. Success does not depend on the
  // fraction: 995 of 1000 followed by 1000 raises no 1.0, yet still raises SUCCESS.
  const std::vector<Case> cases{
      {"first report raises the status but no fraction", 3, {{0, 10, 0}}, {"UPDATE_STATE Sending 1 of 3"}},
      {"a step of exactly 0.01 raises nothing", 1, {{0, 100, 0}, {0, 100, 1}}, {"UPDATE_STATE Sending 1 of 1"}},
      {"steps above 0.01 are raised, smaller ones thinned", 2,
       {{0, 200, 0}, {0, 200, 1}, {0, 200, 3}, {0, 200, 4}, {0, 200, 6}},
       {"UPDATE_STATE Sending 1 of 2", "UPDATE_PP 0.015", "UPDATE_PP 0.03"}},
      {"a later file's first report raises its fraction at once", 2,
       {{0, 2, 0}, {0, 2, 1}, {0, 2, 2}, {1, 4, 0}},
       {"UPDATE_STATE Sending 1 of 2", "UPDATE_PP 0.5", "UPDATE_PP 1.0", "UPDATE_STATE Sending 2 of 2",
        "UPDATE_PP 0.0"}},
      {"1.0 is not raised within 0.01 of the last fraction", 1,
       {{0, 1000, 0}, {0, 1000, 995}, {0, 1000, 1000}},
       {"UPDATE_STATE Sending 1 of 1", "UPDATE_PP 0.995", "SUCCESS Finished Update"}},
      {"the final report of the last file succeeds, and again when repeated", 1,
       {{0, 4, 0}, {0, 4, 4}, {0, 4, 4}},
       {"UPDATE_STATE Sending 1 of 1", "UPDATE_PP 1.0", "SUCCESS Finished Update", "SUCCESS Finished Update"}},
      {"a complete earlier file is no success", 2, {{0, 4, 4}}, {"UPDATE_STATE Sending 1 of 2", "UPDATE_PP 1.0"}},
      {"a jump straight to the last file's end raises all three in order", 3, {{2, 5, 5}},
       {"UPDATE_STATE Sending 3 of 3", "UPDATE_PP 1.0", "SUCCESS Finished Update"}},
  };
  for (const Case& c : cases) {
    // Names the failing row in the output, since all rows share one test.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(translate(c.files, c.reports), c.events);
  }
}

// A failure raises only ABORTED, with its reason, and is kept until the
// next batch starts; the reports that follow it are translated as usual.
TEST(ProgressTranslator, FailureRaisesAbortedAndIsKeptUntilTheNextBatch) {
  std::vector<std::string> events;
  ProgressTranslator translator([&](ProgressEvents event, const ProgressData& data) {
    events.push_back(std::string(name(event)) + " " + to_text(data));
  });
  translator.start_batch(2);
  translator.send_file_cb(0, "a.bin", 10, 5);
  translator.fail({FailureKind::receiver_cancelled, "The receiver cancelled the transfer", {}, std::nullopt});
  // The failure resets neither the status nor the last fraction: 6 of 10 raises 0.6, being 0.1
  // past 0.5, and no second UPDATE_STATE comes.
  translator.send_file_cb(0, "a.bin", 10, 6);
  EXPECT_EQ(events, (std::vector<std::string>{"UPDATE_STATE Sending 1 of 2", "UPDATE_PP 0.5",
                                              "ABORTED The receiver cancelled the transfer", "UPDATE_PP 0.6"}));
  // Checked after the later report, which must not turn the outcome back to running.
  EXPECT_EQ(translator.outcome(), TransferOutcome::failed);
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(translator.failure());
  EXPECT_EQ(translator.failure()->kind, FailureKind::receiver_cancelled);
  translator.start_batch(1);
  EXPECT_EQ(translator.outcome(), TransferOutcome::running);
  EXPECT_EQ(translator.failure(), std::nullopt);
}

}  // namespace

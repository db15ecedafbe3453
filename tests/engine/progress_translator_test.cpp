// How the sender's file reports become progress events.
#include <gtest/gtest.h>

#include "ymodem_applet/engine/progress_translator.h"

namespace {

// The arguments of one send_file_cb call. The index counts files from 0 while the status text
// counts from 1, so {0, 10, 0} in a batch of three files becomes "Sending 1 of 3".
struct Report {
  int index;
  int total;
  int acknowledged;
};

// A checked set of files of these sizes, named f1.bin, f2.bin, ...
FirmwareSet set_of(const std::vector<std::uint64_t>& sizes) {
  FirmwareSet set;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The folder is there to be dropped: the events are expected to name f1.bin, not fw/f1.bin.
    set.files.push_back("fw/f" + std::to_string(i + 1) + ".bin");
    // The two lists run in parallel, so each path needs its entry here. Only the size is filled
    // in, as the expected events rest on sizes and report counts.
    set.contents.push_back({sizes[i], {}});
  }
  return set;
}

// The events of the reports and, when the sender returned, of how it ended.
std::vector<std::string> translate(int files, const std::vector<Report>& reports,
                                   const std::optional<ymodem::BatchResult>& result) {
  std::vector<std::string> events;
  // The callback writes to events by reference, so events is declared first and outlives the
  // translator.
  ProgressTranslator translator([&](ProgressEvents event, const ProgressData& data) {
    events.push_back(std::string(name(event)) + " " + to_text(data));
  });
  // The 100 bytes of each file do not show in the expected texts: the fractions come from the
  // reports' own counts, as 3 of 200 gives 0.015.
  translator.start_batch(set_of(std::vector<std::uint64_t>(static_cast<std::size_t>(files), 100)));
  for (const Report& r : reports) translator.send_file_cb(r.index, r.total, r.acknowledged);
  if (result) translator.end_batch(*result);
  return events;
}

// A result that holds no failure stands for a batch sent whole, which end_batch turns into
// SUCCESS.
const ymodem::BatchResult SENT{};

TEST(ProgressTranslator, ReportSequencesRaiseTheirEvents) {
  struct Case {
    const char* what;
    int files;
    std::vector<Report> reports;
    std::optional<ymodem::BatchResult> result;  // nothing: the sender has not returned
    std::vector<std::string> events;
  };
  // A fraction is raised when it lies more than 0.01 from the last one kept, not from the last
  // report. Of 200 packets, 1 (0.005) is too near 0, 3 (0.015) is raised, 4 (0.02) is only 0.005
  // further and 6 (0.03) is 0.015 further. The kept fraction carries over to the next file: after
  // 1.0, a second file starting at 0 raises 0.0, while one starting at 2 of 2 raises no fraction.
  const std::vector<Case> cases{
      {"first report raises the status but no fraction", 3, {{0, 10, 0}}, {}, {"UPDATE_STATE Sending 1 of 3"}},
      {"a step of exactly 0.01 raises nothing", 1, {{0, 100, 0}, {0, 100, 1}}, {}, {"UPDATE_STATE Sending 1 of 1"}},
      {"steps above 0.01 are raised, smaller ones thinned", 2,
       {{0, 200, 0}, {0, 200, 1}, {0, 200, 3}, {0, 200, 4}, {0, 200, 6}}, {},
       {"UPDATE_STATE Sending 1 of 2", "UPDATE_PP 0.015", "UPDATE_PP 0.03"}},
      {"a later file's first report raises its fraction at once", 2,
       {{0, 2, 0}, {0, 2, 1}, {0, 2, 2}, {1, 4, 0}}, {},
       {"UPDATE_STATE Sending 1 of 2", "UPDATE_PP 0.5", "UPDATE_PP 1.0", "UPDATE_STATE Sending 2 of 2",
        "UPDATE_PP 0.0"}},
      {"1.0 is not raised within 0.01 of the last fraction", 1,
       {{0, 1000, 0}, {0, 1000, 995}, {0, 1000, 1000}}, SENT,
       {"UPDATE_STATE Sending 1 of 1", "UPDATE_PP 0.995", "SUCCESS Finished Update"}},
      {"the last file's final report is no end until the sender returns", 1, {{0, 4, 0}, {0, 4, 4}}, {},
       {"UPDATE_STATE Sending 1 of 1", "UPDATE_PP 1.0"}},
      {"a batch the sender returned as sent succeeds after its reports", 2, {{0, 4, 4}, {1, 2, 2}}, SENT,
       {"UPDATE_STATE Sending 1 of 2", "UPDATE_PP 1.0", "UPDATE_STATE Sending 2 of 2", "SUCCESS Finished Update"}},
      {"a batch the sender returned as failed is aborted with its reason", 2, {{0, 4, 4}},
       ymodem::BatchResult{ymodem::Failure{ymodem::FailureKind::cancelled, "The receiver cancelled", {}}},
       {"UPDATE_STATE Sending 1 of 2", "UPDATE_PP 1.0", "ABORTED The receiver cancelled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(translate(c.files, c.reports, c.result), c.events);
  }
}

// The file's event names it with its size; the batch's bytes count the
// files before it whole and the current one by its acknowledged share.
TEST(ProgressTranslator, EventsCarryTheFileAndTheBatchsBytes) {
  std::vector<FileStarted> files;
  std::vector<BytesSent> bytes;
  // The data's type, not the event, tells file starts from byte counts; data of another type
  // passes both tests unrecorded.
  ProgressTranslator translator([&](ProgressEvents, const ProgressData& data) {
    if (const auto* file = std::get_if<FileStarted>(&data)) files.push_back(*file);
    if (const auto* sent = std::get_if<BytesSent>(&data)) bytes.push_back(*sent);
  });
  translator.start_batch(set_of({1000, 3000}));
  translator.send_file_cb(0, 4, 2);
  translator.send_file_cb(0, 4, 4);
  translator.send_file_cb(1, 3, 0);
  translator.send_file_cb(1, 3, 1);
  translator.send_file_cb(1, 3, 3);
  EXPECT_EQ(translator.ended().outcome, TransferOutcome::running);
  translator.end_batch({});
  // Five reports make two file events, one at each change of index. This is an ASSERT because
  // files[1] is read below.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "f1.bin");
  EXPECT_EQ(files[1].index, 1);
  EXPECT_EQ(files[1].count, 2);
  EXPECT_EQ(files[1].name, "f2.bin");
  EXPECT_EQ(files[1].size, 3000u);
  EXPECT_EQ(files[1].batch_size, 4000u);
  std::vector<std::uint64_t> sent;
  for (const BytesSent& b : bytes) {
    sent.push_back(b.sent);
    EXPECT_EQ(b.total, 4000u);
  }
  // File 1 gives 2/4 and 4/4 of 1000. File 2 starts from those 1000 and adds 0, 1/3 and 3/3 of
  // 3000. The 1000 comes twice because the fall of the fraction from 1.0 to 0.0 is raised too.
  EXPECT_EQ(sent, (std::vector<std::uint64_t>{500, 1000, 1000, 2000, 4000}));
  EXPECT_EQ(translator.ended().outcome, TransferOutcome::succeeded);
}

// A failure raises only ABORTED, with its reason, and is kept until the
// next batch starts; the reports that follow it are translated as usual.
TEST(ProgressTranslator, FailureRaisesAbortedAndIsKeptUntilTheNextBatch) {
  std::vector<std::string> events;
  ProgressTranslator translator([&](ProgressEvents event, const ProgressData& data) {
    events.push_back(std::string(name(event)) + " " + to_text(data));
  });
  translator.start_batch(set_of({10, 10}));
  translator.send_file_cb(0, 10, 5);
  translator.fail({FailureKind::receiver_cancelled, "The receiver cancelled the transfer", {}, std::nullopt});
  translator.send_file_cb(0, 10, 6);
  // The last report is 0.1 past the 0.5 raised before, so it comes through although the batch has
  // failed. No second status comes with it, as the file is still the first.
  EXPECT_EQ(events, (std::vector<std::string>{"UPDATE_STATE Sending 1 of 2", "UPDATE_PP 0.5",
                                              "ABORTED The receiver cancelled the transfer", "UPDATE_PP 0.6"}));
  EXPECT_EQ(translator.ended().outcome, TransferOutcome::failed);
  ASSERT_TRUE(translator.ended().failure);
  EXPECT_EQ(translator.ended().failure->kind, FailureKind::receiver_cancelled);
  // A new batch must clear both the outcome and the failure, or an old reason would be read as its
  // own.
  translator.start_batch(set_of({10}));
  EXPECT_EQ(translator.ended().outcome, TransferOutcome::running);
  EXPECT_EQ(translator.ended().failure, std::nullopt);
}

// The sender's kind of failure is the end's kind, with the words it quotes.
TEST(ProgressTranslator, ReturnedFailureKeepsItsKindAndDetail) {
  // No listener is given, so this test reads the end from ended() alone.
  ProgressTranslator translator({});
  translator.start_batch(set_of({10}));
  translator.end_batch({ymodem::Failure{ymodem::FailureKind::file_changed, "f1.bin changed", "f1.bin"}});
  ASSERT_TRUE(translator.ended().failure);
  EXPECT_EQ(translator.ended().outcome, TransferOutcome::failed);
  EXPECT_EQ(translator.ended().failure->kind, FailureKind::file_changed);
  EXPECT_EQ(translator.ended().failure->detail, "f1.bin");
}

}  // namespace

// Every family of real bootloaders' receivers against every disturbance of
// a transfer, on the simulated line: each row ends with the batch sent and
// every file identical, or failed with a reason that says what happened,
// and costs no more over the family's clean run than the family's own
// second request after the damage allows.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "tests/support/profiles/conformance.h"
#include "tests/support/temporary_directory.h"

namespace {

using namespace receiver_profiles;
namespace fs = std::filesystem;

// What a row must end in, by what the family does on the line.
enum class Expect {
  sent,
  cancelled,  // the family refuses every copy of a block it already has, or reads an abort in its own text
  restarted,
  // It takes a copy of a block as new data: written again after its
  // answer was lost or late, the block is stored twice. No sender can tell.
  stored_twice,
};

bool has_abort_letter(const std::string& text) { return text.find_first_of("aA") != std::string::npos; }

Expect expected(const ReceiverProfile& p, Case c) {
  switch (c) {
    case Case::restart: return Expect::restarted;
    case Case::lost_answer:
      if (p.on_repeat == BlockAnswer::store) return Expect::stored_twice;
      if (p.on_repeat == BlockAnswer::nak || p.on_repeat == BlockAnswer::none) return Expect::cancelled;
      return Expect::sent;
    case Case::late_duplicate: return p.on_repeat == BlockAnswer::store ? Expect::stored_twice : Expect::sent;
    case Case::echoed_text:
      return p.abort_on_a && has_abort_letter(p.text_before) ? Expect::cancelled : Expect::sent;
    default: return Expect::sent;
  }
}

struct Row {
  const ReceiverProfile* profile;
  CaseInfo disturbance;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.profile->name << " " << row.disturbance.name; }

std::vector<Row> all_rows() {
  std::vector<Row> rows;
  for (const ReceiverProfile& p : families()) {
    for (const CaseInfo& c : cases()) rows.push_back({&p, c});
  }
  return rows;
}

class Conformance : public ::testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() {
    batch_dir = new test_support::TemporaryDirectory("conformance");
    std::mt19937 random(7);
    // Five data blocks and three, the last ones short.
    for (const auto& [name, size] : {std::pair<std::string, std::size_t>{"a.bin", 5000}, {"b.sfb", 3000}}) {
      std::string content(size, '\0');
      for (char& c : content) c = static_cast<char>(random());
      std::ofstream(batch_dir->path() / name, std::ios::binary) << content;
      contents[name] = content;
      batch.push_back({batch_dir->path() / name, std::nullopt});
    }
  }
  static void TearDownTestSuite() { delete batch_dir; }

  static test_support::TemporaryDirectory* batch_dir;
  static std::vector<ymodem::FileToSend> batch;
  static std::map<std::string, std::string> contents;
};

test_support::TemporaryDirectory* Conformance::batch_dir = nullptr;
std::vector<ymodem::FileToSend> Conformance::batch;
std::map<std::string, std::string> Conformance::contents;

TEST_P(Conformance, EndsAsTheFamilyAllowsWithinItsOwnTime) {
  const ReceiverProfile& profile = *GetParam().profile;
  const Case disturbance = GetParam().disturbance.value;
  const RowResult clean = run_row(profile, Case::clean, batch, contents);
  ASSERT_TRUE(clean.sent && clean.identical) << describe(clean);
  const RowResult row = run_row(profile, disturbance, batch, contents);
  SCOPED_TRACE(describe(row));

  switch (expected(profile, disturbance)) {
    case Expect::sent:
      EXPECT_TRUE(row.sent);
      EXPECT_TRUE(row.identical);
      EXPECT_LE(row.elapsed - clean.elapsed, allowed_cost(profile, disturbance));
      break;
    case Expect::cancelled:
      EXPECT_FALSE(row.sent);
      ASSERT_TRUE(row.failure);
      EXPECT_EQ(row.failure->kind, ymodem::FailureKind::cancelled);
      break;
    case Expect::restarted:
      EXPECT_FALSE(row.sent);
      ASSERT_TRUE(row.failure);
      EXPECT_EQ(row.failure->kind, ymodem::FailureKind::receiver_restarted);
      EXPECT_NE(row.failure->reason.find("started over while a.bin was being sent"), std::string::npos);
      EXPECT_LE(row.elapsed, allowed_cost(profile, disturbance));
      break;
    case Expect::stored_twice:
      EXPECT_TRUE(row.sent);
      EXPECT_FALSE(row.identical);
      break;
  }
  EXPECT_FALSE(row.sent && !row.identical && expected(profile, disturbance) != Expect::stored_twice)
      << "ended as sent with a file missing or different";
}

INSTANTIATE_TEST_SUITE_P(Families, Conformance, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return info.param.profile->name + "_" + info.param.disturbance.name;
                         });

}  // namespace

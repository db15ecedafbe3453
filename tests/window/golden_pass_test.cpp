// What the wizard writes to its log over one update, word for word: the
// records of the window and of the model from the first screen to the
// last, held in golden/ as they must stay. Run with UPDATE_GOLDEN=1 to
// write today's records into those files.
#include <QPushButton>

#include "tests/support/child_process.h"
#include "tests/support/golden_text.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"
#include "tests/window/wizard_fixture.h"

namespace window_test {
namespace {

struct PassCase {
  const char* name;  // also the golden file's name
  std::vector<std::string> receiver_options;
  AppState last;
};
void PrintTo(const PassCase& row, std::ostream* out) { *out << row.name; }

class GoldenPass : public WizardTest, public ::testing::WithParamInterface<PassCase> {
 protected:
  GoldenPass() {
    std::filesystem::copy(SOURCE_ASSETS, directory.assets(), std::filesystem::copy_options::overwrite_existing);
    // One file per pattern, so that the order of the files is the wizard's
    // own and not the directory's.
    std::filesystem::remove(directory.path() / "firmwarebins" / "stack.bin");
    test_support::write_random_file(directory.path() / "firmwarebins" / "stack.bin", 2500, 1);
    test_support::write_random_file(directory.path() / "firmwarebins" / "app.sfb", 5000, 2);
  }

  // The window's and the model's records, the test's own paths named by
  // placeholders.
  std::string records() {
    std::string text;
    for (const std::string& line : logs.lines()) {
      if (line.find(":View:") != std::string::npos || line.find(":Model:") != std::string::npos) text += line + "\n";
    }
    return test_support::with_placeholders(text, {{directory.path().string(), "<dir>"},
                                                  {pty.sender_path().string(), "<port>"},
                                                  {UPDATER_VERSION, "<version>"}});
  }

  test_support::TemporaryDirectory received{"wizard-golden"};
  test_support::PtyPair pty;
};

TEST_P(GoldenPass, WizardLogsWhatItAlwaysLogged) {
  const PassCase& c = GetParam();
  std::vector<std::string> argv{YMODEM_TEST_RECEIVER, "--port", pty.receiver_path().string(), "--out",
                                received.path().string(), "--time-limit-s", "60"};
  argv.insert(argv.end(), c.receiver_options.begin(), c.receiver_options.end());
  test_support::ChildProcess receiver(argv, test_support::ChildIo().stderr_to(received.path() / "receiver.log"));
  start(100ms);
  while (state() != AppState::WAIT_PORT) button("next_button").click();
  ports.replace_from_now({"/dev/ttyS0", pty.sender_path().string()});
  ASSERT_TRUE(pump_until([&] { return state() == AppState::WAIT_START; }));
  button("next_button").click();
  ASSERT_TRUE(pump_until([&] { return state() == c.last; }, 60s))
      << test_support::read_text_file(received.path() / "receiver.log");
  pump_for(1000ms);
  const std::string difference =
      test_support::golden_difference(std::filesystem::path(GOLDEN_DIR) / (std::string(c.name) + ".txt"), records());
  if (!difference.empty()) ADD_FAILURE() << difference;
}

INSTANTIATE_TEST_SUITE_P(Passes, GoldenPass,
                         ::testing::Values(PassCase{"pass_to_completed", {}, AppState::COMPLETED},
                                           PassCase{"pass_to_failed", {"--cancel-at-block", "2"}, AppState::FAILED}),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_test

// The difference is shown by diff -u, between the golden file and a copy of
// the actual text, so that a failure reads as a patch would.
#include "tests/support/golden_text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "tests/support/child_process.h"
#include "tests/support/posix_error.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_files.h"

namespace test_support {

namespace {

// Binary mode keeps the bytes as given, since the golden file is compared byte for byte.
void write_text_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The flush makes a failed write show here; left to the destructor, it would go unreported.
  if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
    throw_errno("Writing " + path.string());
  }
}

bool updating_golden_files() {
  const char* update = std::getenv("UPDATE_GOLDEN");
  return update && std::string(update) == "1";
}

}  // namespace

std::string with_placeholders(std::string text, std::vector<Placeholder> placeholders) {
  // With /tmp/a named ROOT and /tmp/a/b named DIR, "/tmp/a/b/x" becomes "DIR/x"; the other order
  // would leave "ROOT/b/x".
  std::sort(placeholders.begin(), placeholders.end(),
            [](const Placeholder& a, const Placeholder& b) { return a.text.size() > b.text.size(); });
  for (const Placeholder& p : placeholders) {
    // An empty text is found at every position, so the loop below would insert its name without
    // end.
    if (p.text.empty()) continue;
    // The search resumes behind the inserted name, so a name that contains its own text is not
    // replaced again. A shorter placeholder handled later can still match inside that name.
    for (auto at = text.find(p.text); at != std::string::npos; at = text.find(p.text, at + p.name.size())) {
      text.replace(at, p.text.size(), p.name);
    }
  }
  return text;
}

std::string golden_difference(const std::filesystem::path& golden, const std::string& actual) {
  if (updating_golden_files()) {
    write_text_file(golden, actual);
    std::cerr << "UPDATE_GOLDEN=1: wrote " << golden.string() << "\n";
    return "";
  }
  if (!std::filesystem::exists(golden)) {
    return golden.string() + " does not exist; run the test with UPDATE_GOLDEN=1 to write it";
  }
  if (read_text_file(golden) == actual) return "";
  const TemporaryDirectory dir{"golden"};
  const std::filesystem::path actual_file = dir.path() / golden.filename();
  const std::filesystem::path diff_file = dir.path() / "diff";
  write_text_file(actual_file, actual);
  // The labels keep the temporary path and the file times out of the diff's header.
  ChildProcess diff({"diff", "-u", "--label", "expected " + golden.string(), "--label", "actual",
                     golden.string(), actual_file.string()},
                    ChildIo().stdout_to(diff_file));
  // The child writes the diff file while it runs, so the wait has to come before the read.
  diff.wait_for(std::chrono::seconds(10));
  return "the text differs from " + golden.string() + " (UPDATE_GOLDEN=1 rewrites it):\n" +
         read_text_file(diff_file);
}

}  // namespace test_support

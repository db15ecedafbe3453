// A program run to its end, or stopped at a time limit, with what it
// printed read back: for tests that judge a tool by its status and lines.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ToolRun {
  std::optional<int> status;  // empty when the program was stopped at the limit
  std::vector<std::string> stdout_lines;
  std::string stderr_text;
};

// The lines of a text file, as a program printed them so far.
std::vector<std::string> read_lines(const std::filesystem::path& path);

// Standard output and error go to the files "tool.out" and "tool.err" in
// `log_dir`, not to pipes, so a chatty tool never blocks on a full pipe.
ToolRun run_tool_to_end(const std::vector<std::string>& argv, const std::filesystem::path& log_dir,
                        std::chrono::milliseconds limit);

}  // namespace test_support

/*
 * Runs a program with its output going to two files, then loads those files into a ToolRun once
 * the process object is gone.
 */
#include "tests/support/tool_run.h"

#include <fstream>

#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace test_support {

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  // A last line without a newline counts too; a file that cannot be opened gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ToolRun run_tool_to_end(const std::vector<std::string>& argv, const std::filesystem::path& log_dir,
                        std::chrono::milliseconds limit) {
  const std::filesystem::path out = log_dir / "tool.out";
  const std::filesystem::path err = log_dir / "tool.err";
  ToolRun run;
  {
    ChildProcess program(argv, ChildIo().stdout_to(out).stderr_to(err));
    run.status = program.wait_for(limit);
  }  // stopped here if it outlived the limit, so its files are complete
  run.stdout_lines = read_lines(out);
  run.stderr_text = read_text_file(err);
  return run;
}

}  // namespace test_support

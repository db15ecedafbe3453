// Texts a program must keep saying word for word, held in files beside the
// tests. Running a test with UPDATE_GOLDEN=1 in its environment writes
// today's text to its file instead of comparing; by default nothing is
// ever rewritten.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A part of a text that differs from run to run, and the name that stands
// for it in the golden file.
struct Placeholder {
  std::string text;
  std::string name;
};

// `text` with every occurrence of each placeholder's text replaced by its
// name, longest text first, so that a path inside another is not split.
std::string with_placeholders(std::string text, std::vector<Placeholder> placeholders);

// Empty when `actual` is byte for byte the golden file's content; otherwise
// a unified diff from the golden file to `actual`, or why the file could
// not be read. With UPDATE_GOLDEN=1, writes `actual` to the file and
// returns empty.
std::string golden_difference(const std::filesystem::path& golden, const std::string& actual);

}  // namespace test_support

// Which files of the firmware directory make up a batch, and in which order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The name patterns of a batch, searched in this order.
inline const std::vector<std::string> BINS{"*.bin", "*.sfb"};

// True when `name` matches a "*<suffix>" pattern: a name that begins with a
// dot never matches, and letter case counts except on Windows.
bool matches_pattern(const std::string& name, const std::string& pattern);

// The names of the regular files directly in `directory` that match
// `pattern`, in the order of the directory listing. A missing or unreadable
// directory yields none.
std::vector<std::filesystem::path> matching_names(const std::filesystem::path& directory,
                                                 const std::string& pattern);

// Which files of the firmware directory make up a batch, in which order,
// and how each of them is opened to be read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ymodem/ymodem_sender.h"

class QFile;

// The name patterns of a batch's firmware files, searched in this order:
// the "*.bin" images, then the "*.sfb" ones, despite the name.
inline const std::vector<std::string> BINS{"*.bin", "*.sfb"};

// True when `name` matches a "*<suffix>" pattern: a name that begins with a
// dot never matches, and letter case counts except on Windows.
bool matches_pattern(const std::string& name, const std::string& pattern);

// The names of the entries directly in `directory` that match `pattern`,
// whatever their kind, in the order of the directory listing: a folder or a
// pipe under a firmware file's name must refuse the set when it is opened,
// not drop out of the batch unseen. A missing or unreadable directory
// yields none.
std::vector<std::filesystem::path> matching_names(const std::filesystem::path& directory,
                                                 const std::string& pattern);

// The entries directly in `directory` that a pattern of BINS would match
// but for letter case (FW.BIN), which a batch leaves out here and Windows
// sends; none on Windows.
std::vector<std::filesystem::path> names_left_out_by_case(const std::filesystem::path& directory);

// Opens `file` on `path` for reading when `path` is a regular file or a
// link to one. Otherwise, or when it cannot be opened, the cause, to be
// told after the file's name ("it is a named pipe, not a file"). A pipe or
// a device is never opened in a way that waits for its other end.
std::optional<std::string> open_regular_file(const std::filesystem::path& path, QFile& file);

// The size and SHA-256 of the bytes of the regular file `path` as they read
// now, read a chunk at a time because firmware images run to tens of MiB;
// the size is the count of the bytes hashed, so the two always describe the
// same content. The cause when it cannot be opened (as open_regular_file
// says) or read.
std::optional<std::string> read_checked_content(const std::filesystem::path& path, ymodem::CheckedContent& content);

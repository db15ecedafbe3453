// What stands at a name where a regular file belongs, in words said after
// the file's name ("it is a named pipe, not a file"): the firmware files and
// the log file are each read or written only when they are regular files.
#pragma once

#include <filesystem>
#include <string>

std::string not_a_file_cause(std::filesystem::file_type type);

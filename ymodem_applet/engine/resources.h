// Where the program finds its data folders ("assets", "firmwarebins").
#pragma once

#include <filesystem>
#include <string>

// The directory an installed build keeps its data in, relative to the
// directory of its executable; empty paths mean none is known.
std::filesystem::path installed_data_directory(const std::filesystem::path& executable_dir);

// An installed build's data directory when it holds both data folders
// next to the running executable; otherwise (a build run from the build
// or source tree) the absolute current working directory. Determined anew
// at every call.
std::filesystem::path resource_base_directory();

// The resource base directory joined with `relative_path` (UTF-8).
std::filesystem::path resource_path(const std::string& relative_path);

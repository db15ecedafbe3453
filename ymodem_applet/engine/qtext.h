// Texts of the screen table and the constants, which are UTF-8 views, and
// paths, as the QStrings that the widgets and image readers take.
#pragma once

#include <QString>
#include <filesystem>
#include <string_view>

inline QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Through UTF-16, never the local code page, so any file name survives on Windows.
inline QString path_as_qstring(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}

// Texts of the screen table and the constants, which are UTF-8 views, as
// the QStrings that the widgets take.
#pragma once

#include <QString>
#include <string_view>

inline QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

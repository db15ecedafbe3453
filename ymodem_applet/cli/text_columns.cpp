/*
 * Measures and cuts UTF-8 text by terminal columns instead of bytes. glyphs() splits the text into
 * characters of width one or two, and the other functions add up or drop whole glyphs.
 * shorten_apart() begins with shorten_to_columns() and shows a window around the first difference
 * only when another name would shorten to the same text. A result can be narrower than asked for,
 * since a wide character that does not fit is left out whole.
 */
#include "ymodem_applet/cli/text_columns.h"

#include <algorithm>

#include <array>
#include <utility>
#include <vector>

namespace {

// One character: its bytes in the text and its width.
struct Glyph {
  // Points into the text given to glyphs(), which must outlive it.
  std::string_view bytes;
  int columns;
};

bool is_wide(char32_t c) {
  static constexpr std::array<std::pair<char32_t, char32_t>, 14> WIDE{{
      {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
  }};
  for (const auto& [first, last] : WIDE) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

// A byte that does not start a valid sequence counts as one character.
std::vector<Glyph> glyphs(std::string_view text) {
  std::vector<Glyph> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 0 one byte, 110 two, 1110 three, 11110 four. Other
    // values, such as a stray continuation byte, are taken alone.
    const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 1;
    if (i + length > text.size()) {
      out.push_back({text.substr(i, 1), 1});
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits, 0x0F for three bytes. E4 BD A0 gives 0x4, then
    // 0x13D, then 0x4F60, which is wide.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back({text.substr(i, length), is_wide(code) ? 2 : 1});
    i += length;
  }
  return out;
}

}  // namespace

int text_columns(std::string_view utf8) {
  int columns = 0;
  for (const Glyph& g : glyphs(utf8)) columns += g.columns;
  return columns;
}

std::string first_columns(std::string_view utf8, int columns) {
  std::string out;
  for (const Glyph& g : glyphs(utf8)) {
    // Stops here even if a narrower character follows, so that the result stays an unbroken start
    // of the text.
    if (g.columns > columns) break;
    columns -= g.columns;
    out += g.bytes;
  }
  return out;
}

std::string last_columns(std::string_view utf8, int columns) {
  const std::vector<Glyph> all = glyphs(utf8);
  std::size_t start = all.size();
  while (start > 0 && all[start - 1].columns <= columns) columns -= all[--start].columns;
  std::string out;
  for (std::size_t i = start; i < all.size(); ++i) out += all[i].bytes;
  return out;
}

std::string shorten_to_columns(std::string_view utf8, int columns) {
  static constexpr std::string_view GAP = "...";
  if (text_columns(utf8) <= columns) return std::string(utf8);
  const int kept = columns - static_cast<int>(GAP.size());
  if (kept < 2) return first_columns(utf8, columns);
  // A third of what the gap leaves goes to the end: for 20 columns kept is 17, so 12 columns of
  // the start, the gap and 5 of the end.
  const int tail = kept / 3;
  return first_columns(utf8, kept - tail) + std::string(GAP) + last_columns(utf8, tail);
}

namespace {

// The byte where `a` and `b` first differ, moved back to the start of its character.
std::size_t first_difference(std::string_view a, std::string_view b) {
  // When one text is the start of the other, this is the shorter one's length, possibly a.size(),
  // which the loop must not read.
  std::size_t at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  while (at > 0 && at < a.size() && (static_cast<unsigned char>(a[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string shorten_apart(std::string_view utf8, const std::vector<std::string>& others, int columns) {
  static constexpr std::string_view GAP = "...";
  const std::string shortened = shorten_to_columns(utf8, columns);
  for (const std::string& other : others) {
    if (other == utf8 || shorten_to_columns(other, columns) != shortened) continue;
    // With two gaps, 24 columns leave 18: 6 for the tail and 12 for the window, half before the
    // difference and half from it on. Only the first name that clashes decides where the window
    // lies.
    const int tail = std::max(0, (columns - 2 * static_cast<int>(GAP.size())) / 3);
    const int window = columns - 2 * static_cast<int>(GAP.size()) - tail;
    if (window < 2) return shortened;
    const std::size_t differs = first_difference(utf8, other);
    const int before = window / 2;
    return std::string(GAP) + last_columns(utf8.substr(0, differs), before) +
           first_columns(utf8.substr(differs), window - before) + std::string(GAP) + last_columns(utf8, tail);
  }
  return shortened;
}

// The program's look: a light palette with dark-blue accents, set on the
// application before the first window, and the accent colours that the
// window's own style sheets take from it.
#pragma once

#include <string_view>

namespace theme {

inline constexpr std::string_view ACCENT = "#1F538D";
inline constexpr std::string_view ACCENT_HOVER = "#14375E";
inline constexpr std::string_view TEXT_DISABLED = "#707070";

}  // namespace theme

// Light appearance with the dark-blue colour theme: every colour that the
// window does not set itself comes from here. Needs the application object
// and must come before the first window.
void apply_light_dark_blue_theme();

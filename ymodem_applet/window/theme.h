// The program's look: a light palette with dark-blue accents, set on the
// application before the first window; the window's fonts and text
// colours; and the style of its rounded buttons.
#pragma once

#include <string_view>

class QFont;
class QString;

namespace theme {

inline constexpr std::string_view ACCENT = "#1F538D";
inline constexpr std::string_view ACCENT_HOVER = "#14375E";
inline constexpr std::string_view TEXT_DISABLED = "#707070";
// A disabled button's caption: close to the button's fill, so it reads as
// not pressable.
inline constexpr std::string_view BUTTON_TEXT_DISABLED = "#CACACA";
// The ring around the button that has the keyboard focus.
inline constexpr std::string_view FOCUS_RING = "#3B8ED0";

}  // namespace theme

// Sizes are in pixels, like the window and its images, so that the text
// keeps its proportion to them whatever the screen's resolution.
struct FontRequest {
  std::string_view family;
  int pixel_size = 0;
};
inline constexpr FontRequest HEADING_FONT{"ROBOTO Bold", 18};
inline constexpr FontRequest BUTTON_FONT{"ROBOTO Light", 16};
inline constexpr FontRequest TEXT_FONT{"Roboto Regular", 12};

inline constexpr std::string_view STATUS_COLOUR = "#B39F71";
// Why an update failed: dark red, readable on the white window.
inline constexpr std::string_view FAILURE_COLOUR = "#A3262A";

// Light appearance with the dark-blue colour theme: every colour that the
// window does not set itself comes from here. Needs the application object
// and must come before the first window.
void apply_light_dark_blue_theme();

// The font for `request`, also where the font list groups faces under one
// family (there "ROBOTO Bold" is the face "Bold" of "ROBOTO").
QFont make_font(const FontRequest& request);

// The style sheet of the Back and Next buttons.
QString button_style();

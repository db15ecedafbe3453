// The records of the screen table: how one navigation button looks on one
// screen, and what one screen of the wizard shows. The named buttons are
// single shared objects that every screen using them refers to.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

class ButtonVisual {
 public:
  // An empty `text` keeps the button off the screen.
  constexpr ButtonVisual(std::string_view text, int xgrid, int ygrid, bool enable = true)
      : _text(text), _xgrid(xgrid), _ygrid(ygrid), _enable(enable ? "enabled" : "disabled") {}

  constexpr std::string_view Text() const { return _text; }
  constexpr int XGrid() const { return _xgrid; }
  constexpr int YGrid() const { return _ygrid; }
  // "enabled" or "disabled", the button's state setting as the window applies it.
  constexpr std::string_view Enable() const { return _enable; }

 private:
  std::string_view _text;
  int _xgrid = 0;
  int _ygrid = 0;
  std::string_view _enable;
};

inline constexpr int BUTTON_DEFAULT_ROW = 6;

inline constexpr ButtonVisual DefaultBackButton{"Back", 2, BUTTON_DEFAULT_ROW};
inline constexpr ButtonVisual DefaultNextButton{"Continue", 4, BUTTON_DEFAULT_ROW};
// The cell is never used: a button without text is taken off the grid.
inline constexpr ButtonVisual HideButtonState{"", -1, -1};

// Width and height in pixels.
using PixelSize = std::pair<int, int>;

class ScreenState {
 public:
  // The buttons are referred to, not copied, so screens can share the named
  // buttons; pass only objects that live as long as the program.
  constexpr explicit ScreenState(std::string_view instruction, std::optional<std::string_view> imagepath = std::nullopt,
                                 std::optional<PixelSize> imagesize = std::nullopt,
                                 const ButtonVisual& back = DefaultBackButton,
                                 const ButtonVisual& next = DefaultNextButton, std::string_view header = "\n")
      : _instruction(instruction),
        _imagepath(imagepath),
        _imagesize(imagesize),
        _back(&back),
        _next(&next),
        _header(header) {}

  constexpr std::string_view Instruction() const { return _instruction; }
  // The image's file name inside the image directory.
  constexpr std::optional<std::string_view> ImagePath() const { return _imagepath; }
  // When present, the image is scaled to this size; otherwise shown at its own.
  constexpr std::optional<PixelSize> ImageSize() const { return _imagesize; }
  constexpr const ButtonVisual& BackButton() const { return *_back; }
  constexpr const ButtonVisual& NextButton() const { return *_next; }
  constexpr std::string_view Header() const { return _header; }

 private:
  std::string_view _instruction;
  std::optional<std::string_view> _imagepath;
  std::optional<PixelSize> _imagesize;
  const ButtonVisual* _back = nullptr;
  const ButtonVisual* _next = nullptr;
  std::string_view _header;
};

// The wizard's screen inside the main window: the widgets, laid out on the
// window's grid, and what one screen of the screen table shows on them,
// with the status line, the reason, the progress panel and the busy
// animation. It draws what it is told and decides nothing: which screen
// comes next, and what an event means, the wizard's window
// (`YModelUpdateApp`) decides.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ymodem_applet/appenum.h"
#include "ymodem_applet/screenconstants.h"

class BusyAnimation;
class ImagesAhead;
class ProgressPanel;
class QFont;
class QGridLayout;
class QLabel;
class QPixmap;
class QPushButton;
class QWidget;

class ScreenView {
 public:
  // What the Next and Back buttons do when pressed.
  struct Commands {
    std::function<void()> next;
    std::function<void()> back;
  };

  // Builds the widgets inside `window`, which owns them and must outlive the
  // view, and shows the logo. The first screen's pictures are made ahead
  // meanwhile, for the first render. Throws when the logo cannot be opened.
  ScreenView(QWidget& window, Commands commands);
  ~ScreenView();
  ScreenView(const ScreenView&) = delete;
  ScreenView& operator=(const ScreenView&) = delete;

  // Shows the screen of `state`; on UPDATING the progress panel counts
  // `countdown` down until the transfer starts.
  void render(AppState state, std::chrono::milliseconds countdown);
  // Fixes the window's size to its content and places it on the screen.
  void settle_window();
  void show_status(std::string_view text);
  // The reason the update failed, or why the set cannot be sent, under the
  // instructions, with the link to the log file.
  void show_reason(const std::string& sentence);
  // The advice to plug the remote in again, in place of the instructions.
  void show_replug_hint();
  // Next cannot be pressed on this screen, whatever the screen table says.
  void refuse_next();
  // The busy animation's pending tick, if any, shows no frame.
  void stop_animation();
  ProgressPanel& progress() { return *_progress; }
  // Carries out the pending layout and drawing at once.
  void refresh();

 private:
  void start_first_pictures();
  QPixmap picture(std::string_view image_name, std::optional<PixelSize> resize = std::nullopt);
  void build_widgets(const Commands& commands);
  void show_logo();
  QLabel* add_text_label(const char* name, const QFont& font, int row);
  void add_instruction_area(const QFont& font);
  void fit_reason();
  QPushButton* add_button(const char* name, const QFont& font, std::function<void()> command, int column);
  void place_button(QPushButton& button, const ButtonVisual& visual);
  void focus_next_button();
  void focus_without_next();

  QWidget& _window;
  // The first screen's pictures, made while the window is built.
  std::unique_ptr<ImagesAhead> _first_pictures;
  // Owned by the window.
  QGridLayout* _grid = nullptr;
  QLabel* _logo = nullptr;
  // The heading.
  QLabel* _bold_label = nullptr;
  QLabel* _image_panel = nullptr;
  // The instructions and, in place of their blank lines, the reason.
  QWidget* _instruction_area = nullptr;
  QLabel* _instructions_label = nullptr;
  QLabel* _status_label = nullptr;
  std::unique_ptr<ProgressPanel> _progress;
  // Why the update failed, or why the firmware set cannot be sent, in a
  // person's words; empty on every other screen.
  QLabel* _failure_label = nullptr;
  QPushButton* _next_button = nullptr;
  QPushButton* _back_button = nullptr;
  std::unique_ptr<BusyAnimation> _animation;
};

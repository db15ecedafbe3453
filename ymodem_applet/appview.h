// The wizard's single window. It renders one screen of the screen table at
// a time, forwards Next and Back to the application model, and shows the
// progress events that the model's workers report; it holds no transfer
// logic of its own.
#pragma once

#include <QObject>
#include <exception>
#include <filesystem>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ymodem_applet/appenum.h"
#include "ymodem_applet/appmodel.h"
#include "ymodem_applet/busyanimation.h"
#include "ymodem_applet/call_inbox.h"
#include "ymodem_applet/logging.h"
#include "ymodem_applet/mainwindow.h"
#include "ymodem_applet/screenconstants.h"
#include "ymodem_applet/windowgeometry.h"

class QFont;
class QGridLayout;
class QImage;
class QLabel;
class QPushButton;

inline constexpr std::string_view IMAGE_DIR = "assets";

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
inline constexpr int WINDOW_WIDTH = 900;
inline constexpr int WINDOW_HEIGHT = 540;

// `relative_path` inside the image directory below the resource base directory.
std::filesystem::path image_resource_path(std::string_view relative_path);

// The image file `image_name` of the image directory, scaled with
// nearest-neighbour resampling when `resize` is given. Throws
// std::runtime_error naming the file and its path when it cannot be opened.
QImage get_image(std::string_view image_name, std::optional<PixelSize> resize = std::nullopt);

class YModelUpdateApp {
 public:
  // Builds the window and renders the welcome screen; it shows once run()
  // runs. Throws when one of the start-up images cannot be opened.
  explicit YModelUpdateApp(AppModelSeams seams = {});

  void render_screen(AppState state);
  // The Next button; also taken when the remote's port shows up.
  void go_next_state();
  // The Back button.
  void go_back_state();
  // Shows the window and runs its event loop until the window has gone.
  // A failure of a button command or of an event's handling closes the
  // window and is rethrown here.
  void run();
  // Shuts the application model down, waiting for its workers; the window stays.
  void destroy();
  // The close hook: shuts the model down, then lets the window go.
  void on_closing();
  // Any thread: hands the event to the UI thread and returns at once.
  void progress_cb(ProgressEvents event, const ProgressData& data);

  // The window; null once it has gone.
  QWidget* Window() const { return app.get(); }
  const AppModel& Model() const { return *_appModel; }

 private:
  void build_widgets();
  QLabel* add_text_label(const char* name, const QFont& font, int row, int rowspan);
  QPushButton* add_button(const char* name, const QFont& font, void (YModelUpdateApp::*command)(), int column);
  void place_button(QPushButton& button, const ButtonVisual& visual);
  void handle_oldest_event();
  void handle_event(ProgressEvents event, const ProgressData& data);
  std::optional<std::string> apply_event(ProgressEvents event, const ProgressData& data);
  std::optional<std::string> accept_fraction(const ProgressData& data) const;
  bool advance_on_port(const ProgressData& data);
  void show_result(AppState state);
  void refresh();
  void run_guarded(const std::function<void()>& work);
  void request_close();

  // Receives the calls handed over to the UI thread. Declared first, so it
  // outlives the model, whose workers hand calls to it until they have ended.
  CallInbox _inbox{[this] { handle_oldest_event(); }};
  // The events themselves travel through this queue, in the order reported;
  // each call handed over takes the oldest.
  std::mutex _events_mutex;
  std::deque<std::pair<ProgressEvents, ProgressData>> _events;
  std::unique_ptr<MainWindow> app;
  // Owned by the window.
  QGridLayout* _grid = nullptr;
  QLabel* _bold_label = nullptr;
  QLabel* _image_panel = nullptr;
  QLabel* _instructions_label = nullptr;
  QLabel* _status_label = nullptr;
  QPushButton* _next_button = nullptr;
  QPushButton* _back_button = nullptr;
  std::unique_ptr<BusyAnimation> _animation;
  std::unique_ptr<AppModel> _appModel;
  Logger _logger{"View"};
  std::exception_ptr _failure;
};

// The window tests' shared fixture: fixture images and GIFs, event pumping,
// and the look-ups of widgets and cells in the window.
#include "tests/window/wizard_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <array>
#include <map>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace window_test {

namespace {

// Every PNG the window opens, by the names the screens must use.
constexpr std::array<std::string_view, 9> PNG_NAMES{
    "welcomecropped.png", "warning.png",  "remoteinupc.png",      "remote_plug_laptop.png", "updatescreen.png",
    "updatefailed.png",   "thumbsup.png", "non_branded_icon.png", "TransparentLogo.png",
};
constexpr std::string_view GIF_NAME = "ajax-loader-cropped.gif";

void write_test_gif(const std::filesystem::path& file, int frames, int size) {
  test_support::ChildProcess python(
      {TEST_PYTHON, MAKE_TEST_GIF, file.string(), std::to_string(frames), std::to_string(size)});
  if (python.wait_for(30s) != 0) throw std::runtime_error("make_test_gif.py failed for " + file.string());
}

}  // namespace

// Generating a GIF costs a Python start-up, so each one is made once.
const std::filesystem::path& test_gif(int frames, int size) {
  // Function statics, so a GIF outlasts the directory of the test that first asked for it and
  // later tests can copy it.
  static test_support::TemporaryDirectory cache{"wizard-gifs"};
  static std::map<std::pair<int, int>, std::filesystem::path> made;
  // Length and size together are the key: test_gif(40) and test_gif(40, 24) share the one file
  // 40x24.gif.
  auto [it, inserted] = made.try_emplace(std::pair(frames, size),
                                         cache.path() / (std::to_string(frames) + "x" + std::to_string(size) + ".gif"));
  if (inserted) write_test_gif(it->second, frames, size);
  return it->second;
}

// Red carries the frame number, and shown_image divides by 6 to get it back: frame 7 has red 42. A
// channel ends at 255, so frames past 42 would wrap and read as others.
QRgb gif_frame_colour(int index) { return qRgb(6 * index, 100, 200); }

// The colour follows from the place in PNG_NAMES: warning.png, at index 1, gets red 40. Green 200
// keeps every PNG apart from the GIF frames, whose green is 100.
QRgb png_colour(std::string_view image_name) {
  for (std::size_t i = 0; i < PNG_NAMES.size(); ++i) {
    if (PNG_NAMES[i] == image_name) return qRgb(20 + 20 * static_cast<int>(i), 200, 60);
  }
  throw std::invalid_argument("no fixture image " + std::string(image_name));
}

WizardDirectory::WizardDirectory(int gif_frames) {
  std::filesystem::create_directory(assets());
  std::filesystem::create_directory(path() / "firmwarebins");
  // A set that can be sent, so that Start can be pressed.
  test_support::write_random_file(path() / "firmwarebins" / "stack.bin", 3000, 1);
  for (const std::string_view name : PNG_NAMES) {
    // RGB32 is opaque, as qRgb colours are, so shown_image can compare whole pixel values.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(png_colour(name));
    if (!image.save(QString::fromStdString((assets() / name).string()))) {
      throw std::runtime_error("cannot write fixture image " + std::string(name));
    }
  }
  std::filesystem::copy_file(test_gif(gif_frames), assets() / GIF_NAME);
  // Last, so that a throw above leaves the working directory as it was; the destructor does not
  // run for a half-built object.
  std::filesystem::current_path(path());
}

// Runs before _directory is destroyed, so the process has already left the folder by then.
WizardDirectory::~WizardDirectory() { std::filesystem::current_path(_previous); }

std::string shown_image(const QLabel& panel) {
  const QImage image = panel.pixmap().toImage();
  if (image.isNull()) return "?";
  // One pixel is enough, since each fixture picture is a single flat colour.
  const QRgb pixel = image.pixel(0, 0);
  if (qGreen(pixel) == 100 && qBlue(pixel) == 200) return "frame " + std::to_string(qRed(pixel) / 6);
  for (const std::string_view name : PNG_NAMES) {
    if (png_colour(name) == pixel) return std::string(name);
  }
  return "?";
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the time, so one that already holds succeeds without handling
  // any event, and one met in the last round still counts.
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents returns at once when nothing is pending; the pause keeps the loop from
    // spinning while other threads work.
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  pump_until([] { return false; }, duration);
}

void WizardTest::start(std::chrono::milliseconds delay, WindowTimings timings) {
  // The lambda reads this fixture's ports, so they must outlive the window. They do, because
  // wizard is the last member declared and goes first.
  wizard = std::make_unique<YModelUpdateApp>(
      AppModelSeams{.enumerate_ports = [this] { return ports(); }, .update_delay = delay}, timings);
  wizard->show();
}

QLabel& WizardTest::label(const char* name) const {
  auto* found = wizard->Window()->findChild<QLabel*>(name);
  if (!found) throw std::logic_error(std::string("no label ") + name);
  return *found;
}

QPushButton& WizardTest::button(const char* name) const {
  auto* found = wizard->Window()->findChild<QPushButton*>(name);
  if (!found) throw std::logic_error(std::string("no button ") + name);
  return *found;
}

Cell WizardTest::cell_of(const QWidget& widget) const {
  auto* grid = qobject_cast<QGridLayout*>(wizard->Window()->layout());
  const int index = grid->indexOf(&widget);
  // A widget outside the grid gives the default cell, row and column -1.
  if (index < 0) return {};
  Cell cell;
  int row_span = 0;
  int column_span = 0;
  grid->getItemPosition(index, &cell.row, &cell.column, &row_span, &column_span);
  return cell;
}

std::string WizardTest::status() const { return label("status").text().toStdString(); }

std::string WizardTest::shown() const { return shown_image(label("image_panel")); }

void WizardTest::go_to(AppState target) {
  while (state() != target) {
    // Tested only after the target check, so go_to(WAIT_PORT) returns normally, while a target
    // that was missed ends here instead of looping on.
    if (state() == AppState::WAIT_PORT) throw std::logic_error("go_to: target not on the way");
    wizard->go_next_state();
  }
}

// Tests count files from 1 and the event from 0: sending(1, 3) holds index 0 of 3.
FileStarted sending(int number, int count) { return {number - 1, count, "image.sfb", 0, 0}; }

BytesSent fraction(double file_fraction, std::uint64_t sent, std::uint64_t total) {
  return {file_fraction, sent, total};
}

TransferEnded finished() { return {TransferOutcome::succeeded, std::nullopt}; }

TransferEnded failed(std::string reason, FailureKind kind) {
  return {TransferOutcome::failed, TransferFailure{kind, reason, reason, std::nullopt}};
}

void WizardTest::report(ProgressEvents event, const ProgressData& data) {
  // The join makes the reference captures valid and has the event handed over before the lines
  // below deliver it. This thread is blocked meanwhile, so progress_cb must not wait for it.
  std::thread([&] { wizard->progress_cb(event, data); }).join();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

std::vector<std::string> WizardTest::view_records(std::size_t from) {
  const std::vector<std::string> all = logs.lines();
  std::vector<std::string> view;
  // A `from` taken with record_count() before an action leaves out everything logged earlier; one
  // at or past the end gives an empty list.
  for (std::size_t i = from; i < all.size(); ++i) {
    if (all[i].find(":View:") != std::string::npos) view.push_back(all[i]);
  }
  return view;
}

}  // namespace window_test

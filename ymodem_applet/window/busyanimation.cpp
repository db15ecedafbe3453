// Frame selection in a GIF and the ticks that show the frames.
#include "ymodem_applet/window/busyanimation.h"

#include <QLabel>
#include <QPixmap>

#include "ymodem_applet/engine/qtext.h"
#include "ymodem_applet/window/window_images.h"

GifFrames::GifFrames(const std::filesystem::path& file, double device_pixel_ratio) : _file(path_as_qstring(file)) {
  if (device_pixel_ratio > 1) use_double_density(file);
  rewind();
}

// Without a sharper file, the original file and its frame ratio stay in place.
void GifFrames::use_double_density(const std::filesystem::path& file) {
  const std::optional<std::filesystem::path> sharp = double_density_file(file, QImageReader(_file).size());
  if (!sharp) return;
  _file = path_as_qstring(*sharp);
  // Must change together with the file: a frame 200 pixels wide then takes up 100 on screen.
  _frame_ratio = 2.0;
}

QImage GifFrames::frame(int index) {
  // The reader only moves forward, so an earlier or repeated index starts again from frame 0. From
  // there, asking for index 2 reads three frames and returns the third.
  if (index < _next_index) rewind();
  QImage image;
  while (_next_index <= index) {
    image = _reader->read();
    if (image.isNull()) return {};
    ++_next_index;
  }
  image = image.convertToFormat(QImage::Format_RGB32);
  image.setDevicePixelRatio(_frame_ratio);
  return image;
}

void GifFrames::rewind() {
  _reader = std::make_unique<QImageReader>(_file);
  _next_index = 0;
}

BusyAnimation::BusyAnimation(QLabel& panel) : _panel(panel) {
  // Each shown frame starts the timer again, so ending the animation just means not restarting it.
  gif_thread.setSingleShot(true);
  gif_thread.setInterval(GIF_TICK);
  QObject::connect(&gif_thread, &QTimer::timeout, [this] { load_next_gif(*_gif_image); });
}

// The frame index carries over from an earlier run. A tick still pending is restarted, not
// doubled.
void BusyAnimation::start(const std::filesystem::path& gif) {
  _gif_image = std::make_unique<GifFrames>(gif, _panel.devicePixelRatio());
  _stop_gif = false;
  load_next_gif(*_gif_image);
}

// Takes effect at the next tick; the panel keeps its last frame.
void BusyAnimation::stop() { _stop_gif = true; }

void BusyAnimation::load_next_gif(GifFrames& gif_image) {
  if (_stop_gif) return;
  if (_gif_index >= MAX_GIF_FRAME) _gif_index = 0;
  // A GIF shorter than MAX_GIF_FRAME holds its last frame until the wrap.
  const QImage frame = gif_image.frame(_gif_index);
  if (!frame.isNull()) _panel.setPixmap(QPixmap::fromImage(frame));
  ++_gif_index;
  gif_thread.start();
}

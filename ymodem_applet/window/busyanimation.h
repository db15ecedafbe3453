// The busy animation of the UPDATING screen: the frames of an animated GIF
// shown one after another in the image panel, one tick every 50 ms on the
// UI thread, until a stop is asked for.
#pragma once

#include <QImage>
#include <QImageReader>
#include <QString>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>

class QLabel;

// The animation cycles through frames 0 to 35; later frames are never shown.
inline constexpr int MAX_GIF_FRAME = 36;
inline constexpr std::chrono::milliseconds GIF_TICK{50};

// An opened GIF whose frames are selected by index. Frames are decoded in
// order, each composed over the ones before it, so selecting the frame
// after the last one selected is cheap and going back starts over.
class GifFrames {
 public:
  // On a screen of more than one device pixel per pixel, the GIF's @2x
  // version is opened instead where there is one of twice the size; its
  // frames show at the GIF's own size.
  explicit GifFrames(const std::filesystem::path& file, double device_pixel_ratio = 1.0);

  // The frame at `index` in full RGB colour; a null image when the GIF has
  // no such frame.
  QImage frame(int index);

 private:
  void rewind();
  void use_double_density(const std::filesystem::path& file);

  QString _file;
  double _frame_ratio = 1.0;
  std::unique_ptr<QImageReader> _reader;
  int _next_index = 0;
};

class BusyAnimation {
 public:
  // Shows the frames in `panel`, which must outlive the animation.
  explicit BusyAnimation(QLabel& panel);

  // Opens `gif` anew and shows the next frame at once. The frame index
  // carries on from the previous run.
  void start(const std::filesystem::path& gif);
  // The pending tick, if any, ends without showing a frame.
  void stop();
  // One tick: shows frame `_gif_index` of `gif_image` and schedules the next.
  void load_next_gif(GifFrames& gif_image);

 private:
  QLabel& _panel;
  std::unique_ptr<GifFrames> _gif_image;
  int _gif_index = 0;
  bool _stop_gif = false;
  // One timer re-armed by every tick, so a restart within a tick's delay
  // cannot leave two chains of ticks running.
  QTimer gif_thread;
};

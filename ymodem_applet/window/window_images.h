// The wizard's pictures: where they lie and how they are opened. Beside a
// picture may lie a version of twice the size, picture@2x.png, which
// screens scaled to more than 100 % show in its place at the same size.
#pragma once

#include <QImage>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>
#include <memory>
#include <vector>

#include "ymodem_applet/screenconstants.h"

class QPixmap;
class WorkerThread;
class QSize;

inline constexpr std::string_view IMAGE_DIR = "assets";

// `relative_path` inside the image directory below the resource base directory.
std::filesystem::path image_resource_path(std::string_view relative_path);

// The image file `image_name` of the image directory, scaled with
// nearest-neighbour resampling when `resize` is given. Throws
// std::runtime_error naming the file and its path when it cannot be opened.
QImage get_image(std::string_view image_name, std::optional<PixelSize> resize = std::nullopt);

// Throws as get_image does for the first of `image_names` whose file is
// missing or cannot be read as a picture, so that a broken installation
// is told at start rather than at the screen that shows the picture.
void check_pictures(const std::vector<std::string_view>& image_names);

// `file`'s version of twice the size: logo@2x.png beside logo.png.
std::filesystem::path double_density_path(const std::filesystem::path& file);
// That version when it is there and exactly twice `size`, which a picture
// drawn at `size` may then take in its place; nothing otherwise.
std::optional<std::filesystem::path> double_density_file(const std::filesystem::path& file, QSize size);

// The image as a screen of `device_pixel_ratio` device pixels per pixel
// shows it, at get_image's size: drawn from the @2x file where the ratio
// is above 1 and that file is there, twice the size; otherwise from the
// file itself. Throws as get_image does.
QPixmap displayable_image(std::string_view image_name, double device_pixel_ratio,
                          std::optional<PixelSize> resize = std::nullopt);

// Pictures made ahead, on a thread of their own, while the window is being
// built: the first screen's pictures take milliseconds to read, which the
// window's first paint would otherwise wait for.
class ImagesAhead {
 public:
  struct Request {
    std::string_view image_name;
    std::optional<PixelSize> resize;
  };

  // Starts making each picture as displayable_image makes it.
  ImagesAhead(std::vector<Request> requests, double device_pixel_ratio);
  ImagesAhead(const ImagesAhead&) = delete;
  ImagesAhead& operator=(const ImagesAhead&) = delete;
  ~ImagesAhead();

  // The picture asked for with the same name and size, once it is made,
  // and only once; nothing for a picture not asked for or already taken.
  // Throws as displayable_image throws where that picture could not be made.
  std::optional<QPixmap> take(std::string_view image_name, std::optional<PixelSize> resize = std::nullopt);

 private:
  const std::vector<Request> _requests;
  // Kept by the thread, which makes them; the futures by the caller.
  std::vector<std::promise<QImage>> _made;
  std::vector<std::future<QImage>> _pictures;
  std::unique_ptr<WorkerThread> _making;
};

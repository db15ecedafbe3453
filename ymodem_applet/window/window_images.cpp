#include "ymodem_applet/window/window_images.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QSizeF>
#include <algorithm>
#include <stdexcept>
#include <string>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/qtext.h"
#include "ymodem_applet/engine/resources.h"
#include "ymodem_applet/engine/worker_thread.h"

namespace {

// A picture is read in the format its name gives (the wizard's are PNG and
// GIF files). Without that Qt loads every image plugin to ask whether it
// reads the file, which costs the first picture milliseconds.
// Runs `use` on a reader of `file` that was opened, or sets `error`.
// Opened here, so that a file that is not there is told as such: a reader
// told the format does not open the file before it reads.
template <typename Use>
void with_reader(const std::filesystem::path& file, QString* error, Use use) {
  QFile opened(path_as_qstring(file));
  if (!opened.open(QIODevice::ReadOnly)) {
    if (error) *error = opened.errorString();
    return;
  }
  QImageReader reader(&opened, path_as_qstring(file.extension()).mid(1).toLower().toLatin1());
  reader.setAutoDetectImageFormat(false);
  use(reader);
}

QImage read_picture(const std::filesystem::path& file, QString* error = nullptr) {
  QImage image;
  with_reader(file, error, [&](QImageReader& reader) {
    image = reader.read();
    if (image.isNull() && error) *error = reader.errorString();
  });
  return image;
}

std::runtime_error cannot_open(std::string_view image_name, const std::filesystem::path& file, const QString& error) {
  return std::runtime_error("Cannot open the image " + std::string(image_name) + " at " + ymodem::utf8_text(file) +
                            ": " + error.toStdString());
}

// get_image for the file `file` of the picture `image_name`.
QImage read_image(const std::filesystem::path& file, std::string_view image_name, std::optional<PixelSize> resize) {
  QString error;
  QImage image = read_picture(file, &error);
  if (image.isNull()) throw cannot_open(image_name, file, error);
  if (!resize) return image;
  return image.scaled(resize->first, resize->second, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The @2x image at twice `size`: scaled as get_image scales when `resize`
// is given; otherwise only taken when drawn at exactly twice the size.
std::optional<QImage> double_density_image(const std::filesystem::path& file, QSize size, bool resize) {
  const std::optional<std::filesystem::path> sharp = resize ? double_density_path(file) : double_density_file(file, size);
  if (!sharp) return std::nullopt;
  QImage image = read_picture(*sharp);
  if (image.isNull()) return std::nullopt;
  if (resize) return image.scaled(2 * size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return image;
}

// Between 1 and 2 the picture is brought to the screen's own pixels here,
// smoothly, so that it is drawn pixel for pixel; above 2 it is drawn larger.
QImage at_ratio(const QImage& double_density, QSize size, double device_pixel_ratio) {
  const double ratio = std::min(device_pixel_ratio, 2.0);
  QImage image = ratio == 2.0 ? double_density
                              : double_density.scaled((QSizeF(size) * ratio).toSize(), Qt::IgnoreAspectRatio,
                                                      Qt::SmoothTransformation);
  image.setDevicePixelRatio(ratio);
  return image;
}

// displayable_image up to the pixmap, which only the UI thread may make:
// the rest is safe on any thread.
QImage displayable_picture(const std::filesystem::path& file, std::string_view image_name, double device_pixel_ratio,
                           std::optional<PixelSize> resize) {
  // The file itself is read in any case: it must be there, as on any screen.
  QImage image = read_image(file, image_name, resize);
  if (device_pixel_ratio > 1) {
    if (const std::optional<QImage> sharp = double_density_image(file, image.size(), resize.has_value())) {
      return at_ratio(*sharp, image.size(), device_pixel_ratio);
    }
  }
  return image;
}

}  // namespace

std::filesystem::path image_resource_path(std::string_view relative_path) {
  return resource_base_directory() / IMAGE_DIR / relative_path;
}

QImage get_image(std::string_view image_name, std::optional<PixelSize> resize) {
  return read_image(image_resource_path(image_name), image_name, resize);
}

void check_pictures(const std::vector<std::string_view>& image_names) {
  for (const std::string_view name : image_names) {
    const std::filesystem::path file = image_resource_path(name);
    QString error = QStringLiteral("the file is missing");
    bool readable = false;
    // The header only: reading every picture whole would hold up the first paint.
    with_reader(file, &error, [&](QImageReader& reader) {
      readable = reader.canRead() && reader.size().isValid();
      if (!readable) error = reader.errorString();
    });
    if (!readable) throw cannot_open(name, file, error);
  }
}

std::filesystem::path double_density_path(const std::filesystem::path& file) {
  std::filesystem::path sharp = file;
  sharp.replace_filename(file.stem().native() + std::filesystem::path("@2x").native() + file.extension().native());
  return sharp;
}

std::optional<std::filesystem::path> double_density_file(const std::filesystem::path& file, QSize size) {
  std::filesystem::path sharp = double_density_path(file);
  if (!size.isValid() || QImageReader(path_as_qstring(sharp)).size() != 2 * size) return std::nullopt;
  return sharp;
}

QPixmap displayable_image(std::string_view image_name, double device_pixel_ratio, std::optional<PixelSize> resize) {
  return QPixmap::fromImage(displayable_picture(image_resource_path(image_name), image_name, device_pixel_ratio, resize));
}

ImagesAhead::ImagesAhead(std::vector<Request> requests, double device_pixel_ratio)
    : _requests(std::move(requests)), _made(_requests.size()) {
  // The files are found here, on the calling thread, which alone may ask
  // the application where it lies.
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 0; i < _requests.size(); ++i) {
    files.push_back(image_resource_path(_requests[i].image_name));
    _pictures.push_back(_made[i].get_future());
  }
  // In the order asked for, each handed over as soon as it is made; on a
  // QThread, which Qt cleans up after on every platform.
  _making = std::make_unique<WorkerThread>([this, files, device_pixel_ratio] {
    for (std::size_t i = 0; i < files.size(); ++i) {
      try {
        _made[i].set_value(displayable_picture(files[i], _requests[i].image_name, device_pixel_ratio, _requests[i].resize));
      } catch (...) {
        _made[i].set_exception(std::current_exception());
      }
    }
  });
}

ImagesAhead::~ImagesAhead() = default;

std::optional<QPixmap> ImagesAhead::take(std::string_view image_name, std::optional<PixelSize> resize) {
  const auto requested = std::ranges::find_if(
      _requests, [&](const Request& request) { return request.image_name == image_name && request.resize == resize; });
  if (requested == _requests.end()) return std::nullopt;
  std::future<QImage>& picture = _pictures[static_cast<std::size_t>(requested - _requests.begin())];
  if (!picture.valid()) return std::nullopt;
  // get() leaves the future empty, so the picture is taken once.
  return QPixmap::fromImage(picture.get());
}

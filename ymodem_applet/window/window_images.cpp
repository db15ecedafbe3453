#include "ymodem_applet/window/window_images.h"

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

namespace {

// The @2x image at twice `size`: scaled as get_image scales when `resize`
// is given; otherwise only taken when drawn at exactly twice the size.
std::optional<QImage> double_density_image(std::string_view image_name, QSize size, bool resize) {
  const std::filesystem::path file = image_resource_path(image_name);
  const std::optional<std::filesystem::path> sharp = resize ? double_density_path(file) : double_density_file(file, size);
  if (!sharp) return std::nullopt;
  QImage image = QImageReader(path_as_qstring(*sharp)).read();
  if (image.isNull()) return std::nullopt;
  if (resize) return image.scaled(2 * size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return image;
}

// Between 1 and 2 the picture is brought to the screen's own pixels here,
// smoothly, so that it is drawn pixel for pixel; above 2 it is drawn larger.
QPixmap at_ratio(const QImage& double_density, QSize size, double device_pixel_ratio) {
  const double ratio = std::min(device_pixel_ratio, 2.0);
  QPixmap pixmap =
      QPixmap::fromImage(ratio == 2.0 ? double_density
                                      : double_density.scaled((QSizeF(size) * ratio).toSize(), Qt::IgnoreAspectRatio,
                                                              Qt::SmoothTransformation));
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace

std::filesystem::path image_resource_path(std::string_view relative_path) {
  return resource_base_directory() / IMAGE_DIR / relative_path;
}

QImage get_image(std::string_view image_name, std::optional<PixelSize> resize) {
  const std::filesystem::path path = image_resource_path(image_name);
  QImageReader reader(path_as_qstring(path));
  QImage image = reader.read();
  if (image.isNull()) {
    throw std::runtime_error("Cannot open the image " + std::string(image_name) + " at " + ymodem::utf8_text(path) + ": " +
                             reader.errorString().toStdString());
  }
  if (!resize) return image;
  return image.scaled(resize->first, resize->second, Qt::IgnoreAspectRatio, Qt::FastTransformation);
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
  // The file itself is read in any case: it must be there, as on any screen.
  const QImage image = get_image(image_name, resize);
  if (device_pixel_ratio > 1) {
    if (const std::optional<QImage> sharp = double_density_image(image_name, image.size(), resize.has_value())) {
      return at_ratio(*sharp, image.size(), device_pixel_ratio);
    }
  }
  return QPixmap::fromImage(image);
}

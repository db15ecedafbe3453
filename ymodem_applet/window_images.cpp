/*
 * Reads pictures from the image directory into QImages, decoding the file again on each call since
 * nothing is cached.
 */
#include "ymodem_applet/window_images.h"

#include <QImage>
#include <QImageReader>
#include <stdexcept>
#include <string>

#include "ymodem_applet/resources.h"

std::filesystem::path image_resource_path(std::string_view relative_path) {
  // An absolute `relative_path` would replace everything before it, as operator/ does.
  return resource_base_directory() / IMAGE_DIR / relative_path;
}

QImage get_image(std::string_view image_name, std::optional<PixelSize> resize) {
  const std::filesystem::path path = image_resource_path(image_name);
  QImageReader reader(QString::fromStdU16String(path.u16string()));
  QImage image = reader.read();
  // read() reports a missing or undecodable file only by a null image.
  if (image.isNull()) {
    throw std::runtime_error("Cannot open the image " + std::string(image_name) + " at " + path.string() + ": " +
                             reader.errorString().toStdString());
  }
  if (!resize) return image;
  // The proportions give way to `resize`: 100x50 asked for as 40x40 comes out squeezed to 40x40.
  return image.scaled(resize->first, resize->second, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

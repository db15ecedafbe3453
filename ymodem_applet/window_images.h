// The wizard's pictures: where they lie and how they are opened.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "ymodem_applet/screenconstants.h"

class QImage;

inline constexpr std::string_view IMAGE_DIR = "assets";

// `relative_path` inside the image directory below the resource base directory.
std::filesystem::path image_resource_path(std::string_view relative_path);

// The image file `image_name` of the image directory, scaled with
// nearest-neighbour resampling when `resize` is given. Throws
// std::runtime_error naming the file and its path when it cannot be opened.
QImage get_image(std::string_view image_name, std::optional<PixelSize> resize = std::nullopt);

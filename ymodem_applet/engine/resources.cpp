/*
 * Resolves data paths by trying the folder set relative to the executable first and the working
 * directory second; an empty path between the helpers means no candidate.
 */
#include "ymodem_applet/engine/resources.h"

#include <QCoreApplication>

#include "ymodem/utf8_path.h"

namespace fs = std::filesystem;

namespace {

bool holds_data_folders(const fs::path& dir) {
  // With an error_code, a folder that is missing or cannot be examined counts as absent instead of
  // throwing.
  std::error_code error;
  return fs::is_directory(dir / "assets", error) && fs::is_directory(dir / "firmwarebins", error);
}

fs::path executable_directory() {
  // Without an application object there is no executable to look beside.
  if (!QCoreApplication::instance()) return {};
  return fs::path(QCoreApplication::applicationDirPath().toStdU16String());
}

}  // namespace

fs::path installed_data_directory(const fs::path& executable_dir) {
  if (executable_dir.empty()) return {};
  // Folds any ".." by text alone, without looking at the disk or following links.
  const fs::path candidate = (executable_dir / UPDATER_INSTALLED_DATA_DIR).lexically_normal();
  return holds_data_folders(candidate) ? candidate : fs::path{};
}

fs::path resource_base_directory() {
  const fs::path installed = installed_data_directory(executable_directory());
  if (!installed.empty()) return installed;
  return fs::absolute(fs::current_path());
}

std::filesystem::path resource_path(const std::string& relative_path) {
  return resource_base_directory() / ymodem::path_from_utf8(relative_path);
}

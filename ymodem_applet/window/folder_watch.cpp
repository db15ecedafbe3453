/*
 * Both watcher signals restart one single-shot timer, and its timeout calls the callback, so a
 * burst of changes ends in one call. watch() replaces the watched paths with the folder and its
 * present files, or with the nearest ancestor that is a directory. The list is not extended later,
 * so a folder or file that appears afterwards needs another watch().
 */
#include "ymodem_applet/window/folder_watch.h"

#include <QFileSystemWatcher>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <system_error>

#include "ymodem_applet/engine/qtext.h"

namespace {

// Long enough for a copy of several files to be one change.
constexpr std::chrono::milliseconds SETTLE{300};

}  // namespace

FolderWatch::FolderWatch(QObject& owner, std::function<void()> changed)
    : _watcher(new QFileSystemWatcher(&owner)), _settle(new QTimer(&owner)) {
  _settle->setSingleShot(true);
  _settle->setInterval(SETTLE);
  QObject::connect(_settle, &QTimer::timeout, _settle, std::move(changed));
  const auto restart = [this] { _settle->start(); };
  QObject::connect(_watcher, &QFileSystemWatcher::directoryChanged, _settle, restart);
  QObject::connect(_watcher, &QFileSystemWatcher::fileChanged, _settle, restart);
}

void FolderWatch::watch(const std::filesystem::path& folder) {
  stop();
  std::error_code error;
  std::filesystem::path watched = folder;
  // A missing folder is watched for where it would appear.
  while (!std::filesystem::is_directory(watched, error) && watched.has_relative_path()) watched = watched.parent_path();
  QStringList paths{path_as_qstring(watched)};
  if (watched == folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.is_regular_file(error)) paths.push_back(path_as_qstring(entry.path()));
    }
  }
  _watcher->addPaths(paths);
}

// A change still settling is dropped too.
void FolderWatch::stop() {
  _settle->stop();
  const QStringList watched = _watcher->files() + _watcher->directories();
  // QFileSystemWatcher prints a warning when given an empty list.
  if (!watched.isEmpty()) _watcher->removePaths(watched);
}

// Tells when a folder or one of its files changes, so that a firmware set
// that was refused is checked again once the person has mended it. A
// folder that is missing is watched for in its parent. Changes that come
// together (a copy of several files) are told once, a moment after the last.
#pragma once

#include <filesystem>
#include <functional>

class QFileSystemWatcher;
class QObject;
class QTimer;

class FolderWatch {
 public:
  // `changed` runs on the UI thread; `owner` owns the watch's Qt objects.
  FolderWatch(QObject& owner, std::function<void()> changed);

  // Watches `folder` and its files as they are now, in place of what was watched before.
  void watch(const std::filesystem::path& folder);
  void stop();

 private:
  QFileSystemWatcher* _watcher;
  QTimer* _settle;
};

// Where the program looks for "assets" and "firmwarebins".
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temporary_directory.h"
#include "ymodem_applet/appmodel.h"
#include "ymodem_applet/engine/resources.h"

namespace fs = std::filesystem;

namespace {

// Where the build was configured to put it: ../share/orvanta-updater, or
// the executable's own folder in the Windows installer.
TEST(Resources, InstalledBuildUsesTheDataDirectoryBesideItsExecutable) {
  test_support::TemporaryDirectory prefix("resources-installed");
  const fs::path bin = prefix.path() / "bin";
  // Folds the ".." away, so bin/../share/x becomes share/x beside bin. The comparison below is
  // between path texts, so both sides need the same form.
  const fs::path data = (bin / UPDATER_INSTALLED_DATA_DIR).lexically_normal();
  fs::create_directories(bin);
  fs::create_directories(data / "assets");
  // Only "assets" exists so far, which must not be enough.
  EXPECT_TRUE(installed_data_directory(bin).empty()) << "both folders must be there";
  fs::create_directories(data / "firmwarebins");
  EXPECT_EQ(installed_data_directory(bin), data);
  EXPECT_TRUE(installed_data_directory({}).empty());
}

TEST(Resources, BuildTreeUsesTheWorkingDirectoryAnewAtEveryCall) {
  test_support::TemporaryDirectory first("resources-first");
  test_support::TemporaryDirectory second_parent("resources-second");
  const fs::path second = second_parent.path() / "elsewhere";
  fs::create_directories(second);
  const fs::path before = fs::current_path();
  fs::current_path(first.path());
  // Compared with current_path() and not first.path(), as the system may spell the same folder
  // differently, for instance through a symbolic link.
  EXPECT_EQ(fs::path(resource_path("firmwarebins")), fs::current_path() / "firmwarebins");
  fs::current_path(second);
  EXPECT_EQ(fs::path(resource_path("firmwarebins")), fs::current_path() / "firmwarebins");
  // The working directory belongs to the whole process, so it is put back for later tests before
  // the temporary directories go out of scope.
  fs::current_path(before);
}

}  // namespace

#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "display/scoped_env.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// user-dirs.dirs is read from $XDG_CONFIG_HOME only when that is an absolute
// path: a relative value counts as unset, so a file below the working folder
// never names the player's folders, and ~/.config is read instead.
TEST(UserFolders, ARelativeConfigHomeIsIgnored) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "cfg" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"/tmp/from-working-folder\"\n");
  test::WriteFileText(dir / "home" / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Shots\"\n");
  const fs::path home = dir / "home";
  struct Case {
    std::string configHome;
    fs::path pictures;
  };
  for (const Case& c : {Case{"cfg", home / "Shots"}, Case{"./cfg", home / "Shots"},
                        Case{(dir / "cfg").string(), fs::path("/tmp/from-working-folder")}}) {
    SCOPED_TRACE("XDG_CONFIG_HOME=" + c.configHome);
    test::ScopedEnv env;
    env.Set("HOME", home.string()).Set("XDG_CONFIG_HOME", c.configHome);
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const fs::path pictures = UserDirectory("XDG_PICTURES_DIR", "Pictures");
    fs::current_path(before);
    EXPECT_EQ(pictures, c.pictures);
  }
}

// A user-dirs.dirs that cannot be read names no folder: a folder by that
// name opens but does not read.
TEST(UserFolders, AnUnreadableUserDirsFileNamesNoFolder) {
  test::ScratchDir dir;
  fs::create_directories(dir / "cfg" / "user-dirs.dirs");
  test::ScopedEnv env;
  env.Set("HOME", (dir / "home").string()).Set("XDG_CONFIG_HOME", (dir / "cfg").string()).Unset("USERPROFILE");
  fs::path pictures;
  EXPECT_NO_THROW(pictures = PicturesFolder());
  EXPECT_EQ(pictures, dir / "home" / "Pictures");
  fs::path desktop;
  EXPECT_NO_THROW(desktop = UserDirectory("XDG_DESKTOP_DIR", "Desktop"));
  EXPECT_EQ(desktop, dir / "home" / "Desktop");
}

}  // namespace
}  // namespace hv

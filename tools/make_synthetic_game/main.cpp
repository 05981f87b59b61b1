// make_synthetic_game <folder>: writes chunk1.psarc (with the core packages)
// and texture.qar of a synthetic game folder into <folder>. The content is our
// own test and demo material, never the console game's: the base content of
// support/vfs/synthetic_game.h and a player body with walk motions
// (support/vfs/synthetic_player.h), so that the player walks where an input
// script sends it, and what the animation self-test reads
// (support/vfs/synthetic_anim_test.h), so that "--anim-test" passes on it;
// the base content holds the HV_VFX_TEST effects of
// support/vfs/synthetic_effects.h, and the street map, cars and props of
// support/vfs/synthetic_street_props.h, which a survival night on the
// ending's street paves, lifts and dresses (and builds its city around),
// and the survival tasks' things of support/vfs/synthetic_task_things.h
// (the meter box's pole, the lantern, the house's door and the labels the
// base content lacks), which a night draws its tasks with, and the title
// that a first boot plays from the start logo to play
// (support/vfs/synthetic_title.h), so that a run without a start floor
// reaches play by itself, as the capture runs need, and the night's catch
// demo (support/vfs/synthetic_demo.h), which Nerith's catch on the street
// plays before the player survives it or falls. Beside them it writes
// <folder>/survival (support/vfs/synthetic_survival.h): guns.json with the
// revolver's node file, which a run reads from the survival folder below its
// working folder; and <folder>/mods (support/vfs/synthetic_mod.h), a mods
// folder with one mod of ours that turns the first swatch tile blue, which a
// run loads with "--mods <folder>/mods" and lists on the PC mods page.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/vfs/synthetic_folder.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_mod.h"
#include "support/vfs/synthetic_survival.h"

int main(int argc, char** argv) {
  // An option is never a folder: "--help" asks for this text, and anything
  // else that starts with '-' is a mistake, not a folder of that name to
  // fill. An empty name is no folder either: the files would land in the
  // working folder.
  constexpr const char* kUsage = "usage: make_synthetic_game <folder>\n";
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The content lives in support/vfs/synthetic_folder.h, where the tests
  // that play this folder build the same.
  const hv::test::SyntheticGame game = hv::test::SyntheticGameOfTheFolder();
  std::string error;
  if (!hv::test::WriteSyntheticGame(game, argv[1], &error) ||
      !hv::test::WriteSyntheticSurvivalFolder(std::filesystem::path(argv[1]) / "survival", &error) ||
      !hv::test::WriteSyntheticModsFolder(std::filesystem::path(argv[1]) / "mods", &error)) {
    std::fprintf(stderr, "make_synthetic_game: %s\n", error.c_str());
    return 1;
  }
  std::printf("make_synthetic_game: wrote %s\n", argv[1]);
  return 0;
}

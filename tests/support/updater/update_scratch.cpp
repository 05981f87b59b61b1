/*
 * Builds installations and releases as maps from relative path to bytes, and reads a folder back
 * into the same form, so two states compare as plain maps. The fixed builders write a known
 * installation and a release that replaces, adds and leaves out files of it. The generator touches
 * no disk: from one seed it returns the state before, the staged release and the state expected
 * afterwards, with both install records made from the name lists it gathers on the way.
 */
#include "support/updater/update_scratch.h"

#include <algorithm>
#include <random>
#include <set>
#include <system_error>

#include "support/common/scratch.h"

namespace hv::test {
namespace {

namespace fs = std::filesystem;

// Works on the text of the paths alone, so a link is named by its own place and not by its
// target's.
std::string Relative(const fs::path& path, const fs::path& root) {
  return path.lexically_relative(root).generic_string();
}

}  // namespace

// An error ends the walk and the entries gathered so far are returned; a missing folder gives an
// empty tree.
FileTree ReadTree(const fs::path& folder) {
  FileTree tree;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Asks about the entry itself without following it, so a link to a file is recorded as a link
    // and not as the target's bytes.
    const fs::file_status own = it->symlink_status();
    const std::string name = Relative(it->path(), folder);
    if (fs::is_symlink(own)) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(own)) {
      tree[name] = ReadFileText(it->path());
    } else if (fs::is_directory(own) && fs::is_empty(it->path())) {
      // A folder with something in it gets no entry of its own, as the paths below it already show
      // it.
      tree[name + "/"] = "";
    }
  }
  return tree;
}

void WriteTree(const fs::path& folder, const FileTree& tree) {
  for (const auto& [name, text] : tree) {
    const fs::path file = folder / name;
    fs::create_directories(file.parent_path());
    WriteFileText(file, text);
  }
}

std::string InstallRecordText(const std::string& version, const std::vector<std::string>& files) {
  std::string text = "hv-port-install 1\nversion=" + version + "\n";
  for (const std::string& file : files) text += "file=" + std::string(64, '0') + " " + file + "\n";
  return text;
}

void BuildScratchInstall(const fs::path& installation, bool withRecord) {
  // The smallest texture archive the game's reader takes as one: 64 bytes
  // whose last 36 carry "aq" at their offset 22.
  std::string texture(64, '\0');
  // The last 36 of 64 bytes start at 64 - 36 = 28, so the two letters land on bytes 50 and 51.
  texture[28 + 22] = 'a';
  texture[28 + 23] = 'q';
  FileTree tree = {
      {"hv", "old exe"},
      {"shaders/a.spv", "old a"},
      {"shaders/gone.spv", "old gone"},
      {"nvngx_dlss.dll", "old dll"},
      {"voice/cmudict-en-us.dict", "old dictionary"},
      {"voice/en-us/mdef", "old acoustic model"},
      {"CUSA58203/chunk1.psarc", "PSAR old archive"},
      {"CUSA58203/texture.qar", texture},
      {"hv.ini", "player settings"},
      {"data/hv.ini", "user folder settings"},
      {"data/hv.log", "user folder log"},
      {"data/saves/progress.dat", "user save"},
      {"mods/mine/init.lua", "player mod"},
      {"reshade.dll", "player dll"},
  };
  if (withRecord) {
    // The last four names lead into the player's data folder. Three rely on Windows path rules: a
    // trailing dot or space is dropped, case is ignored and a backslash separates folders.
    tree["hv-install-manifest.txt"] = InstallRecordText(
        "0.0.9", {"hv", "shaders/a.spv", "shaders/gone.spv", "nvngx_dlss.dll", "voice/cmudict-en-us.dict",
                  "voice/en-us/mdef", "data/hv.ini", "data./hv.log", "data /saves/progress.dat", "DATA\\hv.ini"});
  }
  WriteTree(installation, tree);
}

// Against the scratch installation this replaces hv and shaders/a.spv and adds shaders/b.spv;
// shaders/gone.spv, the dll and the voice files are in the old record but not in this release.
std::vector<std::string> BuildStagedRelease(const fs::path& staging) {
  WriteTree(staging, {{"hv", "new exe"},
                      {"shaders/a.spv", "new a"},
                      {"shaders/b.spv", "new b"},
                      {"hv-install-manifest.txt", "hv-port-install 1\nversion=0.2.0\n"}});
  return {"hv", "shaders/a.spv", "shaders/b.spv"};
}

GeneratedUpdate GenerateUpdate(std::uint32_t seed) {
  // The standard fixes this generator's sequence, and plain remainders keep the draws alike across
  // libraries. Adding or moving a draw changes what every later one decides for a given seed.
  std::mt19937 random(seed);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  const std::vector<std::string> folders = {"", "shaders/", "shaders/post/", "voice/en-us/", "lib/deep/er/", "fonts/"};
  GeneratedUpdate update;
  std::vector<std::string> oldProgram = {"hv"};
  update.before["hv"] = "old program " + std::to_string(seed);
  update.staged["hv"] = "new program " + std::to_string(seed);
  update.newFiles.push_back("hv");

  // Between 3 and 10 files, as the remainder runs from 0 to 7.
  const int files = 3 + static_cast<int>(random() % 8);
  for (int i = 0; i < files; ++i) {
    // The running number keeps names distinct even when two files draw the same folder.
    const std::string name = folders[random() % folders.size()] + "f" + std::to_string(i) + ".bin";
    const int kind = static_cast<int>(random() % 3);  // 0 replaced, 1 added, 2 obsolete
    // Kind 0 passes both this test and the next, so the file exists on both sides, with texts that
    // differ from their first word on.
    if (kind != 1) {
      update.before[name] = "old " + name + std::string(random() % 40, 'o');
      oldProgram.push_back(name);
    }
    if (kind != 2) {
      update.staged[name] = "new " + name + std::string(random() % 40, 'n');
      update.newFiles.push_back(name);
    }
  }
  // An obsolete file that is the only one of its folders.
  if (chance(60)) {
    update.before["gone/away/only.bin"] = "old lonely file";
    oldProgram.push_back("gone/away/only.bin");
  }
  if (chance(50)) {
    const std::string bundle = "Halvane PC Zeda.app";
    update.bundles.push_back(bundle);
    // Without this file the bundle is wholly new to the installation; with it, old.bin is obsolete
    // inside a folder that the release also fills.
    if (chance(70)) {
      update.before[bundle + "/Contents/old.bin"] = "old bundle file";
      oldProgram.push_back(bundle + "/Contents/old.bin");
    }
    for (const char* name : {"/Contents/main.bin", "/Contents/Resources/r.bin"}) {
      update.staged[bundle + name] = std::string("new bundle") + name;
      update.newFiles.push_back(bundle + name);
    }
  }
  // Written once the name lists are complete. The player's files come later and stay out of the
  // record.
  update.before["hv-install-manifest.txt"] = InstallRecordText("1.0.0", oldProgram);
  update.staged["hv-install-manifest.txt"] = InstallRecordText("2.0.0", update.newFiles);
  // The player's and the game's, which every swap leaves alone.
  update.before["hv.ini"] = "settings " + std::to_string(seed);
  update.before["data/hv.log"] = "log";
  update.before["data/saves/slot1.dat"] = "save";
  update.before["mods/m/init.lua"] = "mod";
  update.before["CUSA58203/chunk1.psarc"] = "PSAR archive";
  update.before["CUSA58203/texture.qar"] = "texture";

  // After: the player's and game's files, the new release, nothing obsolete.
  for (const auto& [name, text] : update.before) {
    // The record does not list itself, so it is matched by name.
    const bool program =
        std::find(oldProgram.begin(), oldProgram.end(), name) != oldProgram.end() || name == "hv-install-manifest.txt";
    if (!program) update.after[name] = text;
  }
  // Puts back replaced files with their new text and adds the new ones; an obsolete file was
  // skipped above and is not staged, so it stays absent.
  for (const auto& [name, text] : update.staged) update.after[name] = text;
  return update;
}

}  // namespace hv::test

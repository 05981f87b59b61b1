// The first-run screen: when the game program finds no game files, it asks
// the player for their own copy of the game, either the folder of a console
// dump or the console package file, checks it and remembers it.
//
//   question  "choose package" / "choose folder" / "quit"
//   folder    picked with a folder dialog; searched three levels deep for a
//             game folder (game_source.h), whose path goes to game_dir.txt
//   package   picked with a file dialog; unpacked by the package-extraction
//             helper (package_import.h) into the default game folder, which
//             is then recorded the same way
// Every refusal (no dialog, not a package, nothing found, a failed import...)
// is told to the player, and the question comes back. The flow talks to the
// player only through FirstRunUi, so it runs the same with SDL's dialogs,
// with the scripted answers of HV_TEST_FIRST_RUN, and in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hv {

class FirstRunUi {
 public:
  virtual ~FirstRunUi() = default;

  enum class Choice { Package, Folder, Quit, Unavailable };
  struct Question {
    std::string title;
    std::string text;
    std::string packageButton;
    std::string folderButton;
    std::string quitButton;
  };
  // Shows the question. Quit when the player quit or closed it; Unavailable
  // when nothing can be shown (no display).
  virtual Choice Ask(const Question& question) = 0;

  struct Pick {
    bool available = false;                     // a dialog could be shown
    std::optional<std::filesystem::path> path;  // empty: the player cancelled
  };
  virtual Pick PickFolder(const std::string& title) = 0;
  virtual Pick PickPackage(const std::string& title, const std::string& packageFilter,
                           const std::string& allFilesFilter) = 0;

  // A message with one button that leads back to the question.
  virtual void Tell(const std::string& title, const std::string& text, const std::string& button) = 0;

  // While a package is unpacked, called on the calling thread about every
  // 100 ms with the bytes unpacked so far and the package's size. False asks
  // to cancel the import.
  virtual bool Progress(const std::string& title, const std::string& text, std::uint64_t done,
                        std::uint64_t expected) = 0;
  // The import has ended (also after a cancel).
  virtual void EndProgress() = 0;
};

struct FirstRunPlaces {
  std::filesystem::path programFolder;  // holds extractor/
  std::filesystem::path dataFolder;     // holds game_dir.txt and the extraction log
  std::filesystem::path targetFolder;   // a package is unpacked here (the default game folder)
};

struct FirstRunResult {
  std::optional<std::filesystem::path> folder;  // the game folder, recorded in game_dir.txt
  bool playerQuit = false;                      // the player left the screen
};

// Runs the screen until the player gives a usable game or quits, or the
// screen cannot be shown. Texts are in `language` (0..13).
FirstRunResult RunFirstRun(FirstRunUi& ui, const FirstRunPlaces& places, int language);

// The language of the screen: HV_SYSTEM_LANGUAGE, else the system's
// language, clamped to 0..13.
int FirstRunLanguage();

}  // namespace hv

// Game source fixtures for the updater's tests: param.sfo files, PS4 package
// files, dump folders and the archive stand-ins in them ("PSAR" heads, QAR
// footers), written by game_source_files.py beside this file. The script
// writes the layouts from the console formats on its own; it shares no code
// or table with the readers under test. Its header lists the jobs and the
// data texts ("png:64", "psarc:64", "text:...", ...).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hv::test {

// A JSON string literal of a text (quotes, backslashes and control
// characters escaped; other bytes as they are).
std::string JsonText(std::string_view text);

class GameSourceFiles {
 public:
  // Paths of the jobs are relative to `root`, which must exist.
  explicit GameSourceFiles(std::filesystem::path root) : root_(std::move(root)) {}

  // One job as a JSON object, e.g. R"({"op": "pkg", "path": "a.pkg", ...})".
  GameSourceFiles& Job(std::string json);

  GameSourceFiles& File(std::string_view path, std::string_view data);
  GameSourceFiles& Folder(std::string_view path);
  GameSourceFiles& Link(std::string_view path, std::string_view target);
  // path/sce_sys/param.sfo with the values that are not empty.
  GameSourceFiles& TitleInfo(std::string_view folder, std::string_view titleId, std::string_view contentId = "");
  // path/chunk1.psarc ("PSAR" and 60 bytes) and path/texture.qar (64 bytes
  // with its footer mark).
  GameSourceFiles& Dump(std::string_view folder);

  // Runs the script over the jobs added since the last call; false when it
  // failed.
  bool Write();

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::string jobs_;
  int plans_ = 0;
};

}  // namespace hv::test

// Fuzz target: the cutscene player's readers of outside files. The input is
// a u32 length L, L bytes of a stage's entity file, and the rest: the bytes
// of every other file the player reads (streams, packs, parts files, models,
// help-bone tables and simulation rigs). The stage's demos are indexed and
// played (stream, preload of their models), a pack is indexed and the
// player's parts are read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/entity/zelk2.h"
#include "game/cutscenes/demo_player.h"
#include "game/stages/stage.h"
#include "vfs/asset_overrides.h"
#include "vfs/vfs.h"

namespace {

// Every path reads as the same bytes.
class EveryFile : public hv::AssetOverrides {
 public:
  explicit EveryFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view) const override { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t length = 0;
  std::memcpy(&length, data, 4);
  const std::size_t stageSize = std::min<std::size_t>(length, size - 4);
  const std::span<const std::uint8_t> stageBytes(data + 4, stageSize);
  std::vector<std::uint8_t> other(data + 4 + stageSize, data + size);

  hv::Vfs vfs;
  vfs.SetOverrides(std::make_shared<EveryFile>(std::move(other)));
  hv::game::DemoPlayer player(nullptr, &vfs, nullptr);
  player.simulationEnabled = true;

  auto dataSet = std::make_shared<hv::zelk2::DataSetFile>();
  dataSet->Load("fuzz.zelk2", stageBytes);
  hv::game::Stage stage;
  stage.id = 1;
  auto content = std::make_unique<hv::game::StageContent>();
  content->dataSet = std::move(dataSet);
  stage.contents.push_back(std::move(content));
  player.IndexStageDemos(stage);

  std::vector<std::string> names;
  for (const auto& [name, info] : player.index) names.push_back(name);
  for (const std::string& name : names) player.Play(name);
  for (const auto& demo : player.demos) {
    player.PartsFileOf(*demo, "Player1");
    player.HelpBoneFileOf(*demo, "Player1");
  }
  // A few ticks of playback over what the stream holds.
  for (int i = 0; i < 16; ++i) player.Update(1.0f / 15.0f);
  for (const std::string& name : names) player.SkipToEnd(name, 0.5f);
  player.Update(1.0f / 60.0f);
  player.Interrupt();
  player.IndexDemo("/fuzz/pack.fpk", "fuzz_demo", 2);
  player.PlayerModelFile();
  player.PlayerHelpBones();
  player.PlayerSimulation();
  player.ForgetStage(stage);
  return 0;
}

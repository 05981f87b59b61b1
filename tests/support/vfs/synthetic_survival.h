// The synthetic game's survival folder and settings, our own content: a
// survival/guns.json that names a revolver in a glTF node file of ours
// (its body one box frame, barrel and grip under one material, the gun's one
// skin slot), beside the handgun and the rest that the night builds in code;
// and the hv.ini of a run whose survival night is unlocked and whose profile
// holds credits enough for one skin.
#pragma once

#include <filesystem>
#include <string>

namespace hv::test {

// The revolver's node file and its node, and the material of its skin slot.
inline constexpr char kSyntheticRevolverFile[] = "revolver.glb";
inline constexpr char kSyntheticRevolverNode[] = "Revolver";
inline constexpr char kSyntheticRevolverMaterial[] = "revolver_steel";
// The credits the settings' survival profile starts with.
inline constexpr int kSyntheticSurvivalCredits = 400;

// Writes guns.json and the revolver's node file into `folder` (created when
// missing): the survival folder a run reads below its working folder. False,
// with the reason in `error`, when a file cannot be written.
bool WriteSyntheticSurvivalFolder(const std::filesystem::path& folder, std::string* error);

// hv.ini's text: the night unlocked and announced, and the survival profile
// with kSyntheticSurvivalCredits credits.
std::string SyntheticSurvivalSettings();

}  // namespace hv::test

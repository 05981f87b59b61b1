// Name tables of the UI model format: the four texture slots and the 28
// texture parameter slots that mesh nodes bind by name code, and that UI
// animation tracks address by the low 32 bits of those codes.
//
// Texture slots: "Base_Texture", "Layer_Texture", "Mask_Texture",
// "Screen_Texture" give slots 0 to 3.
// Parameter slots: "{word}_{layer}" with the words UCenter, VCenter, UShift,
// VShift, URepeat, VRepeat and the layers BaseTex, LayerTex, MaskTex,
// ScreenTex gives slot layer x 6 + word (0 to 23); "Blend_{layer}" gives
// 24 + layer.
//
// The tables are built once, on first use, under a thread-safe one-time
// initialisation; every function here may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace hv::ui {

inline constexpr int kUifTextureSlotCount = 4;
inline constexpr int kUifParamCount = 28;

// The text of a parameter slot's name ("UCenter_BaseTex", "Blend_MaskTex"),
// empty outside 0..27.
std::string UifParamName(int slot);

// The slot 0..3 of a texture slot name's 48-bit code, or -1.
int UifTextureSlot(std::uint64_t code48);

// The slot 0..27 of a parameter name's 48-bit code, or -1.
int UifParamSlot(std::uint64_t code48);

// The slot 0..27 whose name code has `key` as its low 32 bits, or -1: the
// lookup of UI animation tracks that drive texture parameters.
int AnimationParameterSlot(std::uint32_t key);

}  // namespace hv::ui

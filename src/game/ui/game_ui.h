// The game UI as the frame loop reaches it: its flags, the settings the
// overlay copies in before each recording, and the two recordings (the UI
// and the photo-mode screen).
//
// Least form until the game UI lands: it records nothing and its last
// recording never drew visible content. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>

#include "game/ui/photo_panel_view.h"
#include "gpu/command_list.h"
#include "gpu/types.h"

namespace hv::game {

class NerithDate;

class GameUi {
 public:
  // Mode 0 and 1: the two composite passes; 2: the UI alone for the
  // frame-generation UI layer.
  void Record(gpu::CommandList&, gpu::ImageViewHandle, gpu::Extent2D, int mode) { lastMode = mode; }
  void RecordPhotoScreen(gpu::CommandList&, gpu::Extent2D, const PhotoPanelView&) { ++photoScreens; }

  std::uint8_t archiveReplay = 0;
  NerithDate* date = nullptr;
  std::uint8_t ownPause = 0;
  std::filesystem::path survivalVisionsDir;
  // Copied in by the overlay before each recording.
  float letterboxAspect = 0.0f;  // 0: none
  float subtitleScale = 1.0f;
  int subtitleSize = 0;
  int subtitleBackground = 0;
  std::uint8_t reducedFlashing = 0;
  // Its last recording drew visible content.
  bool drewContent = false;
  // The mode of the last recording (-1 none) and the photo screens recorded.
  int lastMode = -1;
  int photoScreens = 0;
};

}  // namespace hv::game

// The PC screens the option menu hosts besides the PC settings pages (which
// are hv::game::PcMenu, src/ui/pc_menu), in their least form until they
// land: the option menu holds and resets them, and today they draw nothing.
//
// Main thread only.
#pragma once

namespace hv::game {

// The PC page's description box, row previews and archive viewer.
class PcPageDrawer {};

// The armory and survival pages run inside the option menu.
class ArmoryPage {
 public:
  void Reset() {}
};

class SurvivalPage {
 public:
  void Reset() {}
};

}  // namespace hv::game

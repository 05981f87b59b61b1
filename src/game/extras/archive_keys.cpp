#include "game/extras/archive_keys.h"

#include <array>
#include <string_view>
#include <unordered_set>

namespace hv::game {

namespace {

using namespace std::string_view_literals;

constexpr std::array<ArchiveEntry, 108> kEntries{{
    {"sub01", ArchiveKind::TextPicture, "/Assets/qorv/effect/vfx_pic/text/text_sub01_alp.ftex", "sub:1", false},  // 0
    {"sub02", ArchiveKind::TextPicture, "/Assets/qorv/effect/vfx_pic/text/text_sub02_alp.ftex", "sub:2", false},  // 1
    {"sub03", ArchiveKind::TextPicture, "/Assets/qorv/effect/vfx_pic/text/text_sub03_alp.ftex", "sub:3", false},  // 2
    {"sub04", ArchiveKind::TextPicture, "/Assets/qorv/effect/vfx_pic/text/text_sub04_alp.ftex", "sub:4", false},  // 3
    {"sub05", ArchiveKind::TextPicture, "/Assets/qorv/effect/vfx_pic/text/text_sub05_alp.ftex", "sub:5", false},  // 4
    {"sub06", ArchiveKind::TextPicture, "/Assets/qorv/effect/vfx_pic/text/text_sub06_alp.ftex", "sub:6", false},  // 5
    {"sub07", ArchiveKind::TextPicture, "/Assets/qorv/effect/vfx_pic/text/text_sub07_alp.ftex", "sub:7", false},  // 6
    {"sub08", ArchiveKind::TextPicture, "/Assets/qorv/effect/vfx_pic/text/text_sub08_alp.ftex", "sub:8", false},  // 7
    {"sub09", ArchiveKind::TextPicture, "/Assets/qorv/effect/vfx_pic/text/text_sub09_alp.ftex", "sub:9", false},  // 8
    {"sub10", ArchiveKind::TextPicture, "/Assets/qorv/effect/vfx_pic/text/text_sub10_alp.ftex", "sub:10", false},  // 9
    {"noise", ArchiveKind::Image, "/Assets/qorv/effect/vfx_pic/noise/Noise_00007.ftex", "noise", false},  // 10
    {"noise_normal", ArchiveKind::Image, "/Assets/qorv/effect/vfx_pic/noise/Noise_00007_nrm.ftex", "noise", false},  // 11
    {"peephole_mask", ArchiveKind::Image, "/Assets/qorv/effect/vfx_pic/holl/holl_002_alp.ftex", "overlay", false},  // 12
    {"crash_1", ArchiveKind::BugPicture, "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_1.ftex", "bug:qorv_bug_1", false},  // 13
    {"crash_2", ArchiveKind::BugPicture, "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_2.ftex", "bug:qorv_bug_2", false},  // 14
    {"crash_3", ArchiveKind::BugPicture, "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_4.ftex", "bug:qorv_bug_4", false},  // 15
    {"crash_4", ArchiveKind::BugPicture, "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_5.ftex", "bug:qorv_bug_5", false},  // 16
    {"crash_5", ArchiveKind::BugPicture, "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_6.ftex", "bug:qorv_bug_6", false},  // 17
    {"crash_6", ArchiveKind::BugPicture, "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_7.ftex", "bug:qorv_bug_7", false},  // 18
    {"crash_7", ArchiveKind::BugPicture, "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_3.ftex", "bug:qorv_bug_3", true},  // 19
    {"radio_news", ArchiveKind::Voice, "Play_radio_f010", "voice:tria1000_101010", false},  // 20
    {"radio_news2", ArchiveKind::Voice, "Play_radio_f050", "voice:tria1000_1n1010", false},  // 21
    {"radio_04", ArchiveKind::Voice, "Play_radio_voice_04", "voice:tria1000_1b1010", false},  // 22
    {"sermon", ArchiveKind::Voice, "Play_radio_religion_01", "event:Play_radio_religion_01", false},  // 23
    {"peephole_voice", ArchiveKind::Voice, "Play_Peephole_Theater", "event:Play_Peephole_Theater", false},  // 24
    {"radio_06", ArchiveKind::Voice, "Play_radio_voice_06", "voice:tria1000_1d1010", false},  // 25
    {"radio_07", ArchiveKind::Voice, "Play_radio_voice_07", "voice:tria1000_1e1010", false},  // 26
    {"radio_08", ArchiveKind::Voice, "Play_radio_voice_08", "voice:tria1000_1f1010", false},  // 27
    {"radio_01", ArchiveKind::Voice, "Play_radio_voice_01", "voice:tria1000_181010", true},  // 28
    {"radio_02", ArchiveKind::Voice, "Play_radio_voice_02", "voice:tria1000_191010", true},  // 29
    {"radio_03", ArchiveKind::Voice, "Play_radio_voice_03", "voice:tria1000_1a1010", true},  // 30
    {"radio_05", ArchiveKind::Voice, "Play_radio_voice_05", "voice:tria1000_1c1010", true},  // 31
    {"riddle_1", ArchiveKind::Voice, "Play_radio_riddle_01", "event:Play_radio_riddle_01", true},  // 32
    {"riddle_2", ArchiveKind::Voice, "Play_radio_riddle_02", "event:Play_radio_riddle_02", true},  // 33
    {"bag", ArchiveKind::BagVoice, "pab", "voice:tria1000_111010", false},  // 34
    {"fetus_2", ArchiveKind::Voice, "Play_voice_baby_mimicry_02", "voice:tria1000_1g1010", false},  // 35
    {"fetus_1", ArchiveKind::Voice, "Play_voice_baby_mimicry_01", "voice:tria1000_121010", false},  // 36
    {"phone", ArchiveKind::Voice, "Play_tel_voice_01", "voice:tria1000_171010", false},  // 37
    {"photo_nerith", ArchiveKind::Photo, "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc004.fmdl", "photo:PhotoNerith", false},  // 38
    {"photo_tree", ArchiveKind::Photo, "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc005.fmdl", "photo:PhotoTree", false},  // 39
    {"photo_gap", ArchiveKind::Photo, "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc008.fmdl", "photo:PhotoGap", false},  // 40
    {"photo_bath", ArchiveKind::Photo, "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc003.fmdl", "photo:PhotoBath", false},  // 41
    {"photo_stair", ArchiveKind::Photo, "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc006.fmdl", "photo:PhotoStair", false},  // 42
    {"photo_option", ArchiveKind::Photo, "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc007.fmdl", "photo:PhotoOption", false},  // 43
    {"photo_complete", ArchiveKind::Photo, "", "photo:complete", false},  // 44
    {"preface", ArchiveKind::Demo, "gc_p02_500", "", false},  // 45
    {"awakening", ArchiveKind::Demo, "gc_p00_022", "", false},  // 46
    {"opening", ArchiveKind::Demo, "gc_p00_020", "", false},  // 47
    {"first_exit", ArchiveKind::Demo, "gc_p00_160", "", false},  // 48
    {"door", ArchiveKind::Demo, "gc_p00_010", "", false},  // 49
    {"clock", ArchiveKind::Demo, "gc_p05_010", "", false},  // 50
    {"gc_p04_310", ArchiveKind::Demo, "gc_p04_310", "", false},  // 51
    {"gc_p01_070", ArchiveKind::Demo, "gc_p01_070", "", false},  // 52
    {"gc_p04_340", ArchiveKind::Demo, "gc_p04_340", "", false},  // 53
    {"gc_p01_081", ArchiveKind::Demo, "gc_p01_081", "", false},  // 54
    {"gc_p01_011", ArchiveKind::Demo, "gc_p01_011", "", false},  // 55
    {"gc_p01_020", ArchiveKind::Demo, "gc_p01_020", "", false},  // 56
    {"gc_p03_010", ArchiveKind::Demo, "gc_p03_010", "", false},  // 57
    {"gc_p01_021", ArchiveKind::Demo, "gc_p01_021", "", false},  // 58
    {"gc_p01_010", ArchiveKind::Demo, "gc_p01_010", "", false},  // 59
    {"gc_p04_300", ArchiveKind::Demo, "gc_p04_300", "", false},  // 60
    {"gc_p04_350", ArchiveKind::Demo, "gc_p04_350", "", false},  // 61
    {"gc_p03_070", ArchiveKind::Demo, "gc_p03_070", "", false},  // 62
    {"gc_p03_011", ArchiveKind::Demo, "gc_p03_011", "", false},  // 63
    {"gc_p01_110", ArchiveKind::Demo, "gc_p01_110", "", false},  // 64
    {"gc_p00_030", ArchiveKind::Demo, "gc_p00_030", "", false},  // 65
    {"gc_p01_050", ArchiveKind::Demo, "gc_p01_050", "", false},  // 66
    {"gc_p01_090", ArchiveKind::Demo, "gc_p01_090", "", false},  // 67
    {"gc_p01_022", ArchiveKind::Demo, "gc_p01_022", "", false},  // 68
    {"gc_p04_320", ArchiveKind::Demo, "gc_p04_320", "", false},  // 69
    {"gc_p04_120", ArchiveKind::Demo, "gc_p04_120", "", false},  // 70
    {"gc_p04_280", ArchiveKind::Demo, "gc_p04_280", "", false},  // 71
    {"gc_p02_520", ArchiveKind::Demo, "gc_p02_520", "", false},  // 72
    {"gc_p02_090", ArchiveKind::Demo, "gc_p02_090", "", false},  // 73
    {"gc_p02_080", ArchiveKind::Demo, "gc_p02_080", "", false},  // 74
    {"kill", ArchiveKind::Demo, "gc_p07_030", "", false},  // 75
    {"ending", ArchiveKind::Demo, "gc_p06_010_final", "", false},  // 76
    {"teaser", ArchiveKind::Demo, "gc_p06_010_final", "finished", false},  // 77
    {"nerith_stand", ArchiveKind::Model, "Ocho", "gimmick:Ocho", false},  // 78
    {"nerith_walk", ArchiveKind::Model, "Ocho", "gimmick:Ocho", false},  // 79
    {"nerith_dash", ArchiveKind::Model, "Ocho", "gimmick:Ocho", false},  // 80
    {"nerith_door", ArchiveKind::Model, "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_ocho001.fmdl", "demo:gc_p00_022", false},  // 81
    {"nerith_bathroom_walk", ArchiveKind::Demo, "gc_p01_090", "", false},  // 82
    {"nerith_backwards", ArchiveKind::Demo, "gc_p04_120", "", false},  // 83
    {"nerith_catch", ArchiveKind::Demo, "gc_p07_030", "", false},  // 84
    {"baby", ArchiveKind::Model, "Baby", "gimmick:Baby", false},  // 85
    {"fridge", ArchiveKind::Model, "Freezer", "gimmick:Freezer", false},  // 86
    {"bag_model", ArchiveKind::Model, "Bag", "gimmick:Bag", false},  // 87
    {"lamp", ArchiveKind::Model, "CeilLamp", "gimmick:CeilLamp", false},  // 88
    {"roach", ArchiveKind::Model, "/Assets/qorv/chara/coc/Scenes/coc0_main0_def.fmdl", "demo:gc_p02_510", false},  // 89
    {"flashlight", ArchiveKind::Model, "/Assets/qorv/item/lig/Scenes/qorvl0_main0_def.fmdl", "demo:gc_p00_030", false},  // 90
    {"radio", ArchiveKind::Model, "/Assets/qorv/environ/object/qorvsb/radio/qorvsb_radi001/scenes/qorvsb_radi001.fmdl", "floor:f010", false},  // 91
    {"phone_model", ArchiveKind::Model, "/Assets/qorv/environ/object/qorvsb/telephone/qorvsb_tlph001/scenes/qorvsb_tlph001.fmdl", "floor:f160", false},  // 92
    {"xmark_photo", ArchiveKind::Model, "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_pc1a.fmdl", "floor:f050", false},  // 93
    {"clock_model", ArchiveKind::Model, "/Assets/qorv/environ/object/qorvsb/clock/qorvsb_clck001/scenes/qorvsb_clck001.fmdl", "floor:f005", false},  // 94
    {"man", ArchiveKind::Model, "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl", "demo:gc_p06_010_final", false},  // 95
    {"music_startroom", ArchiveKind::Music, "media:584815259", "event:Play_bg_startroom01", false},  // 96
    {"music_hallway", ArchiveKind::Music, "media:174571516", "event:Play_bg_passage01", false},  // 97
    {"music_unrest03", ArchiveKind::Music, "media:264280594", "event:Play_bgm_unrest03", false},  // 98
    {"music_herald", ArchiveKind::Music, "media:364685121", "event:Play_bgm_herald01", false},  // 99
    {"music_unrest02", ArchiveKind::Music, "media:432599416", "event:Play_bgm_unrest02", false},  // 100
    {"music_f110", ArchiveKind::Music, "media:112489217", "event:Play_bgm_corridor_f110", false},  // 101
    {"music_ending", ArchiveKind::Music, "stream:/Assets/qorv/demo/demo_stream/gc_p06_010_final.fsm", "demo:gc_p06_010_final", false},  // 102
    {"music_unrest01", ArchiveKind::Music, "media:812266907", "finished", false},  // 103
    {"music_mystery01", ArchiveKind::Music, "media:513779340", "finished", false},  // 104
    {"music_1a95368d", ArchiveKind::Music, "media:356893170", "finished", false},  // 105
    {"bathtub_nerith", ArchiveKind::Model, "/Assets/qorv/environ/object/qorvsb/bath/qorvsb_bath001/scenes/qorvsb_bath001_ocho001.fmdl", "finished", true},  // 106
    {"coffee_nerith", ArchiveKind::Date, "", "nerith_date", true},  // 107
}};

constexpr std::array<std::string_view, 53> kFinishedGameKeys{
    "demo:gc_p02_500"sv, "demo:gc_p00_022"sv, "demo:gc_p02_510"sv, "demo:gc_p00_020"sv, "demo:gc_p00_160"sv,
    "demo:gc_p00_010"sv, "demo:gc_p05_010"sv, "demo:gc_p04_310"sv, "demo:gc_p01_070"sv, "demo:gc_p04_340"sv,
    "demo:gc_p01_081"sv, "demo:gc_p01_011"sv, "demo:gc_p01_020"sv, "demo:gc_p03_010"sv, "demo:gc_p04_300"sv,
    "demo:gc_p04_350"sv, "demo:gc_p03_070"sv, "demo:gc_p03_011"sv, "demo:gc_p01_110"sv, "demo:gc_p04_320"sv,
    "demo:gc_p04_120"sv, "demo:gc_p04_280"sv, "demo:gc_p02_520"sv, "demo:gc_p02_090"sv, "demo:gc_p02_080"sv,
    "demo:gc_p06_010_final"sv, "demo:gc_p00_030"sv, "demo:gc_p01_050"sv, "demo:gc_p01_090"sv, "demo:gc_p01_022"sv,
    "event:Play_bgm_herald01"sv, "gimmick:Bag"sv, "gimmick:Baby"sv, "gimmick:CeilLamp"sv, "gimmick:Ocho"sv,
    "gimmick:Freezer"sv, "floor:f010"sv, "floor:f005"sv, "floor:f050"sv, "floor:f160"sv,
    "voice:tria1000_101010"sv, "voice:tria1000_1n1010"sv, "voice:tria1000_1b1010"sv,
    "event:Play_radio_religion_01"sv, "overlay"sv, "event:Play_Peephole_Theater"sv, "voice:tria1000_1g1010"sv,
    "voice:tria1000_171010"sv, "event:Play_bg_startroom01"sv, "event:Play_bg_passage01"sv,
    "event:Play_bgm_unrest03"sv, "event:Play_bgm_unrest02"sv, "event:Play_bgm_corridor_f110"sv,
};

}  // namespace

std::span<const ArchiveEntry> ArchiveEntries() { return kEntries; }

const ArchiveEntry* FindArchiveEntry(std::string_view id) {
  if (id.empty()) return nullptr;
  for (const ArchiveEntry& e : kEntries)
    if (e.id == id) return &e;
  return nullptr;
}

std::string ArchiveEntryKey(const ArchiveEntry& entry) {
  if (!entry.key.empty()) return std::string(entry.key);
  if (entry.kind == ArchiveKind::Demo) return "demo:" + std::string(entry.asset);
  return std::string(entry.id);
}

bool IsArchiveKey(std::string_view name) {
  // Built once on first use; a function-local static is thread-safe.
  static const std::unordered_set<std::string> keys = [] {
    std::unordered_set<std::string> out;
    for (const ArchiveEntry& e : kEntries) out.insert(ArchiveEntryKey(e));
    return out;
  }();
  return keys.count(std::string(name)) > 0;
}

std::span<const std::string_view> FinishedGameKeys() { return kFinishedGameKeys; }

}  // namespace hv::game

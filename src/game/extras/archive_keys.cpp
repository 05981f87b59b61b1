/*
 * Holds the Archive's entries and sections as compile-time tables and answers lookups over them by
 * id, by unlock key and by section. An id leads to its row through FindArchiveEntry, a row leads
 * to its key through ArchiveEntryKey, and ArchiveKeys gathers the keys of every row into the set
 * that IsArchiveKey tests. Sections take a shorter path: the enum value is the index of a row that
 * gives title, note and cover. The key set is the one thing built at run time, on first use; the
 * rest is constant-initialized, so no set-up call has to come first. Views, spans and pointers
 * handed out refer to static storage and stay valid for the whole run.
 */
#include "game/extras/archive_keys.h"

#include <array>
#include <string_view>

namespace hv::game {

namespace {

using namespace std::string_view_literals;
using K = ArchiveKind;
using S = ArchiveSection;

// The note keys follow the kind, with the free-camera cutscenes, the unused
// tracks and the two unused pictures and models as exceptions.
constexpr std::string_view kNoteImage = "pc_note_archive_image";
// Shared by the Voice rows and the one BagVoice row. The radio and riddle rows with the "unused"
// hint keep this note too; among rows of that sort, only the ones listed at kNoteUnused and
// kNoteMusicUnused change theirs.
constexpr std::string_view kNoteVoice = "pc_note_archive_voice";
// Covers the photo pieces and also photo_complete, which is a Photo row with an empty asset, so
// the note must not promise that a model stands behind the entry.
constexpr std::string_view kNotePhoto = "pc_note_archive_photo";
// For the Demo rows in the Cutscenes section. The kind alone does not settle the note: a Demo row
// with freeCamera set takes kNoteFree instead.
constexpr std::string_view kNoteDemo = "pc_note_archive_demo";
// For nerith_bathroom_walk, nerith_backwards and nerith_catch, which are of kind Demo but listed
// under Models. They leave their key empty and so derive the same key as the plain cutscene row
// with that asset: nerith_catch and kill both give "demo:gc_p07_030", and one mark reaches both
// rows.
constexpr std::string_view kNoteFree = "pc_note_archive_free";
// For the Model rows of the Models section, whether their asset is a model path or a gimmick name.
// bathtub_nerith is also of kind Model but uses kNoteUnused.
constexpr std::string_view kNoteModel = "pc_note_archive_model";
constexpr std::string_view kNoteMusic = "pc_note_archive_music";
// For the three tracks that share the title key "pc_archive_music_unused" and are told apart by
// their numbers 1 to 3. They also share the key "finished", so they are reached together, and
// together with the teaser and bathtub_nerith.
constexpr std::string_view kNoteMusicUnused = "pc_note_archive_music_unused";
// Used by coffee_nerith alone, the single Date row. It is also the one row with an empty hint key
// and the one with hidden set.
constexpr std::string_view kNoteDate = "pc_note_archive_coffee_nerith";
// For crash_7 and bathtub_nerith. The two differ in how they are keyed: crash_7 has a bug key of
// its own, "bug:qorv_bug_3", while bathtub_nerith shares "finished" with other rows. Both have
// open set, so finishing the game unlocks them either way.
constexpr std::string_view kNoteUnused = "pc_note_archive_unused";

// Fields: id, section, kind, title key, number, asset, variant, floor, key,
// note key, hint key, {hint arguments}, open, hidden, free camera, {camera
// offset}, end, loop start; trailing fields left out are empty, 0 or false.
constexpr std::array<ArchiveEntry, 108> kEntries{{
    {"sub01", S::Images, K::TextPicture, "pc_archive_sub_it", 1,  // 0
     "/Assets/qorv/effect/vfx_pic/text/text_sub01_alp.ftex", "", "",
     "sub:1", kNoteImage, "pc_note_archive_hint_photo_flash"},
    {"sub02", S::Images, K::TextPicture, "pc_archive_sub_it", 2,  // 1
     "/Assets/qorv/effect/vfx_pic/text/text_sub02_alp.ftex", "", "",
     "sub:2", kNoteImage, "pc_note_archive_hint_photo_flash"},
    {"sub03", S::Images, K::TextPicture, "pc_archive_sub_de", 1,  // 2
     "/Assets/qorv/effect/vfx_pic/text/text_sub03_alp.ftex", "", "",
     "sub:3", kNoteImage, "pc_note_archive_hint_photo_flash"},
    {"sub04", S::Images, K::TextPicture, "pc_archive_sub_de", 2,  // 3
     "/Assets/qorv/effect/vfx_pic/text/text_sub04_alp.ftex", "", "",
     "sub:4", kNoteImage, "pc_note_archive_hint_photo_flash"},
    {"sub05", S::Images, K::TextPicture, "pc_archive_sub_pt", 1,  // 4
     "/Assets/qorv/effect/vfx_pic/text/text_sub05_alp.ftex", "", "",
     "sub:5", kNoteImage, "pc_note_archive_hint_random_final"},
    {"sub06", S::Images, K::TextPicture, "pc_archive_sub_pt", 2,  // 5
     "/Assets/qorv/effect/vfx_pic/text/text_sub06_alp.ftex", "", "",
     "sub:6", kNoteImage, "pc_note_archive_hint_random_final"},
    {"sub07", S::Images, K::TextPicture, "pc_archive_sub_ja", 1,  // 6
     "/Assets/qorv/effect/vfx_pic/text/text_sub07_alp.ftex", "", "",
     "sub:7", kNoteImage, "pc_note_archive_hint_random_final"},
    {"sub08", S::Images, K::TextPicture, "pc_archive_sub_ja", 2,  // 7
     "/Assets/qorv/effect/vfx_pic/text/text_sub08_alp.ftex", "", "",
     "sub:8", kNoteImage, "pc_note_archive_hint_random_final"},
    {"sub09", S::Images, K::TextPicture, "pc_archive_sub_en", 1,  // 8
     "/Assets/qorv/effect/vfx_pic/text/text_sub09_alp.ftex", "", "",
     "sub:9", kNoteImage, "pc_note_archive_hint_random_final"},
    {"sub10", S::Images, K::TextPicture, "pc_archive_sub_en", 2,  // 9
     "/Assets/qorv/effect/vfx_pic/text/text_sub10_alp.ftex", "", "",
     "sub:10", kNoteImage, "pc_note_archive_hint_random_final"},
    {"noise", S::Images, K::Image, "pc_archive_noise", 0,  // 10
     "/Assets/qorv/effect/vfx_pic/noise/Noise_00007.ftex", "", "",
     "noise", kNoteImage, "pc_note_archive_hint_flash"},
    {"noise_normal", S::Images, K::Image, "pc_archive_noise_normal", 0,  // 11
     "/Assets/qorv/effect/vfx_pic/noise/Noise_00007_nrm.ftex", "", "",
     "noise", kNoteImage, "pc_note_archive_hint_flash"},
    {"peephole_mask", S::Images, K::Image, "pc_archive_peephole_mask", 0,  // 12
     "/Assets/qorv/effect/vfx_pic/holl/holl_002_alp.ftex", "", "",
     "overlay", kNoteImage, "pc_note_archive_hint_peephole", {13}},
    {"crash_1", S::Crash, K::BugPicture, "pc_archive_crash_halted", 0,  // 13
     "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_1.ftex", "", "",
     "bug:qorv_bug_1", kNoteImage, "pc_note_archive_hint_crash", {14}},
    {"crash_2", S::Crash, K::BugPicture, "pc_archive_crash_fix", 0,  // 14
     "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_2.ftex", "", "",
     "bug:qorv_bug_2", kNoteImage, "pc_note_archive_hint_crash", {14}},
    {"crash_3", S::Crash, K::BugPicture, "pc_archive_crash_letter", 0,  // 15
     "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_4.ftex", "", "",
     "bug:qorv_bug_4", kNoteImage, "pc_note_archive_hint_crash", {14}},
    {"crash_4", S::Crash, K::BugPicture, "pc_archive_crash_heading", 0,  // 16
     "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_5.ftex", "", "",
     "bug:qorv_bug_5", kNoteImage, "pc_note_archive_hint_crash", {14}},
    {"crash_5", S::Crash, K::BugPicture, "pc_archive_crash_call", 0,  // 17
     "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_6.ftex", "", "",
     "bug:qorv_bug_6", kNoteImage, "pc_note_archive_hint_crash", {14}},
    {"crash_6", S::Crash, K::BugPicture, "pc_archive_crash_fiction", 0,  // 18
     "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_7.ftex", "", "",
     "bug:qorv_bug_7", kNoteImage, "pc_note_archive_hint_crash", {14}},
    {"crash_7", S::Crash, K::BugPicture, "pc_archive_crash_free", 0,  // 19
     "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_3.ftex", "", "",
     "bug:qorv_bug_3", kNoteUnused, "pc_note_archive_hint_unused", {}, true},
    {"radio_news", S::Radio, K::Voice, "pc_archive_radio_news", 0,  // 20
     "Play_radio_f010", "tria1000_101010", "",
     "voice:tria1000_101010", kNoteVoice, "pc_note_archive_hint_radio", {1}},
    {"radio_news2", S::Radio, K::Voice, "pc_archive_radio_news2", 0,  // 21
     "Play_radio_f050", "tria1000_1n1010", "",
     "voice:tria1000_1n1010", kNoteVoice, "pc_note_archive_hint_radio", {7}},
    {"radio_04", S::Radio, K::Voice, "pc_archive_radio_hose", 0,  // 22
     "Play_radio_voice_04", "tria1000_1b1010", "",
     "voice:tria1000_1b1010", kNoteVoice, "pc_note_archive_hint_radio", {10}},
    {"sermon", S::Radio, K::Voice, "pc_archive_sermon", 0,  // 23
     "Play_radio_religion_01", "", "",
     "event:Play_radio_religion_01", kNoteVoice, "pc_note_archive_hint_radio", {12}},
    {"peephole_voice", S::Radio, K::Voice, "pc_archive_peephole_voice", 0,  // 24
     "Play_Peephole_Theater", "tria1000_151010", "",
     "event:Play_Peephole_Theater", kNoteVoice, "pc_note_archive_hint_peephole", {13}},
    {"radio_06", S::Radio, K::Voice, "pc_archive_radio_son", 0,  // 25
     "Play_radio_voice_06", "tria1000_1d1010", "",
     "voice:tria1000_1d1010", kNoteVoice, "pc_note_archive_hint_radio_wait", {7, 8}},
    {"radio_07", S::Radio, K::Voice, "pc_archive_radio_heaven", 0,  // 26
     "Play_radio_voice_07", "tria1000_1e1010", "",
     "voice:tria1000_1e1010", kNoteVoice, "pc_note_archive_hint_radio_wait", {7, 8}},
    {"radio_08", S::Radio, K::Voice, "pc_archive_radio_murderer", 0,  // 27
     "Play_radio_voice_08", "tria1000_1f1010", "",
     "voice:tria1000_1f1010", kNoteVoice, "pc_note_archive_hint_radio_wait", {7, 8}},
    {"radio_01", S::Radio, K::Voice, "pc_archive_radio_dial", 0,  // 28
     "Play_radio_voice_01", "tria1000_181010", "",
     "voice:tria1000_181010", kNoteVoice, "pc_note_archive_hint_unused", {}, true},
    {"radio_02", S::Radio, K::Voice, "pc_archive_radio_water", 0,  // 29
     "Play_radio_voice_02", "tria1000_191010", "",
     "voice:tria1000_191010", kNoteVoice, "pc_note_archive_hint_unused", {}, true},
    {"radio_03", S::Radio, K::Voice, "pc_archive_radio_behind", 0,  // 30
     "Play_radio_voice_03", "tria1000_1a1010", "",
     "voice:tria1000_1a1010", kNoteVoice, "pc_note_archive_hint_unused", {}, true},
    {"radio_05", S::Radio, K::Voice, "pc_archive_radio_204863", 0,  // 31
     "Play_radio_voice_05", "tria1000_1c1010", "",
     "voice:tria1000_1c1010", kNoteVoice, "pc_note_archive_hint_unused", {}, true},
    {"riddle_1", S::Radio, K::Voice, "pc_archive_riddle", 1,  // 32
     "Play_radio_riddle_01", "tria1000_151010", "",
     "event:Play_radio_riddle_01", kNoteVoice, "pc_note_archive_hint_unused", {}, true},
    {"riddle_2", S::Radio, K::Voice, "pc_archive_riddle", 2,  // 33
     "Play_radio_riddle_02", "tria1000_161010", "",
     "event:Play_radio_riddle_02", kNoteVoice, "pc_note_archive_hint_unused", {}, true},
    {"bag", S::Voices, K::BagVoice, "pc_archive_bag", 0,  // 34
     "pab", "TRIA1000_111010_0_mib", "",
     "voice:tria1000_111010", kNoteVoice, "pc_note_archive_hint_bag"},
    {"fetus_2", S::Voices, K::Voice, "pc_archive_fetus_cord", 0,  // 35
     "Play_voice_baby_mimicry_02", "tria1000_1g1010", "",
     "voice:tria1000_1g1010", kNoteVoice, "pc_note_archive_hint_plays_loop", {10}},
    {"fetus_1", S::Voices, K::Voice, "pc_archive_fetus_remember", 0,  // 36
     "Play_voice_baby_mimicry_01", "tria1000_121010", "",
     "voice:tria1000_121010", kNoteVoice, "pc_note_archive_hint_maze", {13}},
    {"phone", S::Voices, K::Voice, "pc_archive_phone", 0,  // 37
     "Play_tel_voice_01", "tria1000_171010", "",
     "voice:tria1000_171010", kNoteVoice, "pc_note_archive_hint_phone"},
    {"photo_nerith", S::Photos, K::Photo, "pc_archive_photo_nerith", 0,  // 38
     "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc004.fmdl", "", "",
     "photo:PhotoNerith", kNotePhoto, "pc_note_archive_hint_photo_piece", {3}},
    {"photo_tree", S::Photos, K::Photo, "pc_archive_photo_tree", 0,  // 39
     "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc005.fmdl", "", "",
     "photo:PhotoTree", kNotePhoto, "pc_note_archive_hint_photo_piece", {3}},
    {"photo_gap", S::Photos, K::Photo, "pc_archive_photo_gap", 0,  // 40
     "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc008.fmdl", "", "",
     "photo:PhotoGap", kNotePhoto, "pc_note_archive_hint_photo_piece", {3}},
    {"photo_bath", S::Photos, K::Photo, "pc_archive_photo_bath", 0,  // 41
     "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc003.fmdl", "", "",
     "photo:PhotoBath", kNotePhoto, "pc_note_archive_hint_photo_piece", {3}},
    {"photo_stair", S::Photos, K::Photo, "pc_archive_photo_stair", 0,  // 42
     "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc006.fmdl", "", "",
     "photo:PhotoStair", kNotePhoto, "pc_note_archive_hint_photo_piece", {3}},
    {"photo_option", S::Photos, K::Photo, "pc_archive_photo_option", 0,  // 43
     "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc007.fmdl", "", "",
     "photo:PhotoOption", kNotePhoto, "pc_note_archive_hint_photo_option"},
    {"photo_complete", S::Photos, K::Photo, "pc_archive_photo_complete", 0,  // 44
     "", "", "",
     "photo:complete", kNotePhoto, "pc_note_archive_hint_photo_complete"},
    {"preface", S::Cutscenes, K::Demo, "pc_archive_preface", 0,  // 45
     "gc_p02_500", "preface", "f000",
     "", kNoteDemo, "pc_note_archive_hint_boot"},
    {"awakening", S::Cutscenes, K::Demo, "pc_archive_awakening", 0,  // 46
     "gc_p00_022", "opening", "f000",
     "", kNoteDemo, "pc_note_archive_hint_new_game"},
    {"opening", S::Cutscenes, K::Demo, "pc_archive_opening", 0,  // 47
     "gc_p00_020", "opening", "f010",
     "", kNoteDemo, "pc_note_archive_hint_wake"},
    {"first_exit", S::Cutscenes, K::Demo, "pc_archive_first_exit", 0,  // 48
     "gc_p00_160", "room", "f000",
     "", kNoteDemo, "pc_note_archive_hint_first_door"},
    {"door", S::Cutscenes, K::Demo, "pc_archive_door", 0,  // 49
     "gc_p00_010", "room", "f010",
     "", kNoteDemo, "pc_note_archive_hint_every_door"},
    {"clock", S::Cutscenes, K::Demo, "pc_archive_clock", 0,  // 50
     "gc_p05_010", "", "f010",
     "", kNoteDemo, "pc_note_archive_hint_loop_start"},
    {"gc_p04_310", S::Cutscenes, K::Demo, "pc_archive_roaches", 2,  // 51
     "gc_p04_310", "", "f005",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {2}},
    {"gc_p01_070", S::Cutscenes, K::Demo, "pc_archive_cs_bathroom_rattle", 0,  // 52
     "gc_p01_070", "", "f005",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {2}},
    {"gc_p04_340", S::Cutscenes, K::Demo, "pc_archive_roaches", 3,  // 53
     "gc_p04_340", "", "f020",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {3}},
    {"gc_p01_081", S::Cutscenes, K::Demo, "pc_archive_cs_bathroom_bang", 0,  // 54
     "gc_p01_081", "", "f020",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {3}},
    {"gc_p01_011", S::Cutscenes, K::Demo, "pc_archive_cs_lobby_slam", 0,  // 55
     "gc_p01_011", "", "f030",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {4}},
    {"gc_p01_020", S::Cutscenes, K::Demo, "pc_archive_cs_bathroom_crack", 0,  // 56
     "gc_p01_020", "", "f030",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {4}},
    {"gc_p03_010", S::Cutscenes, K::Demo, "pc_archive_roaches", 4,  // 57
     "gc_p03_010", "", "f030",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {4}},
    {"gc_p01_021", S::Cutscenes, K::Demo, "pc_archive_cs_nerith_slam", 0,  // 58
     "gc_p01_021", "", "f030",
     "", kNoteDemo, "pc_note_archive_hint_plays_zoom", {4}},
    {"gc_p01_010", S::Cutscenes, K::Demo, "pc_archive_cs_lobby_open", 0,  // 59
     "gc_p01_010", "", "f030",
     "", kNoteDemo, "pc_note_archive_hint_lobby", {4, 8}},
    {"gc_p04_300", S::Cutscenes, K::Demo, "pc_archive_roaches", 5,  // 60
     "gc_p04_300", "", "f040",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {5}},
    {"gc_p04_350", S::Cutscenes, K::Demo, "pc_archive_cs_lights_out", 0,  // 61
     "gc_p04_350", "", "f040",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {5}},
    {"gc_p03_070", S::Cutscenes, K::Demo, "pc_archive_cs_lights", 0,  // 62
     "gc_p03_070", "", "f060",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {6}},
    {"gc_p03_011", S::Cutscenes, K::Demo, "pc_archive_cs_bathroom_roaches", 0,  // 63
     "gc_p03_011", "", "f060",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {6}},
    {"gc_p01_110", S::Cutscenes, K::Demo, "pc_archive_cs_bathroom_wide", 0,  // 64
     "gc_p01_110", "", "f060",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {6}},
    {"gc_p00_030", S::Cutscenes, K::Demo, "pc_archive_cs_flashlight", 0,  // 65
     "gc_p00_030", "", "f060",
     "", kNoteDemo, "pc_note_archive_hint_plays_look", {6}},
    {"gc_p01_050", S::Cutscenes, K::Demo, "pc_archive_cs_bathroom_shut", 0,  // 66
     "gc_p01_050", "lit", "f060",
     "", kNoteDemo, "pc_note_archive_hint_plays_look", {6}},
    {"gc_p01_090", S::Cutscenes, K::Demo, "pc_archive_cs_sink", 0,  // 67
     "gc_p01_090", "lit", "f060",
     "", kNoteDemo, "pc_note_archive_hint_plays_look", {6}},
    {"gc_p01_022", S::Cutscenes, K::Demo, "pc_archive_cs_bathroom_leave", 0,  // 68
     "gc_p01_022", "lit", "f060",
     "", kNoteDemo, "pc_note_archive_hint_plays_leave", {6}},
    {"gc_p04_320", S::Cutscenes, K::Demo, "pc_archive_roaches", 7,  // 69
     "gc_p04_320", "", "f050",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {7}},
    {"gc_p04_120", S::Cutscenes, K::Demo, "pc_archive_cs_window", 0,  // 70
     "gc_p04_120", "", "f070",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {9}},
    {"gc_p04_280", S::Cutscenes, K::Demo, "pc_archive_cs_footsteps", 0,  // 71
     "gc_p04_280", "", "f070",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {9}},
    {"gc_p02_520", S::Cutscenes, K::Demo, "pc_archive_cs_radio_fridge", 0,  // 72
     "gc_p02_520", "", "f080",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {10}},
    {"gc_p02_090", S::Cutscenes, K::Demo, "pc_archive_cs_maze", 0,  // 73
     "gc_p02_090", "", "f110",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {13}},
    {"gc_p02_080", S::Cutscenes, K::Demo, "pc_archive_cs_crash", 0,  // 74
     "gc_p02_080", "", "f120",
     "", kNoteDemo, "pc_note_archive_hint_plays_loop", {14}},
    {"kill", S::Cutscenes, K::Demo, "pc_archive_kill", 0,  // 75
     "gc_p07_030", "kill", "f040",
     "", kNoteDemo, "pc_note_archive_hint_caught"},
    {"ending", S::Cutscenes, K::Demo, "pc_archive_ending", 0,  // 76
     "gc_p06_010_final", "ending", "f160",
     "", kNoteDemo, "pc_note_archive_hint_finish"},
    {"teaser", S::Cutscenes, K::Demo, "pc_archive_teaser", 0,  // 77
     "gc_p06_010_final", "teaser", "f160",
     "finished", kNoteDemo, "pc_note_archive_hint_after_finish"},
    {"nerith_stand", S::Models, K::Model, "pc_archive_nerith_stand", 0,  // 78
     "Ocho", "OchoStop", "f010",
     "gimmick:Ocho", kNoteModel, "pc_note_archive_hint_appears", {7}},
    {"nerith_walk", S::Models, K::Model, "pc_archive_nerith_walk", 0,  // 79
     "Ocho", "Ocho", "f010",
     "gimmick:Ocho", kNoteModel, "pc_note_archive_hint_appears", {7}},
    {"nerith_dash", S::Models, K::Model, "pc_archive_nerith_dash", 0,  // 80
     "Ocho", "OchoDash", "f010",
     "gimmick:Ocho", kNoteModel, "pc_note_archive_hint_appears", {7}},
    {"nerith_door", S::Models, K::Model, "pc_archive_nerith_door", 0,  // 81
     "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_ocho001.fmdl", "", "f010",
     "demo:gc_p00_022", kNoteModel, "pc_note_archive_hint_new_game"},
    {"nerith_bathroom_walk", S::Models, K::Demo, "pc_archive_nerith_bathroom_walk", 0,  // 82
     "gc_p01_090", "lit", "f060",
     "", kNoteFree, "pc_note_archive_hint_plays_look", {6}, false, false, true, {10.5f, 0.4f, 0.0f}},
    {"nerith_backwards", S::Models, K::Demo, "pc_archive_nerith_backwards", 0,  // 83
     "gc_p04_120", "", "f070",
     "", kNoteFree, "pc_note_archive_hint_plays_loop", {9}, false, false, true, {3.0f, -0.6f, 0.0f}},
    {"nerith_catch", S::Models, K::Demo, "pc_archive_nerith_catch", 0,  // 84
     "gc_p07_030", "kill", "f040",
     "", kNoteFree, "pc_note_archive_hint_caught", {}, false, false, true, {2.2f, 0.3f, -1.2f}},
    {"baby", S::Models, K::Model, "pc_archive_baby", 0,  // 85
     "Baby", "Baby", "f010",
     "gimmick:Baby", kNoteModel, "pc_note_archive_hint_appears", {1}},
    {"fridge", S::Models, K::Model, "pc_archive_fridge", 0,  // 86
     "Freezer", "Freezer", "f010",
     "gimmick:Freezer", kNoteModel, "pc_note_archive_hint_appears", {10}},
    {"bag_model", S::Models, K::Model, "pc_archive_bag_model", 0,  // 87
     "Bag", "BagTalk", "f010",
     "gimmick:Bag", kNoteModel, "pc_note_archive_hint_start_room"},
    {"lamp", S::Models, K::Model, "pc_archive_lamp", 0,  // 88
     "CeilLamp", "CeilLamp", "f010",
     "gimmick:CeilLamp", kNoteModel, "pc_note_archive_hint_appears", {1}},
    {"roach", S::Models, K::Model, "pc_archive_roach", 0,  // 89
     "/Assets/qorv/chara/coc/Scenes/coc0_main0_def.fmdl", "", "f010",
     "demo:gc_p02_510", kNoteModel, "pc_note_archive_hint_new_game"},
    {"flashlight", S::Models, K::Model, "pc_archive_flashlight", 0,  // 90
     "/Assets/qorv/item/lig/Scenes/qorvl0_main0_def.fmdl", "", "f010",
     "demo:gc_p00_030", kNoteModel, "pc_note_archive_hint_flashlight", {6}},
    {"radio", S::Models, K::Model, "pc_archive_radio", 0,  // 91
     "/Assets/qorv/environ/object/qorvsb/radio/qorvsb_radi001/scenes/qorvsb_radi001.fmdl", "", "f010",
     "floor:f010", kNoteModel, "pc_note_archive_hint_appears", {1}},
    {"phone_model", S::Models, K::Model, "pc_archive_phone_model", 0,  // 92
     "/Assets/qorv/environ/object/qorvsb/telephone/qorvsb_tlph001/scenes/qorvsb_tlph001.fmdl", "", "f010",
     "floor:f160", kNoteModel, "pc_note_archive_hint_appears", {15}},
    {"xmark_photo", S::Models, K::Model, "pc_archive_xmark_photo", 0,  // 93
     "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_pc1a.fmdl", "", "f010",
     "floor:f050", kNoteModel, "pc_note_archive_hint_appears", {7}},
    {"clock_model", S::Models, K::Model, "pc_archive_clock_model", 0,  // 94
     "/Assets/qorv/environ/object/qorvsb/clock/qorvsb_clck001/scenes/qorvsb_clck001.fmdl", "", "f010",
     "floor:f005", kNoteModel, "pc_note_archive_hint_appears", {2}},
    {"man", S::Models, K::Model, "pc_archive_man", 0,  // 95
     "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl", "", "f010",
     "demo:gc_p06_010_final", kNoteModel, "pc_note_archive_hint_finish"},
    {"music_startroom", S::Music, K::Music, "pc_archive_music_startroom", 0,  // 96
     "media:584815259", "Play_bg_startroom01", "",
     "event:Play_bg_startroom01", kNoteMusic, "pc_note_archive_hint_start_room"},
    {"music_hallway", S::Music, K::Music, "pc_archive_music_hallway", 0,  // 97
     "media:174571516", "Play_bg_passage01", "",
     "event:Play_bg_passage01", kNoteMusic, "pc_note_archive_hint_from_loop", {1}},
    {"music_unrest03", S::Music, K::Music, "pc_archive_music_unrest03", 0,  // 98
     "media:264280594", "Play_bgm_unrest03", "",
     "event:Play_bgm_unrest03", kNoteMusic, "pc_note_archive_hint_plays_loop", {4}},
    {"music_herald", S::Music, K::Music, "pc_archive_music_herald", 0,  // 99
     "media:364685121", "Play_bgm_herald01", "",
     "event:Play_bgm_herald01", kNoteMusic, "pc_note_archive_hint_herald", {6}},
    {"music_unrest02", S::Music, K::Music, "pc_archive_music_unrest02", 0,  // 100
     "media:432599416", "Play_bgm_unrest02", "",
     "event:Play_bgm_unrest02", kNoteMusic, "pc_note_archive_hint_plays_loop", {10}},
    {"music_f110", S::Music, K::Music, "pc_archive_music_f110", 0,  // 101
     "media:112489217", "Play_bgm_corridor_f110", "",
     "event:Play_bgm_corridor_f110", kNoteMusic, "pc_note_archive_hint_plays_loop", {13},
     false, false, false, {}, 292.5f, 42.5f},
    {"music_ending", S::Music, K::Music, "pc_archive_music_ending", 0,  // 102
     "stream:/Assets/qorv/demo/demo_stream/gc_p06_010_final.fsm", "gc_p06_010_final", "",
     "demo:gc_p06_010_final", kNoteMusic, "pc_note_archive_hint_finish"},
    {"music_unrest01", S::Music, K::Music, "pc_archive_music_unused", 1,  // 103
     "media:812266907", "Play_bgm_unrest01", "",
     "finished", kNoteMusicUnused, "pc_note_archive_hint_unused"},
    {"music_mystery01", S::Music, K::Music, "pc_archive_music_unused", 2,  // 104
     "media:513779340", "Play_bgm_mystery01", "",
     "finished", kNoteMusicUnused, "pc_note_archive_hint_unused"},
    {"music_1a95368d", S::Music, K::Music, "pc_archive_music_unused", 3,  // 105
     "media:356893170", "event 1A95368D", "",
     "finished", kNoteMusicUnused, "pc_note_archive_hint_unused"},
    {"bathtub_nerith", S::UnusedContent, K::Model, "pc_archive_bathtub", 0,  // 106
     "/Assets/qorv/environ/object/qorvsb/bath/qorvsb_bath001/scenes/qorvsb_bath001_ocho001.fmdl", "", "f010",
     "finished", kNoteUnused, "pc_note_archive_hint_unused", {}, true},
    {"coffee_nerith", S::GamePlus, K::Date, "pc_archive_coffee_nerith", 0,  // 107
     "", "", "",
     "nerith_date", kNoteDate, "", {}, true, true},
}};

// One row of the section table. The first two members are text keys that still have to be looked
// up for a language, and the third is an entry id, so the three are not interchangeable even
// though they share a type. Rows are filled by position, and swapping two strings would compile
// without complaint.
struct SectionRow {
  std::string_view title;
  std::string_view note;
  // Has to be spelled exactly like an id in kEntries, because nothing checks it at compile time
  // and FindArchiveEntry gives null for an unknown id. In the current rows each cover belongs to
  // its own section, for example "phone" to Voices, so renaming an entry means looking here as
  // well.
  std::string_view cover;
};

// Rows stand in the order of the ArchiveSection values, since the value is used directly as the
// index: Music is 7 and finds the eighth row, "pc_archive_music". Moving an enumerator without
// moving its row would give sections each other's titles. The size comes from
// kArchiveSectionCount; one row too many fails to compile, but one too few leaves a row of empty
// strings at the end, so enum, count and table change together.
constexpr std::array<SectionRow, kArchiveSectionCount> kSections{{
    {"pc_archive_images", "pc_note_archive_images", "sub01"},
    {"pc_archive_hall_crash", "pc_note_archive_crash_section", "crash_4"},
    {"pc_archive_hall_radio", "pc_note_archive_radio_section", "radio_news"},
    {"pc_archive_hall_voices", "pc_note_archive_voices_section", "phone"},
    {"pc_archive_photos", "pc_note_archive_photos", "photo_complete"},
    {"pc_archive_cutscenes", "pc_note_archive_cutscenes", "door"},
    {"pc_archive_models", "pc_note_archive_models", "nerith_stand"},
    {"pc_archive_music", "pc_note_archive_music_section", "music_f110"},
    {"pc_archive_unused", "pc_note_archive_unused_section", "bathtub_nerith"},
    {"pc_archive_hall_gameplus", "pc_note_archive_gameplus_section", "coffee_nerith"},
}};

// Shared by the three section getters, so the range check lives in one place. The result points
// into kSections and is null for a value outside the table; callers have to test it before reading
// a member.
const SectionRow* FindSection(ArchiveSection section) {
  // The enum's underlying type is an unsigned byte, so the widened index cannot be negative and
  // one upper bound is enough. A value can still be out of range when it was cast from a plain
  // number: GamePlus is 9 and passes, while a cast 10 does not.
  const auto index = static_cast<std::size_t>(section);
  // The element is addressed only when the comparison holds, because the array's subscript does no
  // checking of its own.
  return index < kSections.size() ? &kSections[index] : nullptr;
}

// These strings have to match what ArchiveEntryKey returns for the rows, letter for letter, and
// each of them is at present the key of some entry. "demo:gc_p02_510", for instance, is the key of
// roach and not of any cutscene row. Keys outside the list include those of the subtitle, bug and
// photo pictures, "demo:gc_p07_030", "finished" and "nerith_date", so the list alone does not
// reach those entries. The size is written out: an extra string fails to compile, while a removed
// one leaves an empty view at the end unless the 53 is lowered too.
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

// The span covers kEntries itself, without a copy, so a position in it is the index noted beside
// each row. The array's size is written out, which matters when rows are removed: a slot without
// an initializer becomes a blank Images entry with an empty id. Its key would then be the empty
// string, and IsArchiveKey would begin to accept an empty name.
std::span<const ArchiveEntry> ArchiveEntries() { return kEntries; }

// Scans from the first row, so a repeated id would hide the later row without any error; a new row
// needs an id of its own. The id is not the unlock key, though the two can look alike: "door"
// finds the row whose key is "demo:gc_p00_010", and searching for that key here finds nothing. The
// pointer refers to the table and must not be deleted.
const ArchiveEntry* FindArchiveEntry(std::string_view id) {
  // An empty id means "no entry", as with the empty cover that ArchiveSectionCover returns for an
  // unknown section, so that result can be passed straight in. Answering before the scan keeps
  // this true even if a row were ever left blank.
  if (id.empty()) return nullptr;
  // The loop variable has to be a reference. The function returns its address, and with a copy
  // that address would be dead as soon as the function ended.
  for (const ArchiveEntry& e : kEntries)
    if (e.id == id) return &e;
  return nullptr;
}

// Several rows may give the same key, and then one mark stands for them all: nerith_stand,
// nerith_walk and nerith_dash all give "gimmick:Ocho". A key therefore cannot be turned back into
// a single row. The result is a new string, since a derived key exists nowhere in the table.
std::string ArchiveEntryKey(const ArchiveEntry& entry) {
  // A written key wins over the derived one, and this test has to stay first for the teaser. It is
  // a Demo row with the asset "gc_p06_010_final", the same as the ending, but its own key is
  // "finished". Deriving first would give it "demo:gc_p06_010_final" and unlock it along with the
  // ending. The table's rows of other kinds all carry a written key and are answered here.
  if (!entry.key.empty()) return std::string(entry.key);
  // Built from the asset and not from the id or the variant. The row "opening" has the asset
  // "gc_p00_020" and gives "demo:gc_p00_020"; the row "awakening" has the variant "opening" but
  // gives "demo:gc_p00_022". Changing a Demo row's asset therefore changes its key too, and the
  // same spelling in kFinishedGameKeys has to follow.
  if (entry.kind == ArchiveKind::Demo) return "demo:" + std::string(entry.asset);
  return std::string(entry.id);
}

// The first call pays for walking the table and allocating the strings, and later calls return the
// same set. Nothing changes it afterwards and the reference is const, so threads can read it
// together without a lock. The order of iteration is unspecified; code that needs the menu order
// should walk ArchiveEntries instead.
const ArchiveKeySet& ArchiveKeys() {
  // Built once on first use; a function-local static is thread-safe.
  static const ArchiveKeySet keys = [] {
    // The set owns its strings. Views would not do here, because a derived "demo:" key is a
    // temporary that is gone after the insert.
    ArchiveKeySet out;
    // Inserting a key that is already present changes nothing, so shared keys need no check. noise
    // and noise_normal both give "noise" and leave one element, and the 108 rows come down to 94
    // different keys. The size of the set is thus not the number of entries.
    for (const ArchiveEntry& e : kEntries) out.insert(ArchiveEntryKey(e));
    return out;
  }();
  return keys;
}

// Tests keys, not ids: "noise" is accepted because it is also a key, while "noise_normal" and
// "door" are only ids and are refused. Case matters, and an empty name is refused because no row
// has an empty key. Looking up a string view directly needs both the transparent hash and
// std::equal_to<> in ArchiveKeySet; without either of them this call would not compile.
bool IsArchiveKey(std::string_view name) { return ArchiveKeys().contains(name); }

// Gives the constant list directly, without building or consulting the key set. The strings are
// keys in the form ArchiveEntryKey returns, so they can be compared with its results but not
// passed to FindArchiveEntry.
std::span<const std::string_view> FinishedGameKeys() { return kFinishedGameKeys; }

// The name is the picture's file name without folder or extension: "qorv_bug_4" gives
// "bug:qorv_bug_4", the key of crash_3. The number in the name is not the number in the id, so one
// cannot be worked out from the other. The prefix is also written out in the crash rows of
// kEntries, and the two have to change together or the pictures would no longer be matched. The
// name is not checked here; IsArchiveKey tells whether the result belongs to an entry.
std::string BugPictureKey(std::string_view name) { return "bug:" + std::string(name); }

// Returns the text key and not the finished title: Images gives "pc_archive_images", which the
// caller still has to translate.
std::string_view ArchiveSectionTitle(ArchiveSection section) {
  const SectionRow* row = FindSection(section);
  // The fallback is a default view whose data pointer is null, unlike the literals in the table.
  // Callers should test it with empty() and not hand its data() to something that expects a C
  // string.
  return row != nullptr ? row->title : std::string_view();
}

// This is the note for the section as a whole. The notes of single entries come from their
// noteKey, and some are spelled much alike: "pc_note_archive_unused_section" here,
// "pc_note_archive_unused" on the rows.
std::string_view ArchiveSectionNote(ArchiveSection section) {
  const SectionRow* row = FindSection(section);
  return row != nullptr ? row->note : std::string_view();
}

// Returns an entry id to be resolved with FindArchiveEntry, not a picture path. The entry may have
// no asset of its own, as with photo_complete for Photos, and may be hidden until it is unlocked,
// as with coffee_nerith for GamePlus, so a caller cannot count on either.
std::string_view ArchiveSectionCover(ArchiveSection section) {
  const SectionRow* row = FindSection(section);
  return row != nullptr ? row->cover : std::string_view();
}

}  // namespace hv::game

// The Archive's table row by row against a second transcription of it kept
// here as text: every field of every row, the note keys by their rule, unique
// ids, and the flags only where they belong.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/extras/archive_keys.h"

namespace hv::game {
namespace {

// One line per row: row | id | kind | title key (number) | asset | variant |
// floor | key | hint key (arguments) | flags; a dash is an empty field. A
// line without a bar names the section of the rows after it.
constexpr std::string_view kTranscription = R"(
Images
| 0 | "sub01" | TextPicture | "pc_archive_sub_it" (1) | "/Assets/qorv/effect/vfx_pic/text/text_sub01_alp.ftex" | - | - | "sub:1" | "pc_note_archive_hint_photo_flash" | - |
| 1 | "sub02" | TextPicture | "pc_archive_sub_it" (2) | "/Assets/qorv/effect/vfx_pic/text/text_sub02_alp.ftex" | - | - | "sub:2" | "pc_note_archive_hint_photo_flash" | - |
| 2 | "sub03" | TextPicture | "pc_archive_sub_de" (1) | "/Assets/qorv/effect/vfx_pic/text/text_sub03_alp.ftex" | - | - | "sub:3" | "pc_note_archive_hint_photo_flash" | - |
| 3 | "sub04" | TextPicture | "pc_archive_sub_de" (2) | "/Assets/qorv/effect/vfx_pic/text/text_sub04_alp.ftex" | - | - | "sub:4" | "pc_note_archive_hint_photo_flash" | - |
| 4 | "sub05" | TextPicture | "pc_archive_sub_pt" (1) | "/Assets/qorv/effect/vfx_pic/text/text_sub05_alp.ftex" | - | - | "sub:5" | "pc_note_archive_hint_random_final" | - |
| 5 | "sub06" | TextPicture | "pc_archive_sub_pt" (2) | "/Assets/qorv/effect/vfx_pic/text/text_sub06_alp.ftex" | - | - | "sub:6" | "pc_note_archive_hint_random_final" | - |
| 6 | "sub07" | TextPicture | "pc_archive_sub_ja" (1) | "/Assets/qorv/effect/vfx_pic/text/text_sub07_alp.ftex" | - | - | "sub:7" | "pc_note_archive_hint_random_final" | - |
| 7 | "sub08" | TextPicture | "pc_archive_sub_ja" (2) | "/Assets/qorv/effect/vfx_pic/text/text_sub08_alp.ftex" | - | - | "sub:8" | "pc_note_archive_hint_random_final" | - |
| 8 | "sub09" | TextPicture | "pc_archive_sub_en" (1) | "/Assets/qorv/effect/vfx_pic/text/text_sub09_alp.ftex" | - | - | "sub:9" | "pc_note_archive_hint_random_final" | - |
| 9 | "sub10" | TextPicture | "pc_archive_sub_en" (2) | "/Assets/qorv/effect/vfx_pic/text/text_sub10_alp.ftex" | - | - | "sub:10" | "pc_note_archive_hint_random_final" | - |
| 10 | "noise" | Image | "pc_archive_noise" | "/Assets/qorv/effect/vfx_pic/noise/Noise_00007.ftex" | - | - | "noise" | "pc_note_archive_hint_flash" | - |
| 11 | "noise_normal" | Image | "pc_archive_noise_normal" | "/Assets/qorv/effect/vfx_pic/noise/Noise_00007_nrm.ftex" | - | - | "noise" | "pc_note_archive_hint_flash" | - |
| 12 | "peephole_mask" | Image | "pc_archive_peephole_mask" | "/Assets/qorv/effect/vfx_pic/holl/holl_002_alp.ftex" | - | - | "overlay" | "pc_note_archive_hint_peephole" (13) | - |
Crash
| 13 | "crash_1" | BugPicture | "pc_archive_crash_halted" | "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_1.ftex" | - | - | "bug:qorv_bug_1" | "pc_note_archive_hint_crash" (14) | - |
| 14 | "crash_2" | BugPicture | "pc_archive_crash_fix" | "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_2.ftex" | - | - | "bug:qorv_bug_2" | "pc_note_archive_hint_crash" (14) | - |
| 15 | "crash_3" | BugPicture | "pc_archive_crash_letter" | "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_4.ftex" | - | - | "bug:qorv_bug_4" | "pc_note_archive_hint_crash" (14) | - |
| 16 | "crash_4" | BugPicture | "pc_archive_crash_heading" | "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_5.ftex" | - | - | "bug:qorv_bug_5" | "pc_note_archive_hint_crash" (14) | - |
| 17 | "crash_5" | BugPicture | "pc_archive_crash_call" | "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_6.ftex" | - | - | "bug:qorv_bug_6" | "pc_note_archive_hint_crash" (14) | - |
| 18 | "crash_6" | BugPicture | "pc_archive_crash_fiction" | "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_7.ftex" | - | - | "bug:qorv_bug_7" | "pc_note_archive_hint_crash" (14) | - |
| 19 | "crash_7" | BugPicture | "pc_archive_crash_free" | "/Assets/qorv/ui/ModelAsset/sys_bug/Pictures/qorv_bug_3.ftex" | - | - | "bug:qorv_bug_3" | "pc_note_archive_hint_unused" | open |
Radio
| 20 | "radio_news" | Voice | "pc_archive_radio_news" | "Play_radio_f010" | "tria1000_101010" | - | "voice:tria1000_101010" | "pc_note_archive_hint_radio" (1) | - |
| 21 | "radio_news2" | Voice | "pc_archive_radio_news2" | "Play_radio_f050" | "tria1000_1n1010" | - | "voice:tria1000_1n1010" | "pc_note_archive_hint_radio" (7) | - |
| 22 | "radio_04" | Voice | "pc_archive_radio_hose" | "Play_radio_voice_04" | "tria1000_1b1010" | - | "voice:tria1000_1b1010" | "pc_note_archive_hint_radio" (10) | - |
| 23 | "sermon" | Voice | "pc_archive_sermon" | "Play_radio_religion_01" | - | - | "event:Play_radio_religion_01" | "pc_note_archive_hint_radio" (12) | - |
| 24 | "peephole_voice" | Voice | "pc_archive_peephole_voice" | "Play_Peephole_Theater" | "tria1000_151010" | - | "event:Play_Peephole_Theater" | "pc_note_archive_hint_peephole" (13) | - |
| 25 | "radio_06" | Voice | "pc_archive_radio_son" | "Play_radio_voice_06" | "tria1000_1d1010" | - | "voice:tria1000_1d1010" | "pc_note_archive_hint_radio_wait" (7, 8) | - |
| 26 | "radio_07" | Voice | "pc_archive_radio_heaven" | "Play_radio_voice_07" | "tria1000_1e1010" | - | "voice:tria1000_1e1010" | "pc_note_archive_hint_radio_wait" (7, 8) | - |
| 27 | "radio_08" | Voice | "pc_archive_radio_murderer" | "Play_radio_voice_08" | "tria1000_1f1010" | - | "voice:tria1000_1f1010" | "pc_note_archive_hint_radio_wait" (7, 8) | - |
| 28 | "radio_01" | Voice | "pc_archive_radio_dial" | "Play_radio_voice_01" | "tria1000_181010" | - | "voice:tria1000_181010" | "pc_note_archive_hint_unused" | open |
| 29 | "radio_02" | Voice | "pc_archive_radio_water" | "Play_radio_voice_02" | "tria1000_191010" | - | "voice:tria1000_191010" | "pc_note_archive_hint_unused" | open |
| 30 | "radio_03" | Voice | "pc_archive_radio_behind" | "Play_radio_voice_03" | "tria1000_1a1010" | - | "voice:tria1000_1a1010" | "pc_note_archive_hint_unused" | open |
| 31 | "radio_05" | Voice | "pc_archive_radio_204863" | "Play_radio_voice_05" | "tria1000_1c1010" | - | "voice:tria1000_1c1010" | "pc_note_archive_hint_unused" | open |
| 32 | "riddle_1" | Voice | "pc_archive_riddle" (1) | "Play_radio_riddle_01" | "tria1000_151010" | - | "event:Play_radio_riddle_01" | "pc_note_archive_hint_unused" | open |
| 33 | "riddle_2" | Voice | "pc_archive_riddle" (2) | "Play_radio_riddle_02" | "tria1000_161010" | - | "event:Play_radio_riddle_02" | "pc_note_archive_hint_unused" | open |
Voices
| 34 | "bag" | BagVoice | "pc_archive_bag" | "pab" | "TRIA1000_111010_0_mib" | - | "voice:tria1000_111010" | "pc_note_archive_hint_bag" | - |
| 35 | "fetus_2" | Voice | "pc_archive_fetus_cord" | "Play_voice_baby_mimicry_02" | "tria1000_1g1010" | - | "voice:tria1000_1g1010" | "pc_note_archive_hint_plays_loop" (10) | - |
| 36 | "fetus_1" | Voice | "pc_archive_fetus_remember" | "Play_voice_baby_mimicry_01" | "tria1000_121010" | - | "voice:tria1000_121010" | "pc_note_archive_hint_maze" (13) | - |
| 37 | "phone" | Voice | "pc_archive_phone" | "Play_tel_voice_01" | "tria1000_171010" | - | "voice:tria1000_171010" | "pc_note_archive_hint_phone" | - |
Photos
| 38 | "photo_nerith" | Photo | "pc_archive_photo_nerith" | "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc004.fmdl" | - | - | "photo:PhotoNerith" | "pc_note_archive_hint_photo_piece" (3) | - |
| 39 | "photo_tree" | Photo | "pc_archive_photo_tree" | "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc005.fmdl" | - | - | "photo:PhotoTree" | "pc_note_archive_hint_photo_piece" (3) | - |
| 40 | "photo_gap" | Photo | "pc_archive_photo_gap" | "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc008.fmdl" | - | - | "photo:PhotoGap" | "pc_note_archive_hint_photo_piece" (3) | - |
| 41 | "photo_bath" | Photo | "pc_archive_photo_bath" | "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc003.fmdl" | - | - | "photo:PhotoBath" | "pc_note_archive_hint_photo_piece" (3) | - |
| 42 | "photo_stair" | Photo | "pc_archive_photo_stair" | "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc006.fmdl" | - | - | "photo:PhotoStair" | "pc_note_archive_hint_photo_piece" (3) | - |
| 43 | "photo_option" | Photo | "pc_archive_photo_option" | "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc007.fmdl" | - | - | "photo:PhotoOption" | "pc_note_archive_hint_photo_option" | - |
| 44 | "photo_complete" | Photo | "pc_archive_photo_complete" | - | - | - | "photo:complete" | "pc_note_archive_hint_photo_complete" | - |
Cutscenes
| 45 | "preface" | Demo | "pc_archive_preface" | "gc_p02_500" | "preface" | "f000" | - | "pc_note_archive_hint_boot" | - |
| 46 | "awakening" | Demo | "pc_archive_awakening" | "gc_p00_022" | "opening" | "f000" | - | "pc_note_archive_hint_new_game" | - |
| 47 | "opening" | Demo | "pc_archive_opening" | "gc_p00_020" | "opening" | "f010" | - | "pc_note_archive_hint_wake" | - |
| 48 | "first_exit" | Demo | "pc_archive_first_exit" | "gc_p00_160" | "room" | "f000" | - | "pc_note_archive_hint_first_door" | - |
| 49 | "door" | Demo | "pc_archive_door" | "gc_p00_010" | "room" | "f010" | - | "pc_note_archive_hint_every_door" | - |
| 50 | "clock" | Demo | "pc_archive_clock" | "gc_p05_010" | - | "f010" | - | "pc_note_archive_hint_loop_start" | - |
| 51 | "gc_p04_310" | Demo | "pc_archive_roaches" (2) | "gc_p04_310" | - | "f005" | - | "pc_note_archive_hint_plays_loop" (2) | - |
| 52 | "gc_p01_070" | Demo | "pc_archive_cs_bathroom_rattle" | "gc_p01_070" | - | "f005" | - | "pc_note_archive_hint_plays_loop" (2) | - |
| 53 | "gc_p04_340" | Demo | "pc_archive_roaches" (3) | "gc_p04_340" | - | "f020" | - | "pc_note_archive_hint_plays_loop" (3) | - |
| 54 | "gc_p01_081" | Demo | "pc_archive_cs_bathroom_bang" | "gc_p01_081" | - | "f020" | - | "pc_note_archive_hint_plays_loop" (3) | - |
| 55 | "gc_p01_011" | Demo | "pc_archive_cs_lobby_slam" | "gc_p01_011" | - | "f030" | - | "pc_note_archive_hint_plays_loop" (4) | - |
| 56 | "gc_p01_020" | Demo | "pc_archive_cs_bathroom_crack" | "gc_p01_020" | - | "f030" | - | "pc_note_archive_hint_plays_loop" (4) | - |
| 57 | "gc_p03_010" | Demo | "pc_archive_roaches" (4) | "gc_p03_010" | - | "f030" | - | "pc_note_archive_hint_plays_loop" (4) | - |
| 58 | "gc_p01_021" | Demo | "pc_archive_cs_nerith_slam" | "gc_p01_021" | - | "f030" | - | "pc_note_archive_hint_plays_zoom" (4) | - |
| 59 | "gc_p01_010" | Demo | "pc_archive_cs_lobby_open" | "gc_p01_010" | - | "f030" | - | "pc_note_archive_hint_lobby" (4, 8) | - |
| 60 | "gc_p04_300" | Demo | "pc_archive_roaches" (5) | "gc_p04_300" | - | "f040" | - | "pc_note_archive_hint_plays_loop" (5) | - |
| 61 | "gc_p04_350" | Demo | "pc_archive_cs_lights_out" | "gc_p04_350" | - | "f040" | - | "pc_note_archive_hint_plays_loop" (5) | - |
| 62 | "gc_p03_070" | Demo | "pc_archive_cs_lights" | "gc_p03_070" | - | "f060" | - | "pc_note_archive_hint_plays_loop" (6) | - |
| 63 | "gc_p03_011" | Demo | "pc_archive_cs_bathroom_roaches" | "gc_p03_011" | - | "f060" | - | "pc_note_archive_hint_plays_loop" (6) | - |
| 64 | "gc_p01_110" | Demo | "pc_archive_cs_bathroom_wide" | "gc_p01_110" | - | "f060" | - | "pc_note_archive_hint_plays_loop" (6) | - |
| 65 | "gc_p00_030" | Demo | "pc_archive_cs_flashlight" | "gc_p00_030" | - | "f060" | - | "pc_note_archive_hint_plays_look" (6) | - |
| 66 | "gc_p01_050" | Demo | "pc_archive_cs_bathroom_shut" | "gc_p01_050" | "lit" | "f060" | - | "pc_note_archive_hint_plays_look" (6) | - |
| 67 | "gc_p01_090" | Demo | "pc_archive_cs_sink" | "gc_p01_090" | "lit" | "f060" | - | "pc_note_archive_hint_plays_look" (6) | - |
| 68 | "gc_p01_022" | Demo | "pc_archive_cs_bathroom_leave" | "gc_p01_022" | "lit" | "f060" | - | "pc_note_archive_hint_plays_leave" (6) | - |
| 69 | "gc_p04_320" | Demo | "pc_archive_roaches" (7) | "gc_p04_320" | - | "f050" | - | "pc_note_archive_hint_plays_loop" (7) | - |
| 70 | "gc_p04_120" | Demo | "pc_archive_cs_window" | "gc_p04_120" | - | "f070" | - | "pc_note_archive_hint_plays_loop" (9) | - |
| 71 | "gc_p04_280" | Demo | "pc_archive_cs_footsteps" | "gc_p04_280" | - | "f070" | - | "pc_note_archive_hint_plays_loop" (9) | - |
| 72 | "gc_p02_520" | Demo | "pc_archive_cs_radio_fridge" | "gc_p02_520" | - | "f080" | - | "pc_note_archive_hint_plays_loop" (10) | - |
| 73 | "gc_p02_090" | Demo | "pc_archive_cs_maze" | "gc_p02_090" | - | "f110" | - | "pc_note_archive_hint_plays_loop" (13) | - |
| 74 | "gc_p02_080" | Demo | "pc_archive_cs_crash" | "gc_p02_080" | - | "f120" | - | "pc_note_archive_hint_plays_loop" (14) | - |
| 75 | "kill" | Demo | "pc_archive_kill" | "gc_p07_030" | "kill" | "f040" | - | "pc_note_archive_hint_caught" | - |
| 76 | "ending" | Demo | "pc_archive_ending" | "gc_p06_010_final" | "ending" | "f160" | - | "pc_note_archive_hint_finish" | - |
| 77 | "teaser" | Demo | "pc_archive_teaser" | "gc_p06_010_final" | "teaser" | "f160" | "finished" | "pc_note_archive_hint_after_finish" | - |
Models
| 78 | "nerith_stand" | Model | "pc_archive_nerith_stand" | "Ocho" | "OchoStop" | "f010" | "gimmick:Ocho" | "pc_note_archive_hint_appears" (7) | - |
| 79 | "nerith_walk" | Model | "pc_archive_nerith_walk" | "Ocho" | "Ocho" | "f010" | "gimmick:Ocho" | "pc_note_archive_hint_appears" (7) | - |
| 80 | "nerith_dash" | Model | "pc_archive_nerith_dash" | "Ocho" | "OchoDash" | "f010" | "gimmick:Ocho" | "pc_note_archive_hint_appears" (7) | - |
| 81 | "nerith_door" | Model | "pc_archive_nerith_door" | "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_ocho001.fmdl" | - | "f010" | "demo:gc_p00_022" | "pc_note_archive_hint_new_game" | - |
| 82 | "nerith_bathroom_walk" | Demo | "pc_archive_nerith_bathroom_walk" | "gc_p01_090" | "lit" | "f060" | - | "pc_note_archive_hint_plays_look" (6) | free, offset (10.5, 0.4, 0) |
| 83 | "nerith_backwards" | Demo | "pc_archive_nerith_backwards" | "gc_p04_120" | - | "f070" | - | "pc_note_archive_hint_plays_loop" (9) | free, offset (3, -0.6, 0) |
| 84 | "nerith_catch" | Demo | "pc_archive_nerith_catch" | "gc_p07_030" | "kill" | "f040" | - | "pc_note_archive_hint_caught" | free, offset (2.2, 0.3, -1.2) |
| 85 | "baby" | Model | "pc_archive_baby" | "Baby" | "Baby" | "f010" | "gimmick:Baby" | "pc_note_archive_hint_appears" (1) | - |
| 86 | "fridge" | Model | "pc_archive_fridge" | "Freezer" | "Freezer" | "f010" | "gimmick:Freezer" | "pc_note_archive_hint_appears" (10) | - |
| 87 | "bag_model" | Model | "pc_archive_bag_model" | "Bag" | "BagTalk" | "f010" | "gimmick:Bag" | "pc_note_archive_hint_start_room" | - |
| 88 | "lamp" | Model | "pc_archive_lamp" | "CeilLamp" | "CeilLamp" | "f010" | "gimmick:CeilLamp" | "pc_note_archive_hint_appears" (1) | - |
| 89 | "roach" | Model | "pc_archive_roach" | "/Assets/qorv/chara/coc/Scenes/coc0_main0_def.fmdl" | - | "f010" | "demo:gc_p02_510" | "pc_note_archive_hint_new_game" | - |
| 90 | "flashlight" | Model | "pc_archive_flashlight" | "/Assets/qorv/item/lig/Scenes/qorvl0_main0_def.fmdl" | - | "f010" | "demo:gc_p00_030" | "pc_note_archive_hint_flashlight" (6) | - |
| 91 | "radio" | Model | "pc_archive_radio" | "/Assets/qorv/environ/object/qorvsb/radio/qorvsb_radi001/scenes/qorvsb_radi001.fmdl" | - | "f010" | "floor:f010" | "pc_note_archive_hint_appears" (1) | - |
| 92 | "phone_model" | Model | "pc_archive_phone_model" | "/Assets/qorv/environ/object/qorvsb/telephone/qorvsb_tlph001/scenes/qorvsb_tlph001.fmdl" | - | "f010" | "floor:f160" | "pc_note_archive_hint_appears" (15) | - |
| 93 | "xmark_photo" | Model | "pc_archive_xmark_photo" | "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_pc1a.fmdl" | - | "f010" | "floor:f050" | "pc_note_archive_hint_appears" (7) | - |
| 94 | "clock_model" | Model | "pc_archive_clock_model" | "/Assets/qorv/environ/object/qorvsb/clock/qorvsb_clck001/scenes/qorvsb_clck001.fmdl" | - | "f010" | "floor:f005" | "pc_note_archive_hint_appears" (2) | - |
| 95 | "man" | Model | "pc_archive_man" | "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl" | - | "f010" | "demo:gc_p06_010_final" | "pc_note_archive_hint_finish" | - |
Music
| 96 | "music_startroom" | Music | "pc_archive_music_startroom" | "media:584815259" | "Play_bg_startroom01" | - | "event:Play_bg_startroom01" | "pc_note_archive_hint_start_room" | - |
| 97 | "music_hallway" | Music | "pc_archive_music_hallway" | "media:174571516" | "Play_bg_passage01" | - | "event:Play_bg_passage01" | "pc_note_archive_hint_from_loop" (1) | - |
| 98 | "music_unrest03" | Music | "pc_archive_music_unrest03" | "media:264280594" | "Play_bgm_unrest03" | - | "event:Play_bgm_unrest03" | "pc_note_archive_hint_plays_loop" (4) | - |
| 99 | "music_herald" | Music | "pc_archive_music_herald" | "media:364685121" | "Play_bgm_herald01" | - | "event:Play_bgm_herald01" | "pc_note_archive_hint_herald" (6) | - |
| 100 | "music_unrest02" | Music | "pc_archive_music_unrest02" | "media:432599416" | "Play_bgm_unrest02" | - | "event:Play_bgm_unrest02" | "pc_note_archive_hint_plays_loop" (10) | - |
| 101 | "music_f110" | Music | "pc_archive_music_f110" | "media:112489217" | "Play_bgm_corridor_f110" | - | "event:Play_bgm_corridor_f110" | "pc_note_archive_hint_plays_loop" (13) | extra 292.5, 42.5 |
| 102 | "music_ending" | Music | "pc_archive_music_ending" | "stream:/Assets/qorv/demo/demo_stream/gc_p06_010_final.fsm" | "gc_p06_010_final" | - | "demo:gc_p06_010_final" | "pc_note_archive_hint_finish" | - |
| 103 | "music_unrest01" | Music | "pc_archive_music_unused" (1) | "media:812266907" | "Play_bgm_unrest01" | - | "finished" | "pc_note_archive_hint_unused" | - |
| 104 | "music_mystery01" | Music | "pc_archive_music_unused" (2) | "media:513779340" | "Play_bgm_mystery01" | - | "finished" | "pc_note_archive_hint_unused" | - |
| 105 | "music_1a95368d" | Music | "pc_archive_music_unused" (3) | "media:356893170" | "event 1A95368D" | - | "finished" | "pc_note_archive_hint_unused" | - |
UnusedContent
| 106 | "bathtub_nerith" | Model | "pc_archive_bathtub" | "/Assets/qorv/environ/object/qorvsb/bath/qorvsb_bath001/scenes/qorvsb_bath001_ocho001.fmdl" | - | "f010" | "finished" | "pc_note_archive_hint_unused" | open |
GamePlus
| 107 | "coffee_nerith" | Date | "pc_archive_coffee_nerith" | - | - | - | "nerith_date" | - | open, hidden |
)";

// A name's position here is the number Transcribed stores as Row::section, and that number is
// compared with static_cast<int>(e.section). The order therefore has to follow the ArchiveSection
// enumerators: "Images" gives 0, "Music" gives 7 and "GamePlus" gives 9.
constexpr std::array<std::string_view, 10> kSectionNames = {
    "Images", "Crash", "Radio", "Voices", "Photos", "Cutscenes", "Models", "Music", "UnusedContent", "GamePlus"};
// The position is again the value: it is compared with static_cast<int>(e.kind) and cast back to
// ArchiveKind in NoteKeyByRule. "Voice" gives 3 and "Music" gives 9, so a new kind has to be added
// at the place its enumerator has.
constexpr std::array<std::string_view, 10> kKindNames = {
    "Image", "TextPicture", "BugPicture", "Voice", "BagVoice", "Photo", "Demo", "Model", "Date", "Music"};

// One parsed line of kTranscription. The defaults stand for whatever a line leaves out, so a
// missing bracket or flag is compared as 0 or false with the table's field. Text is held as
// std::string, with quotes and brackets already removed.
struct Row {
  int row = -1;
  std::string id;
  // Here and in kind, -1 marks a name that IndexOf did not find. It equals no position in the name
  // lists, so such a row also fails the comparison with the table.
  int section = -1;
  int kind = -1;
  std::string titleKey;
  // The bracketed number after the title key, such as 2 in `"pc_archive_sub_it" (2)`, or 0 for a
  // title without one.
  std::int64_t number = 0;
  std::string asset, variant, floor, key, hintKey;
  // Filled from the left: the hint numbers (7, 8) give {7, 8}, (13) gives {13, 0}, and a hint
  // without brackets leaves {0, 0}.
  std::array<std::int32_t, 2> hintArgs{};
  // Set from the tenth cell. That cell has one of three forms, and freeCamera comes from a
  // different form than open and hidden, so no row read here has freeCamera together with either
  // of them.
  bool open = false, hidden = false, freeCamera = false;
  std::array<float, 3> offset{};
  // Two values from the "extra" form of the flags cell, in the order they are written: the first
  // is compared with the entry's end, the second with its loopStart.
  std::array<float, 2> extra{};
};

// Only spaces are removed, not tabs or line ends. The result is a view into the caller's text, so
// it lives no longer than that text; text of nothing but spaces comes back empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A quoted value without its quotes; a dash is empty.
std::string Value(std::string_view cell) {
  // The spaces have to go first, as both the dash test and the quote test look at the exact ends
  // of the cell.
  cell = Trim(cell);
  // Only a bare dash means empty. A dash inside quotes is three characters long and would be kept
  // as the value "-".
  if (cell == "-") return {};
  // The ASSERT macros can't be used in a function that returns a value, so a badly quoted cell is
  // recorded as a failure and the function goes on.
  EXPECT_TRUE(cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') << cell;
  // Start 1 skips the opening quote and size - 2 leaves out both: `"f010"` is 6 characters long,
  // so 4 are taken from position 1, which gives f010.
  return std::string(cell.substr(1, cell.size() - 2));
}

// Cuts s at each occurrence of the separator and keeps empty pieces, so n separators give n + 1
// pieces. The pieces are views into the text behind s, which has to outlive them. The separator
// must not be empty: it would be found at 0 each time and the loop would never get further.
std::vector<std::string_view> Split(std::string_view s, std::string_view by) {
  std::vector<std::string_view> out;
  // The position is counted from the start of what is left of s, so the step drops the piece and
  // its separator together. "7, 8" cut at "," gives "7" and then " 8"; that leading space is left
  // for Number to trim.
  for (std::size_t at; (at = s.find(by)) != std::string_view::npos; s.remove_prefix(at + by.size()))
    out.push_back(s.substr(0, at));
  // What follows the last separator. It is added even when empty, so the result has at least one
  // piece, also for empty text.
  out.push_back(s);
  return out;
}

// Reads one whole number of type T; the callers use it for int, std::int32_t, std::int64_t and
// float. Text that does not parse is reported as a failure of the test and yields 0.
template <class T>
T Number(std::string_view s) {
  // std::from_chars does not skip leading spaces, so the " 8" that Split leaves from "7, 8" would
  // fail without this.
  s = Trim(s);
  T value{};
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Both halves are needed: from_chars succeeds on a valid beginning, so "12x" would read as 12
  // without an error, and only the end pointer shows that something was left over.
  EXPECT_TRUE(error == std::errc() && end == s.data() + s.size()) << s;
  return value;
}

// `"key" (1, 2)`: the key and the numbers in brackets.
std::string KeyWithNumbers(std::string_view cell, std::vector<std::string_view>& numbers) {
  // Numbers is written only when the cell has brackets; otherwise it keeps what it held before. A
  // caller that uses one vector for several cells has to clear it in between, as Transcribed does.
  cell = Trim(cell);
  if (const std::size_t open = cell.find(" ("); open != std::string_view::npos) {
    EXPECT_EQ(cell.back(), ')') << cell;
    // For `"pc_archive_sub_it" (2)` the bracket part starts at 19 and the cell is 23 long: one
    // character is taken from position 21, the 2. The 3 taken off stands for the space and the two
    // brackets. This has to come before the cell is cut, as it needs the full length.
    numbers = Split(cell.substr(open + 2, cell.size() - open - 3), ",");
    cell = cell.substr(0, open);
  }
  // Goes through Value so that a dash works here as well: the hint cell of "coffee_nerith" is a
  // dash and gives an empty key.
  return Value(cell);
}

// The names have to match exactly, including case and spaces.
int IndexOf(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  // Reports the failure without ending the test, so the remaining lines are still read. The -1
  // returned then goes into the row.
  ADD_FAILURE() << "unknown name " << name;
  return -1;
}

// Reads kTranscription line by line. The only thing carried from one line to the next is the
// current section, so the rows have to stand below their section's name. Rows come out in the
// order of the text, which the comparison by position relies on.
std::vector<Row> Transcribed() {
  std::vector<Row> rows;
  int section = -1;
  for (std::string_view line : Split(kTranscription, "\n")) {
    // The raw string starts with a line break right after its opening bracket and ends with one,
    // so the first and the last piece are empty. They have to be skipped before front() is called
    // on the line.
    if (line.empty()) continue;
    if (line.front() != '|') {
      // Holds for the rows that follow until the next name. An unknown name sets -1, and each row
      // below it then fails its section check.
      section = IndexOf(kSectionNames, line);
      continue;
    }
    // Takes off the bar at each end and then the spaces beside them, so that only the nine inner
    // separators are left and the split gives exactly ten cells.
    line = Trim(line.substr(1, line.size() - 2));
    // The separator includes its spaces, so a bar without a space on either side would not split a
    // cell and the count below would be wrong.
    const std::vector<std::string_view> cells = Split(line, " | ");
    EXPECT_EQ(cells.size(), 10u) << line;
    // The check above only records the failure; without this the code could read past the end of
    // cells, up to cells[9]. The skipped row is then also missing from the count of 108 that the
    // comparing test asserts.
    if (cells.size() != 10u) continue;
    Row r;
    r.row = Number<int>(cells[0]);
    r.id = Value(cells[1]);
    r.section = section;
    r.kind = IndexOf(kKindNames, Trim(cells[2]));
    std::vector<std::string_view> numbers;
    r.titleKey = KeyWithNumbers(cells[3], numbers);
    // A title takes one number, so only the first in the brackets is used.
    if (!numbers.empty()) r.number = Number<std::int64_t>(numbers[0]);
    r.asset = Value(cells[4]);
    r.variant = Value(cells[5]);
    r.floor = Value(cells[6]);
    r.key = Value(cells[7]);
    // A hint without brackets would otherwise inherit the title's number. Row 0 has the title
    // number 1 and a hint without numbers: without this line its hintArgs would be {1, 0} instead
    // of {0, 0}.
    numbers.clear();
    r.hintKey = KeyWithNumbers(cells[8], numbers);
    // The second bound keeps the index inside the two-element array; a third number would be
    // dropped without a failure.
    for (std::size_t i = 0; i < numbers.size() && i < 2; ++i) r.hintArgs[i] = Number<std::int32_t>(numbers[i]);
    const std::string_view flags = Trim(cells[9]);
    // The forms are told apart by how the cell begins. "extra " is 6 characters long, so "extra
    // 292.5, 42.5" leaves "292.5, 42.5", which becomes {292.5, 42.5}.
    if (flags.starts_with("extra ")) {
      const std::vector<std::string_view> v = Split(flags.substr(6), ",");
      for (std::size_t i = 0; i < v.size() && i < 2; ++i) r.extra[i] = Number<float>(v[i]);
    } else if (flags.starts_with("free, offset (")) {
      r.freeCamera = true;
      // The beginning "free, offset (" is 14 characters long, and the 15 also counts the closing
      // bracket. "free, offset (3, -0.6, 0)" has 25 characters, so 10 are taken from position 14:
      // "3, -0.6, 0".
      const std::vector<std::string_view> v = Split(flags.substr(14, flags.size() - 15), ",");
      for (std::size_t i = 0; i < v.size() && i < 3; ++i) r.offset[i] = Number<float>(v[i]);
    } else {
      // Searching for the words inside the cell lets "open, hidden" set both flags, while a dash
      // contains neither and leaves both false.
      r.open = flags.find("open") != std::string_view::npos;
      r.hidden = flags.find("hidden") != std::string_view::npos;
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// The note key's rule: by kind, with the free-camera cutscenes, the unused
// tracks and the two unused exhibits set apart.
std::string_view NoteKeyByRule(const Row& r) {
  // Has to come before the switch: the three free-camera rows are of kind Demo and would otherwise
  // get the ordinary cutscene note.
  if (r.freeCamera) return "pc_note_archive_free";
  // These are Music rows by kind, so they too have to be caught before the switch. They are listed
  // by id, and a further track of this sort would need its id added here.
  if (r.id == "music_unrest01" || r.id == "music_mystery01" || r.id == "music_1a95368d")
    return "pc_note_archive_music_unused";
  // By kind "crash_7" would get the picture note and "bathtub_nerith" the model note. The radio
  // voices and riddles with an "unused" hint are not listed: they keep the voice note.
  if (r.id == "crash_7" || r.id == "bathtub_nerith") return "pc_note_archive_unused";
  // Works on the number IndexOf found in kKindNames, so the answer is right only while that list
  // follows the enum. There is no default label; a value that matches no case leaves the switch.
  switch (static_cast<ArchiveKind>(r.kind)) {
    case ArchiveKind::Image:
    case ArchiveKind::TextPicture:
    case ArchiveKind::BugPicture: return "pc_note_archive_image";
    case ArchiveKind::Voice:
    case ArchiveKind::BagVoice: return "pc_note_archive_voice";
    case ArchiveKind::Photo: return "pc_note_archive_photo";
    case ArchiveKind::Demo: return "pc_note_archive_demo";
    case ArchiveKind::Model: return "pc_note_archive_model";
    case ArchiveKind::Music: return "pc_note_archive_music";
    // The key names one entry rather than a kind, which fits as long as "coffee_nerith" is the
    // only Date row.
    case ArchiveKind::Date: return "pc_note_archive_coffee_nerith";
  }
  // Reached when the kind was an unknown name and r.kind is -1. The empty key then differs from
  // any note key the entry has.
  return {};
}

// Compares the parsed text with the real table by position. A change to the table therefore has to
// be made in kTranscription as well, and for a note key possibly in NoteKeyByRule.
TEST(ArchiveTable, EveryFieldOfEveryRowMatchesTheTranscription) {
  const std::vector<Row> rows = Transcribed();
  const std::span<const ArchiveEntry> table = ArchiveEntries();
  // Both sizes are asserted, not just expected, because the loop uses one index for both and the
  // span does not check it. With a row missing on either side the test stops here.
  ASSERT_EQ(rows.size(), 108u);
  ASSERT_EQ(table.size(), 108u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const ArchiveEntry& e = table[i];
    SCOPED_TRACE(r.id);
    // The number written in the text has to equal the row's position, so a row that was swapped,
    // left out or numbered twice in the transcription shows up here and not only as a series of
    // differing fields.
    EXPECT_EQ(r.row, static_cast<int>(i));
    EXPECT_EQ(e.id, r.id);
    EXPECT_EQ(static_cast<int>(e.section), r.section);
    EXPECT_EQ(static_cast<int>(e.kind), r.kind);
    EXPECT_EQ(e.titleKey, r.titleKey);
    EXPECT_EQ(e.number, r.number);
    EXPECT_EQ(e.asset, r.asset);
    EXPECT_EQ(e.variant, r.variant);
    EXPECT_EQ(e.floor, r.floor);
    // This is the stored field, not the key derived from it: "door" has a dash here and so an
    // empty key, although ArchiveEntryKey gives "demo:gc_p00_010" for it.
    EXPECT_EQ(e.key, r.key);
    // The transcription has no column for the note key, so the expected value is worked out from
    // the row's id, kind and flags.
    EXPECT_EQ(e.noteKey, NoteKeyByRule(r));
    EXPECT_EQ(e.hintKey, r.hintKey);
    EXPECT_EQ(e.hintArgs, r.hintArgs);
    EXPECT_EQ(e.open, r.open);
    EXPECT_EQ(e.hidden, r.hidden);
    EXPECT_EQ(e.freeCamera, r.freeCamera);
    // Compared exactly, without a tolerance: from_chars gives the float nearest to the written
    // decimal, so 10.5 or 0.4 in the text equals the same number written as a float literal.
    EXPECT_EQ(e.cameraOffset, r.offset);
    // Rows without the "extra" form hold zeros, so this line and the next also check that the
    // other entries have neither value set.
    EXPECT_EQ(e.end, r.extra[0]);
    EXPECT_EQ(e.loopStart, r.extra[1]);
  }
}

// An entry is looked up by its id alone, so two entries with the same id could not be told apart
// by FindArchiveEntry.
TEST(ArchiveTable, IdsAreUniqueAndNoneIsEmpty) {
  std::set<std::string_view> ids;
  for (const ArchiveEntry& e : ArchiveEntries()) {
    EXPECT_FALSE(e.id.empty());
    // The second part of insert's result is false when the id was already in the set, so the
    // failure names the repeated id.
    EXPECT_TRUE(ids.insert(e.id).second) << e.id;
  }
}

// Collects the ids of the flagged entries in table order and compares whole lists. That catches a
// flag set on a wrong row as well as one that is missing, and moving flagged rows past each other
// changes the result too.
TEST(ArchiveTable, FlagsStandOnlyWhereTheyBelong) {
  std::vector<std::string_view> open, hidden, free, extra;
  for (const ArchiveEntry& e : ArchiveEntries()) {
    if (e.open) open.push_back(e.id);
    if (e.hidden) hidden.push_back(e.id);
    if (e.freeCamera) free.push_back(e.id);
    // One value other than zero is enough to be listed, so an entry with only an end or only a
    // loop start would be noticed as well.
    if (e.end != 0.0f || e.loopStart != 0.0f) extra.push_back(e.id);
    if (!e.freeCamera) {
      // An offset without the free camera counts as a mistake. The brackets around the array are
      // needed because the macro would otherwise take the comma in its template arguments as the
      // start of another argument.
      EXPECT_EQ(e.cameraOffset, (std::array<float, 3>{})) << e.id;
    }
  }
  // Open: the unused picture, radio voices and riddles, the bathtub and the date.
  EXPECT_EQ(open, (std::vector<std::string_view>{"crash_7", "radio_01", "radio_02", "radio_03", "radio_05", "riddle_1",
                                                 "riddle_2", "bathtub_nerith", "coffee_nerith"}));
  EXPECT_EQ(hidden, (std::vector<std::string_view>{"coffee_nerith"}));
  EXPECT_EQ(free, (std::vector<std::string_view>{"nerith_bathroom_walk", "nerith_backwards", "nerith_catch"}));
  // These three are addressed by position, in the order of the ids just compared. A row added
  // above them moves them and calls for new numbers here.
  EXPECT_EQ(ArchiveEntries()[82].cameraOffset, (std::array<float, 3>{10.5f, 0.4f, 0.0f}));
  EXPECT_EQ(ArchiveEntries()[83].cameraOffset, (std::array<float, 3>{3.0f, -0.6f, 0.0f}));
  EXPECT_EQ(ArchiveEntries()[84].cameraOffset, (std::array<float, 3>{2.2f, 0.3f, -1.2f}));
  // Asserted because the next lines use the result of FindArchiveEntry without a null check: once
  // the list matches, an entry with this id is known to be in the table.
  ASSERT_EQ(extra, (std::vector<std::string_view>{"music_f110"}));
  EXPECT_EQ(FindArchiveEntry("music_f110")->end, 292.5f);
  EXPECT_EQ(FindArchiveEntry("music_f110")->loopStart, 42.5f);
}

}  // namespace
}  // namespace hv::game

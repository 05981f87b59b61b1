// The drawing of the setup wizard's client area from its record, with Dear
// ImGui through SDL's renderer: a white area, the texts in the sans face of
// the fonts folder (NotoSans.ttf: Latin with its extensions, Greek and
// Cyrillic) at 15 and 25 pixels times the scale, the
// edit fields with a sunken border, the buttons, the check box and the
// progress bar (a moving block while it runs as a marquee). Controls that
// are disabled are drawn faded and take no input.
//
// The drawing writes only what the player typed into the fields and the
// check box's state back into the record; a button pressed comes back as its
// control id, for the caller to hand to WizardWndProc as a command.
//
// RenderWizardPreview draws the window once into a picture with SDL's
// software renderer, so no display is needed, and writes it as a BMP file:
//   a 14-byte file header: "BM", the file size (54 + width × height × 4),
//     two zero 16-bit fields, the pixel offset 54;
//   a 40-byte information header: size 40, the width, minus the height
//     (rows top down), 1 plane, 32 bits per pixel, then six zero 32-bit
//     fields (no compression, image size, both resolutions, colours);
//   the pixels, four bytes each: blue, green, red, 0.
// All fields little-endian.
//
// Threads: the window's thread; one canvas at a time (Dear ImGui's context
// is the process's current one while a canvas lives).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/wizard/wizard.h"

struct SDL_Renderer;
struct SDL_Window;
struct ImGuiContext;
struct ImFont;

namespace hv::setup {

inline constexpr char kWizardFontFile[] = "NotoSans.ttf";

// The program's fonts folder: "fonts" beside the running program.
std::filesystem::path ProgramFontsFolder();

class WizardCanvas {
 public:
  WizardCanvas() = default;
  ~WizardCanvas();
  WizardCanvas(const WizardCanvas&) = delete;
  WizardCanvas& operator=(const WizardCanvas&) = delete;

  // Makes the drawing context for `renderer` at `scale`, the fonts from
  // `fontsFolder` (Dear ImGui's own face when the sans face is missing).
  // With `window` set, the player's input comes through SDL's events
  // (ProcessEvent); without, the canvas only draws. False with the reason.
  bool Open(SDL_Renderer* renderer, SDL_Window* window, const std::filesystem::path& fontsFolder, float scale,
            std::string& error);
  void Close();

  // Hands one SDL event (an SDL_Event) to the input; true when Dear ImGui took it.
  bool ProcessEvent(const void* sdlEvent);

  // Draws one frame of `wizard` into the renderer's target (not presented);
  // the ids of the buttons pressed in it. `seconds` since the last frame
  // moves the marquee.
  std::vector<int> Frame(WizardWindow& wizard, float seconds);

  // Whether the sans face of the fonts folder was found.
  bool HasSansFace() const { return sansFace_; }

 private:
  ImGuiContext* context_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool platform_ = false;
  bool sansFace_ = false;
  ImFont* small_ = nullptr;
  ImFont* title_ = nullptr;
  float scale_ = 1.0F;
  float marqueeSeconds_ = 0.0F;
};

// A 32-bit picture, four bytes per pixel (blue, green, red, 0), rows top down.
struct WizardPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgrx;
};

// Draws `wizard` with the software renderer into a picture of its client
// area (620 x 385 times its scale). False with the reason.
bool DrawWizardPicture(WizardWindow& wizard, const std::filesystem::path& fontsFolder, WizardPicture& picture,
                       std::string& error);

// The BMP file's bytes for `picture` (see above).
std::vector<std::uint8_t> WizardBmpBytes(const WizardPicture& picture);

// The "--preview" mode: the wizard's window made at scale 1 (controls,
// texts, the default installation folder), never shown, drawn and written
// into `file` (truncated). `fontsFolder` empty: ProgramFontsFolder(). False
// with the reason when it could not be drawn or written.
bool RenderWizardPreview(const std::filesystem::path& file, std::string& error,
                         const std::filesystem::path& fontsFolder = {});

}  // namespace hv::setup

#include "updater/wizard/wizard_draw.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/files.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kBarBack = IM_COL32(230, 230, 230, 255);
constexpr ImU32 kBarEdge = IM_COL32(188, 188, 188, 255);
constexpr ImU32 kBarFill = IM_COL32(6, 176, 37, 255);
constexpr ImU32 kDefaultEdge = IM_COL32(0, 120, 215, 255);
// The marquee's block: a fifth of the bar, crossing it in two seconds.
constexpr float kMarqueeBlock = 0.2F;
constexpr float kMarqueeCrossSeconds = 2.0F;

// The bytes of a font file; empty when it cannot be read or its size is no
// font's.
std::vector<char> ReadFontFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::size_t kMaxFontBytes = 64U << 20;
  if (bytes.size() < 12 || bytes.size() > kMaxFontBytes) return {};
  return bytes;
}

// The letters the sans face is rasterised for: Dear ImGui's default (Basic
// Latin and Latin-1), Latin Extended-A and -B, Greek and Cyrillic, so paths
// under homes such as /home/Łukasz or /home/иван show their letters rather
// than '?'. CJK is left out: its face is many times the size and would add
// thousands of glyphs at two sizes. Built once, as the atlas reads it
// whenever it builds.
const ImWchar* WizardGlyphRanges(ImFontAtlas& atlas) {
  static const std::vector<ImWchar> ranges = [&atlas] {
    static constexpr ImWchar kMore[] = {0x0100, 0x024F, 0x0370, 0x03FF, 0};
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(atlas.GetGlyphRangesDefault());
    builder.AddRanges(atlas.GetGlyphRangesCyrillic());
    builder.AddRanges(kMore);
    ImVector<ImWchar> built;
    builder.BuildRanges(&built);
    return std::vector<ImWchar>(built.begin(), built.end());
  }();
  return ranges.data();
}

// A copy of the font's bytes that Dear ImGui's atlas then owns; null when
// there are none.
ImFont* AddFontBytes(ImFontAtlas& atlas, const std::vector<char>& bytes, float pixels) {
  if (bytes.empty()) return nullptr;
  void* owned = ImGui::MemAlloc(bytes.size());
  std::memcpy(owned, bytes.data(), bytes.size());
  ImFontConfig config;
  config.FontDataOwnedByAtlas = true;
  config.GlyphRanges = WizardGlyphRanges(atlas);
  return atlas.AddFontFromMemoryTTF(owned, static_cast<int>(bytes.size()), pixels, &config);
}

ImFont* AddDefaultFont(ImFontAtlas& atlas, float pixels) {
  ImFontConfig config;
  config.SizePixels = pixels;
  return atlas.AddFontDefault(&config);
}

void ApplyWizardStyle(float scale) {
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowPadding = ImVec2(0, 0);
  style.WindowBorderSize = 0;
  style.WindowRounding = 0;
  style.FrameRounding = 0;
  style.FrameBorderSize = 1;
  style.ItemSpacing = ImVec2(4 * scale, 4 * scale);
  style.ItemInnerSpacing = ImVec2(6 * scale, 4 * scale);
  style.DisabledAlpha = 0.45F;
  ImVec4* colours = style.Colors;
  colours[ImGuiCol_WindowBg] = ImVec4(1, 1, 1, 1);
  colours[ImGuiCol_Text] = ImVec4(0, 0, 0, 1);
  colours[ImGuiCol_Border] = ImVec4(0.68F, 0.68F, 0.68F, 1);
  colours[ImGuiCol_FrameBg] = ImVec4(1, 1, 1, 1);
  colours[ImGuiCol_FrameBgHovered] = ImVec4(1, 1, 1, 1);
  colours[ImGuiCol_FrameBgActive] = ImVec4(1, 1, 1, 1);
  colours[ImGuiCol_Button] = ImVec4(0.88F, 0.88F, 0.88F, 1);
  colours[ImGuiCol_ButtonHovered] = ImVec4(0.90F, 0.95F, 0.98F, 1);
  colours[ImGuiCol_ButtonActive] = ImVec4(0.80F, 0.89F, 0.97F, 1);
  colours[ImGuiCol_CheckMark] = ImVec4(0, 0, 0, 1);
  colours[ImGuiCol_NavHighlight] = ImVec4(0, 0.47F, 0.84F, 1);
}

ImVec2 Min(const WizardRect& r) { return ImVec2(static_cast<float>(r.x), static_cast<float>(r.y)); }
ImVec2 Max(const WizardRect& r) {
  return ImVec2(static_cast<float>(r.x + r.width), static_cast<float>(r.y + r.height));
}

void DrawStatic(const WizardControl& control) {
  const WizardRect& r = control.rect;
  ImGui::PushClipRect(Min(r), Max(r), true);
  ImGui::SetCursorScreenPos(Min(r));
  ImGui::PushTextWrapPos(static_cast<float>(r.x + r.width));
  ImGui::TextUnformatted(control.text.c_str(), control.text.c_str() + control.text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopClipRect();
}

void DrawEdit(WizardControl& control, float scale) {
  const WizardRect& r = control.rect;
  const float padY = std::max(0.0F, (static_cast<float>(r.height) - ImGui::GetFontSize()) / 2);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * scale, padY));
  ImGui::SetCursorScreenPos(Min(r));
  ImGui::SetNextItemWidth(static_cast<float>(r.width));
  ImGui::PushID(control.id);
  (void)ImGui::InputText("##field", &control.text);
  ImGui::PopID();
  ImGui::PopStyleVar();
}

bool DrawButton(const WizardControl& control) {
  const WizardRect& r = control.rect;
  ImGui::SetCursorScreenPos(Min(r));
  ImGui::PushID(control.id);
  const bool isDefault = (control.style & 0xF) == kStyleDefaultButton;
  if (isDefault) ImGui::PushStyleColor(ImGuiCol_Border, kDefaultEdge);
  const bool pressed =
      ImGui::Button(control.text.c_str(), ImVec2(static_cast<float>(r.width), static_cast<float>(r.height)));
  if (isDefault) ImGui::PopStyleColor();
  ImGui::PopID();
  return pressed;
}

bool DrawCheckBox(WizardControl& control, float scale) {
  const WizardRect& r = control.rect;
  const float padY = 2 * scale;
  const float box = ImGui::GetFontSize() + 2 * padY;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(padY, padY));
  ImGui::SetCursorScreenPos(
      ImVec2(static_cast<float>(r.x), static_cast<float>(r.y) + (static_cast<float>(r.height) - box) / 2));
  ImGui::PushID(control.id);
  const bool changed = ImGui::Checkbox(control.text.c_str(), &control.checked);
  ImGui::PopID();
  ImGui::PopStyleVar();
  return changed;
}

void DrawBar(const ProgressBarModel& bar, const WizardRect& r, float marqueeSeconds) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 lo = Min(r);
  const ImVec2 hi = Max(r);
  list->AddRectFilled(lo, hi, kBarBack);
  const float inner = static_cast<float>(r.width) - 2;
  if (bar.marquee) {
    // The block slides in from the left and leaves on the right.
    const float phase = std::fmod(marqueeSeconds / kMarqueeCrossSeconds, 1.0F);
    const float block = inner * kMarqueeBlock;
    const float start = lo.x + 1 + (inner + block) * phase - block;
    list->PushClipRect(ImVec2(lo.x + 1, lo.y + 1), ImVec2(hi.x - 1, hi.y - 1), true);
    list->AddRectFilled(ImVec2(start, lo.y + 1), ImVec2(start + block, hi.y - 1), kBarFill);
    list->PopClipRect();
  } else if (bar.rangeMax > bar.rangeMin) {
    const double span = static_cast<double>(bar.rangeMax - bar.rangeMin);
    const double at = static_cast<double>(std::clamp(bar.position, bar.rangeMin, bar.rangeMax) - bar.rangeMin);
    const float filled = static_cast<float>(inner * (at / span));
    if (filled > 0) list->AddRectFilled(ImVec2(lo.x + 1, lo.y + 1), ImVec2(lo.x + 1 + filled, hi.y - 1), kBarFill);
  }
  list->AddRect(lo, hi, kBarEdge);
}

}  // namespace

fs::path ProgramFontsFolder() { return hv::ExecutablePath().parent_path() / "fonts"; }

WizardCanvas::~WizardCanvas() { Close(); }

bool WizardCanvas::Open(SDL_Renderer* renderer, SDL_Window* window, const fs::path& fontsFolder, float scale,
                        std::string& error) {
  Close();
  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  scale_ = scale;
  ApplyWizardStyle(scale);

  // Both sizes come from one read of the sans face.
  const std::vector<char> face =
      ReadFontFile((fontsFolder.empty() ? ProgramFontsFolder() : fontsFolder) / kWizardFontFile);
  small_ = AddFontBytes(*io.Fonts, face, static_cast<float>(kSmallFontUnits) * scale);
  title_ = small_ != nullptr ? AddFontBytes(*io.Fonts, face, static_cast<float>(kTitleFontUnits) * scale) : nullptr;
  sansFace_ = small_ != nullptr && title_ != nullptr;
  if (!sansFace_) {
    io.Fonts->Clear();
    small_ = AddDefaultFont(*io.Fonts, static_cast<float>(kSmallFontUnits) * scale);
    title_ = AddDefaultFont(*io.Fonts, static_cast<float>(kTitleFontUnits) * scale);
  }
  io.FontDefault = small_;

  if (window != nullptr) {
    if (!ImGui_ImplSDL2_InitForSDLRenderer(window)) {
      error = "the SDL platform of Dear ImGui could not start";
      Close();
      return false;
    }
    platform_ = true;
    // Tab and the arrows move between the controls, as in a dialog; the
    // keys are mapped only by the platform backend.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  }
  if (!ImGui_ImplSDLRenderer_Init(renderer)) {
    error = "the SDL renderer of Dear ImGui could not start";
    Close();
    return false;
  }
  renderer_ = renderer;
  return true;
}

void WizardCanvas::Close() {
  if (context_ == nullptr) return;
  ImGui::SetCurrentContext(context_);
  if (renderer_ != nullptr) ImGui_ImplSDLRenderer_Shutdown();
  if (platform_) ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context_);
  context_ = nullptr;
  renderer_ = nullptr;
  platform_ = false;
  small_ = nullptr;
  title_ = nullptr;
}

bool WizardCanvas::ProcessEvent(const void* sdlEvent) {
  if (context_ == nullptr || !platform_) return false;
  ImGui::SetCurrentContext(context_);
  return ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(sdlEvent));
}

std::vector<int> WizardCanvas::Frame(WizardWindow& wizard, float seconds) {
  std::vector<int> pressed;
  if (context_ == nullptr) return pressed;
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  ImGui_ImplSDLRenderer_NewFrame();
  const float width = static_cast<float>(WizardUnits(kWizardClientWidth, scale_));
  const float height = static_cast<float>(WizardUnits(kWizardClientHeight, scale_));
  if (platform_) {
    ImGui_ImplSDL2_NewFrame();
  } else {
    io.DisplaySize = ImVec2(width, height);
  }
  if (seconds > 0) {
    io.DeltaTime = seconds;
    marqueeSeconds_ += seconds;
  } else if (!platform_) {
    io.DeltaTime = 1.0F / 60.0F;
  }
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                      ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("##wizard", nullptr, kFlags);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(width, height), kWhite);
  for (std::size_t place = 0; place < wizard.controls.size(); ++place) {
    WizardControl& control = wizard.controls[place];
    ImGui::PushFont(control.font == WizardFont::Title ? title_ : small_);
    ImGui::BeginDisabled(!control.enabled);
    if (control.className == "STATIC") {
      DrawStatic(control);
    } else if (control.className == "EDIT") {
      DrawEdit(control, scale_);
    } else if (control.className == "BUTTON" && (control.style & 0xF) == kStyleAutoCheckBox) {
      (void)DrawCheckBox(control, scale_);
    } else if (control.className == "BUTTON") {
      if (DrawButton(control)) pressed.push_back(control.id);
    } else {
      DrawBar(wizard.status.bar, control.rect, marqueeSeconds_);
    }
    ImGui::EndDisabled();
    ImGui::PopFont();
  }
  ImGui::End();
  ImGui::Render();
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  return pressed;
}

bool DrawWizardPicture(WizardWindow& wizard, const fs::path& fontsFolder, WizardPicture& picture, std::string& error) {
  const int width = WizardUnits(kWizardClientWidth, wizard.scale);
  const int height = WizardUnits(kWizardClientHeight, wizard.scale);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) {
    error = std::string("no picture surface: ") + SDL_GetError();
    return false;
  }
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  if (renderer == nullptr) {
    error = std::string("no software renderer: ") + SDL_GetError();
    SDL_FreeSurface(surface);
    return false;
  }
  bool ok = false;
  {
    WizardCanvas canvas;
    if (canvas.Open(renderer, nullptr, fontsFolder, wizard.scale, error)) {
      (void)SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
      (void)SDL_RenderClear(renderer);
      (void)canvas.Frame(wizard, 0);
      (void)SDL_RenderFlush(renderer);
      ok = true;
    }
  }
  if (ok) {
    picture.width = width;
    picture.height = height;
    picture.bgrx.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    const auto* pixels = static_cast<const std::uint8_t*>(surface->pixels);
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * surface->pitch;
      std::uint8_t* out = picture.bgrx.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
      for (int x = 0; x < width; ++x) {
        std::uint32_t value = 0;
        std::memcpy(&value, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
        out[x * 4 + 0] = static_cast<std::uint8_t>(value & 0xFF);
        out[x * 4 + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        out[x * 4 + 2] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
        out[x * 4 + 3] = 0;
      }
    }
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  return ok;
}

std::vector<std::uint8_t> WizardBmpBytes(const WizardPicture& picture) {
  const std::uint32_t pixelBytes =
      static_cast<std::uint32_t>(picture.width) * static_cast<std::uint32_t>(picture.height) * 4;
  std::vector<std::uint8_t> out;
  out.reserve(54 + pixelBytes);
  const auto u16 = [&out](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto u32 = [&out](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
  };
  out.push_back('B');
  out.push_back('M');
  u32(54 + pixelBytes);
  u16(0);
  u16(0);
  u32(54);
  u32(40);
  u32(static_cast<std::uint32_t>(picture.width));
  u32(static_cast<std::uint32_t>(-picture.height));
  u16(1);
  u16(32);
  for (int field = 0; field < 6; ++field) u32(0);
  out.insert(out.end(), picture.bgrx.begin(), picture.bgrx.end());
  return out;
}

bool RenderWizardPreview(const fs::path& file, std::string& error, const fs::path& fontsFolder) {
  WizardWindow wizard;
  BuildWizardControls(wizard, 1.0F);
  WizardPicture picture;
  if (!DrawWizardPicture(wizard, fontsFolder, picture, error)) return false;
  const std::vector<std::uint8_t> bytes = WizardBmpBytes(picture);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = "the picture could not be written to " + file.string();
    return false;
  }
  return true;
}

}  // namespace hv::setup

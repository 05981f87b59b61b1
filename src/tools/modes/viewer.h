// The model and stage viewer of --stage and --texture-test: one stage
// package with every model its first entity file places, or one texture on
// a thin panel, drawn by the program's scene renderer with a free camera and
// a small "View" window; headless it renders --frames frames and can write
// the last one as a screenshot. The start-up runs it in place of the game
// once the renderer, texture manager, scene renderer and model cache exist.
//
// The camera arithmetic (default, top view, the --camera option, keys and
// mouse) is pure and below RunViewer. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <glm/vec3.hpp>

#include "render/scene/camera.h"

struct SDL_Window;

namespace hv {

class Vfs;
class Renderer;
class TextureManager;
class SceneRenderer;
class ModelCache;

// What the viewer takes of the command line.
struct ViewerOptions {
  std::string stage;        // --stage: a package path
  std::string textureTest;  // --texture-test: a texture name
  bool cameraGiven = false;
  std::array<float, 4> camera{};  // --camera: x, y, z, yaw
  bool top = false;               // --top
  int frames = 3;                 // --frames, headless
  std::filesystem::path screenshot;
};

// Only placements within this distance of the content's reference point
// widen the stage's bounds.
inline constexpr float kViewerBoundsReach = 60.0f;

// The extent of a stage's placements near its reference point; each side
// starts at the opposite extreme of 1e9.
struct ViewerBounds {
  glm::vec3 min{1e9f};
  glm::vec3 max{-1e9f};
  // Widens the bounds by `translation` when it lies within kViewerBoundsReach
  // (straight-line distance) of `reference`.
  void Widen(const glm::vec3& translation, const glm::vec3& reference);
};

// Position (0, 1.6, 4), yaw 0, pitch -0.2, 60 degrees, near 0.05, far 100.
Camera DefaultViewerCamera();
// Over the middle of the bounds: x the middle of x, z the middle of z +
// 0.01, y the middle of y + 0.9 x the larger of the x and z extents + 5,
// pitch -1.5; the yaw stays. Bounds that nothing widened leave the camera
// as it is.
void PlaceTopView(Camera& camera, const ViewerBounds& bounds);
// --camera: its position and yaw, pitch 0.
void PlaceGivenCamera(Camera& camera, const std::array<float, 4>& given);

// One frame's controls of a windowed viewer.
struct ViewerControls {
  bool forward = false, back = false, left = false, right = false, up = false, down = false;  // W S A D E Q
  bool fast = false;         // left Shift: six times the speed
  bool uiKeyboard = false;   // the UI wants the keyboard: the keys do not move
  bool turning = false;      // the motion was made with the right mouse button held
  float mouseX = 0.0f, mouseY = 0.0f;  // this frame's mouse motion
};
// Moves by seconds x 2 (x 6 more when fast) along the view direction,
// sideways at right angles to it and straight up and down; turns by 0.003
// per unit of mouse motion while turning, the pitch kept within -1.5 to 1.5.
void ControlViewerCamera(Camera& camera, const ViewerControls& controls, float seconds);

// What the viewer asks of the program's window once per pass.
struct ViewerEvents {
  bool quit = false;   // the window was closed
  bool draw = true;    // false: nothing is to be drawn this pass
  // The mouse motion made with the right button down since the last pass.
  float mouseX = 0.0f, mouseY = 0.0f;
  bool turning = false;  // some motion since the last pass was made with the right button down
};

struct ViewerParts {
  Renderer& renderer;
  TextureManager& textures;
  SceneRenderer& scene;
  ModelCache& models;
  Vfs& vfs;
  SDL_Window* window = nullptr;  // null: headless
  // Handles the window's events (never called headless).
  std::function<ViewerEvents()> handleEvents;
};

// Runs the viewer until the window is closed or, headless, until --frames
// frames were rendered (the last one written to --screenshot when given).
// Nothing here stops the run: what is missing is left out of the picture.
// Always 0.
int RunViewer(const ViewerOptions& options, ViewerParts& parts);

}  // namespace hv

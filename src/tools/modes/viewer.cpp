#include "tools/modes/viewer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <imgui.h>

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "formats/model/mesh_data.h"
#include "formats/texture/qar_texture_source.h"
#include "game/scene_build/render_scene_builder.h"
#include "game/stages/stage_content.h"
#include "gpu/device.h"
#include "platform/sdl.h"
#include "platform/sdl_keyboard.h"
#include "render/models/model_cache.h"
#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "vfs/vfs.h"
#include "vfs/zelk_package.h"

namespace hv {
namespace {

// SDL's scancodes of the camera keys.
constexpr int kKeyA = 4, kKeyD = 7, kKeyE = 8, kKeyQ = 20, kKeyS = 22, kKeyW = 26, kKeyLeftShift = 225;
constexpr float kFrameStep = 1.0f / 60.0f;
// A headless frame the renderer declines this often in a row ends the run:
// nothing would ever be drawn.
constexpr int kHeadlessDeclineLimit = 120;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A box of half-extent 0.5 on every axis: four vertices and two triangles
// per face, facing outward.
MeshData UnitCube() {
  MeshData mesh;
  mesh.name = "viewer cube";
  const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const glm::vec3& n : normals) {
    // Two axes across the face, so that u x v = n.
    const glm::vec3 u = std::abs(n.y) > 0.5f ? glm::vec3(1, 0, 0) * n.y : glm::vec3(-n.z, 0, n.x);
    const glm::vec3 v = glm::cross(n, u);
    const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      Vertex vertex;
      vertex.position = 0.5f * (n + c[0] * u + c[1] * v);
      vertex.normal = n;
      vertex.tangent = glm::vec4(u, 1.0f);
      vertex.uv0 = {0.5f + 0.5f * c[0], 0.5f - 0.5f * c[1]};
      mesh.vertices.push_back(vertex);
    }
    for (const std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(first + i);
  }
  SubMesh range;
  range.indexCount = static_cast<std::uint32_t>(mesh.indices.size());
  mesh.submeshes.push_back(range);
  mesh.groups.push_back({});
  mesh.boundsMin = glm::vec3(-0.5f);
  mesh.boundsMax = glm::vec3(0.5f);
  return mesh;
}

// The viewer's own light: one wide point light above and behind the default
// camera, so that a stage without lights still shows its shapes.
SceneLighting ViewerLighting() {
  SceneLighting lighting;
  lighting.valid = 1;
  SceneLight light;
  light.tag = 0x7669657765720000ull;  // "viewer"
  light.position = {0.0f, 4.0f, 6.0f};
  light.colour = {40.0f, 40.0f, 40.0f};
  light.innerRange = 1.0f;
  light.outerRange = 60.0f;
  light.name = "viewer light";
  lighting.lights.push_back(light);
  return lighting;
}

// The stage content of the package's first entity file; null when the
// package, the file or its parse fails.
std::unique_ptr<game::StageContent> LoadStage(Vfs& vfs, const std::string& path) {
  const std::shared_ptr<ZelkPackage> package = vfs.LoadPackage(path);
  if (package == nullptr) return nullptr;
  for (const ZelkEntry& entry : package->Entries()) {
    if (!EndsWith(entry.name, ".zelk2")) continue;
    const std::vector<std::uint8_t> bytes = package->ReadEntry(entry);
    auto set = std::make_shared<zelk2::DataSetFile>();
    if (!set->Load(entry.name, bytes)) return nullptr;
    std::unique_ptr<game::StageContent> content = game::BuildStageContent(std::move(set), path);
    game::LogStageContentCounts(*content);
    return content;
  }
  return nullptr;
}

ViewerControls ReadControls(const ViewerEvents& events) {
  ViewerControls c;
  c.uiKeyboard = ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantCaptureKeyboard;
  c.forward = sdl::KeyDown(kKeyW);
  c.back = sdl::KeyDown(kKeyS);
  c.left = sdl::KeyDown(kKeyA);
  c.right = sdl::KeyDown(kKeyD);
  c.up = sdl::KeyDown(kKeyE);
  c.down = sdl::KeyDown(kKeyQ);
  c.fast = sdl::KeyDown(kKeyLeftShift);
  c.turning = events.turning;
  c.mouseX = events.mouseX;
  c.mouseY = events.mouseY;
  return c;
}

void ViewWindow(Renderer& renderer, const Camera& camera) {
  if (ImGui::GetCurrentContext() == nullptr || !renderer.imguiReady()) return;
  renderer.ImGuiNewFrame();
  renderer.ImGuiPlatformNewFrame();
  // This build's Dear ImGui has no docking: the window floats over the view.
  ImGui::NewFrame();
  // The window takes no keyboard navigation: a focused "View" would
  // otherwise hold the keyboard, and the camera keys would stop.
  if (ImGui::Begin("View", nullptr, ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoFocusOnAppearing)) {
    ImGui::Text("camera %.2f %.2f %.2f yaw %.2f pitch %.2f", camera.position.x, camera.position.y,
                camera.position.z, camera.yaw, camera.pitch);
    ImGui::SliderFloat("exposure", &renderer.exposure, 0.05f, 8.0f, "%.2f", ImGuiSliderFlags_Logarithmic);
  }
  ImGui::End();
  ImGui::Render();
}

}  // namespace

void ViewerBounds::Widen(const glm::vec3& t, const glm::vec3& reference) {
  if (!(glm::length(t - reference) <= kViewerBoundsReach)) return;
  min = glm::min(min, t);
  max = glm::max(max, t);
}

Camera DefaultViewerCamera() {
  Camera camera;
  camera.position = {0.0f, 1.6f, 4.0f};
  camera.yaw = 0.0f;
  camera.pitch = -0.2f;
  camera.fieldOfView = 1.0471976f;
  camera.nearPlane = 0.05f;
  camera.farPlane = 100.0f;
  return camera;
}

void PlaceTopView(Camera& camera, const ViewerBounds& b) {
  // Bounds that nothing widened still hold their starting extremes: their
  // middle and extent would put the camera some 1.8e9 units below the
  // world, so the camera stays where it is.
  if (b.min.x > b.max.x) return;
  const glm::vec3 middle = 0.5f * (b.min + b.max);
  const float extent = std::max(b.max.x - b.min.x, b.max.z - b.min.z);
  camera.position = {middle.x, middle.y + 0.9f * extent + 5.0f, middle.z + 0.01f};
  camera.pitch = -1.5f;
}

void PlaceGivenCamera(Camera& camera, const std::array<float, 4>& given) {
  camera.position = {given[0], given[1], given[2]};
  camera.yaw = given[3];
  camera.pitch = 0.0f;
}

void ControlViewerCamera(Camera& camera, const ViewerControls& c, float seconds) {
  if (!c.uiKeyboard) {
    const float speed = seconds * 2.0f * (c.fast ? 6.0f : 1.0f);
    const glm::vec3 forward = camera.Forward();
    const glm::vec3 right(std::cos(camera.yaw), 0.0f, -std::sin(camera.yaw));
    glm::vec3 move(0.0f);
    if (c.forward) move += forward;
    if (c.back) move -= forward;
    if (c.right) move += right;
    if (c.left) move -= right;
    if (c.up) move.y += 1.0f;
    if (c.down) move.y -= 1.0f;
    camera.position += speed * move;
  }
  if (c.turning) {
    camera.yaw -= 0.003f * c.mouseX;
    camera.pitch = std::clamp(camera.pitch - 0.003f * c.mouseY, -1.5f, 1.5f);
  }
}

int RunViewer(const ViewerOptions& options, ViewerParts& parts) {
  Renderer& renderer = parts.renderer;
  SceneRenderer& scene = parts.scene;
  const bool window = parts.window != nullptr;

  std::unique_ptr<GpuMesh> cube = scene.UploadMesh(UnitCube());
  std::unique_ptr<game::StageContent> content;
  if (!options.stage.empty()) content = LoadStage(parts.vfs, options.stage);
  Camera camera = DefaultViewerCamera();
  std::vector<DrawItem> draws;
  if (content != nullptr) {
    // The models and textures of a stage sit in its ".fpk" companion; the
    // file system keeps it cached once loaded.
    std::string companion = options.stage;
    if (EndsWith(companion, ".fpkd")) companion.pop_back();
    (void)parts.vfs.LoadPackage(companion);
    ViewerBounds bounds;
    const glm::vec3 reference(content->relativeTransform[3]);
    for (const game::StageContent::Model& model : content->models) {
      if (const ModelEntry* entry = parts.models.Get(model.modelFile); entry != nullptr) {
        DrawItem item;
        item.mesh = entry->mesh.get();
        item.world = model.transform;
        draws.push_back(item);
      }
      bounds.Widen(glm::vec3(model.transform[3]), reference);
    }
    LogInfo("viewer: {} models loaded, {} failed, {} drawn, {} textures missing", parts.models.built,
            parts.models.failed, draws.size(), parts.models.texturesMissing);
    if (options.top) PlaceTopView(camera, bounds);
  }
  const QarTextureSource textures(parts.vfs.TextureArchive());
  if (!options.textureTest.empty()) {
    std::uint8_t found = 0;
    const std::uint32_t index = parts.textures.Load(textures, options.textureTest, found);
    LogInfo("texture test {}: {} (index {})", options.textureTest, found != 0 ? "loaded" : "failed", index);
    MaterialRecord material;
    material.baseTexture = index;
    material.normalTexture = 1;
    material.color = glm::vec4(1.0f);
    DrawItem panel;
    panel.mesh = cube.get();
    panel.materialOverride = static_cast<std::int32_t>(parts.textures.AddMaterial(material));
    panel.world = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.6f, 2.0f)), glm::vec3(1.6f, 1.6f, 0.01f));
    draws.push_back(panel);
    scene.renderOptions.debugView = 4;
  }
  if (options.cameraGiven) PlaceGivenCamera(camera, options.camera);

  const std::shared_ptr<const AssetOverrides> overrides = parts.vfs.Overrides();
  scene.LoadResources(textures, overrides.get());
  SceneLighting lighting = ViewerLighting();
  if (content != nullptr) {
    game::RenderSceneBuilder builder;
    SceneLighting stageLighting;
    builder.BuildContentLighting(*content, parts.vfs, stageLighting);
    lighting.lights.insert(lighting.lights.end(), stageLighting.lights.begin(), stageLighting.lights.end());
    lighting.probes.insert(lighting.probes.end(), stageLighting.probes.begin(), stageLighting.probes.end());
  }

  // No fade covers the view (the renderer starts with a black screen colour
  // at full amount, which the game's fade owns).
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  int frames = 0;
  int declined = 0;
  std::uint64_t lastPass = sdl::TicksNs();
  for (;;) {
    if (window) {
      const ViewerEvents events = parts.handleEvents ? parts.handleEvents() : ViewerEvents{};
      if (events.quit) break;
      if (!events.draw) continue;
      const std::uint64_t now = sdl::TicksNs();
      const float seconds = static_cast<float>(static_cast<double>(now - lastPass) * 1e-9);
      lastPass = now;
      ControlViewerCamera(camera, ReadControls(events), seconds);
      ViewWindow(renderer, camera);
    }
    if (!renderer.BeginFrame(window)) {
      if (!window && ++declined >= kHeadlessDeclineLimit) {
        LogError("viewer: the renderer declined {} frames in a row; the run ends", declined);
        break;
      }
      continue;
    }
    declined = 0;
    scene.Render(camera, draws, lighting, kFrameStep);
    renderer.EndFrame(window);
    ++frames;
    if (!window && frames >= options.frames) {
      if (!options.screenshot.empty()) {
        (void)renderer.SaveScreenshot(options.screenshot, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f), false, true);
      }
      break;
    }
  }

  // Where the camera ended, for a person who moved it to a view worth
  // giving as --camera next time.
  LogInfo("viewer: ended after {} frames, camera {:.2f} {:.2f} {:.2f} yaw {:.2f} pitch {:.2f}", frames,
          camera.position.x, camera.position.y, camera.position.z, camera.yaw, camera.pitch);
  if (gpu::Device* device = renderer.device()) device->WaitIdle();
  draws.clear();
  if (cube != nullptr) scene.ReleaseMesh(*cube);
  cube.reset();
  content.reset();
  return 0;
}

}  // namespace hv

/*
 * Describes the developer window as a list of rows and draws it by walking that list, so the
 * layout can be built without ImGui. Each row's kind tells the drawing code which of its other
 * fields to read: a member pointer for a byte toggle, a tag for a ray-tracing switch. Edits go
 * straight into the renderer's options and members. For the text rows the label is a printf
 * format, so it has to change together with the arguments passed in DrawDebugPanel.
 */
#include "render/scene/renderer_panel.h"

#include <imgui.h>

#include "render/scene/scene_renderer.h"

namespace hv {

std::vector<RendererPanelRow> RendererPanelLayout(bool rayTracing) {
  using Kind = RendererPanelRow::Kind;
  using Rt = RendererPanelRow::Rt;
  std::vector<RendererPanelRow> rows;
  const auto toggle = [&rows](std::string_view label, std::uint8_t RendererToggles::*member, bool sameLine) {
    rows.push_back({Kind::kToggle, label, sameLine, member, Rt::kNone});
  };
  const auto rt = [&rows](std::string_view label, Rt which, bool sameLine) {
    rows.push_back({Kind::kRtSwitch, label, sameLine, nullptr, which});
  };
  rows.push_back({Kind::kDebugViewCombo, "debug view"});
  rows.push_back({Kind::kExposureText, "ev %.2f exposure %.5f luminance %.4f"});
  rows.push_back({Kind::kTimingText, "gpu %.2f ms cpu %.2f ms"});
  rows.push_back({Kind::kPostPassesText, "post %.2f ms"});
  rows.push_back({Kind::kCountsText, "%u draws, %u lights, %u probes, %u shadow views"});
  toggle("lights", &RendererToggles::lights, false);
  toggle("probes", &RendererToggles::probes, true);
  toggle("shadows", &RendererToggles::shadows, true);
  toggle("occlusion", &RendererToggles::occlusion, true);
  // Without a ray tracer these five rows drop out. "bloom" starts a line of its own, so it never
  // ends up beside "occlusion".
  if (rayTracing) {
    rt("ray traced shadows", Rt::kShadows, false);
    rt("soft", Rt::kSoft, true);
    rt("reflections", Rt::kReflections, true);
    rt("ambient occlusion", Rt::kAmbientOcclusion, true);
    rt("contact shadows", Rt::kContactShadows, true);
  }
  toggle("bloom", &RendererToggles::bloom, false);
  toggle("color lut", &RendererToggles::lut, true);
  toggle("fxaa", &RendererToggles::fxaa, true);
  toggle("dof", &RendererToggles::dof, true);
  toggle("grain", &RendererToggles::grain, false);
  toggle("distortion", &RendererToggles::distortion, true);
  toggle("blur", &RendererToggles::blur, true);
  toggle("mirrors", &RendererToggles::mirrors, true);
  toggle("quon atmosphere", &RendererToggles::quon, false);
  toggle("local reflections", &RendererToggles::reflections, true);
  toggle("motion blur", &RendererToggles::motionblur, true);
  // Flips a toggle like the rows above, but has its own kind because switching it on must also
  // restart the exposure.
  rows.push_back({Kind::kAdaptation, "eye adaptation", false, &RendererToggles::adaptation});
  rows.push_back({Kind::kResetExposure, "reset exposure"});
  return rows;
}

namespace {

// ImGui edits a bool while the toggles are bytes, so the value passes through a local. True is
// returned only on the call in which the user changed the box, and only then is the byte written,
// as 0 or 1.
bool ByteCheckbox(const char* label, std::uint8_t& value) {
  bool on = value != 0;
  if (!ImGui::Checkbox(label, &on)) return false;
  value = on ? 1 : 0;
  return true;
}

}  // namespace

void SceneRenderer::DrawDebugPanel() {
  using Kind = RendererPanelRow::Kind;
  using Rt = RendererPanelRow::Rt;
  // The window is always ended, also when it is collapsed.
  if (ImGui::Begin("Renderer")) {
    SceneRenderOptions& o = renderOptions;
    for (const RendererPanelRow& row : RendererPanelLayout(HasRayTracing())) {
      if (row.sameLine) ImGui::SameLine();
      // ImGui takes NUL-terminated text, which a string_view does not promise, so the label is
      // copied for this row.
      const std::string label(row.label);
      switch (row.kind) {
        case Kind::kDebugViewCombo: {
          int view = o.debugView;
          // The combo edits a copy, so the stored view changes only on a pick within 0 to 16.
          if (ImGui::Combo(label.c_str(), &view, DebugViewNames()) && view >= 0 && view < kDebugViewCount)
            o.debugView = view;
          break;
        }
        case Kind::kExposureText:
          ImGui::Text(label.c_str(), ev, FrameExposure(), MeasuredLuminance());
          break;
        case Kind::kTimingText:
          ImGui::Text(label.c_str(), Timings().gpu, cpuMs);
          break;
        case Kind::kPostPassesText:
          // The post chain's total, then each of its passes on a line.
          ImGui::Text(label.c_str(), Timings().post);
          for (std::uint32_t i = 0; i < kPostPassCount; ++i) {
            const auto pass = static_cast<PostPass>(i);
            ImGui::Text("  %s %.2f ms", PostPassName(pass), Timings().postPasses.Of(pass));
          }
          break;
        case Kind::kCountsText:
          ImGui::Text(label.c_str(), Stats().draws, Stats().lights, Stats().probes, Stats().shadowViews);
          break;
        case Kind::kToggle:
          ByteCheckbox(label.c_str(), o.toggles.*row.toggle);
          break;
        case Kind::kRtSwitch: {
          // The first three are frame state that UpdateRayTracingFrame writes, the last two are
          // settings it reads. Contact shadows is the final else, so a new Rt value needs its own
          // branch before it.
          bool* value = row.rt == Rt::kShadows       ? &rtShadows
                        : row.rt == Rt::kSoft        ? &softShadows
                        : row.rt == Rt::kReflections ? &rtReflections
                        : row.rt == Rt::kAmbientOcclusion ? &options.rtFeatures.ambientOcclusion
                                                          : &options.rtFeatures.contactShadows;
          ImGui::Checkbox(label.c_str(), value);
          break;
        }
        case Kind::kAdaptation:
          // Turned on: the exposure settles again at once.
          if (ByteCheckbox(label.c_str(), o.toggles.*row.toggle) && o.toggles.*row.toggle != 0)
            exposureSettled = false;
          break;
        case Kind::kResetExposure:
          // Clears the same flag as switching adaptation on; no exposure value is changed here.
          if (ImGui::Button(label.c_str())) exposureSettled = false;
          break;
      }
    }
  }
  ImGui::End();
}

}  // namespace hv

/*
 * Turns a frame's device sample into input for the ticks and the pointer, with free functions that
 * keep no state. FrameLoop::Frame calls HandOffFrameInput once in each frame that is not idle,
 * before the ticks, so the merged input has to hold a press until a tick has run. In game step 28,
 * RunTicks replaces its private copy with the NeutralInput result.
 */
#include "app/loop/frame_loop.h"

#include <algorithm>
#include <cmath>

namespace hv {

void HandOffFrameInput(InputState& tick, const InputState& frame) {
  // A field that is not merged below takes the frame's value and loses the tick's.
  InputState next = frame;
  next.mouse = {tick.mouse[0] + frame.mouse[0], tick.mouse[1] + frame.mouse[1]};
  next.gyro_look = {tick.gyro_look[0] + frame.gyro_look[0], tick.gyro_look[1] + frame.gyro_look[1]};
  next.wheel = tick.wheel + frame.wheel;
  // The one-shot bytes that Accumulate does not carry wait for a tick too.
  next.pause_pressed |= tick.pause_pressed;
  next.confirm_pressed |= tick.confirm_pressed;
  next.back_pressed |= tick.back_pressed;
  next.device_used |= tick.device_used;
  next.h_pressed |= tick.h_pressed;
  next.auto_pressed |= tick.auto_pressed;
  next.skip_pressed |= tick.skip_pressed;
  next.left_click |= tick.left_click;
  next.right_click |= tick.right_click;
  // The pending press words of the ticks, then the frame's on top. The
  // capture pose is the frame's own: the extras take it every frame.
  next.pressed = tick.pressed;
  next.raw_pressed = tick.raw_pressed;
  next.extra_pressed = tick.extra_pressed;
  next.extra2_pressed = tick.extra2_pressed;
  next.p_pressed = tick.p_pressed;
  next.survival_pressed = tick.survival_pressed;
  next.Accumulate(frame);
  tick = next;
}

std::optional<std::array<float, 2>> PointerInRender(float x, float y, int windowWidth, int windowHeight,
                                                    int pixelWidth, int pixelHeight, int renderWidth,
                                                    int renderHeight) {
  if (windowWidth <= 0 || windowHeight <= 0 || pixelWidth <= 0 || pixelHeight <= 0 || renderWidth <= 0 ||
      renderHeight <= 0) {
    return std::nullopt;
  }
  const double scale = std::min(static_cast<double>(pixelWidth) / renderWidth,
                                static_cast<double>(pixelHeight) / renderHeight);
  const double fittedW = std::floor(renderWidth * scale);
  const double fittedH = std::floor(renderHeight * scale);
  // Rounding down can leave nothing: a 4000x1 image in 1000x1000 pixels has scale 0.25 and height
  // 0, a zero divisor below.
  if (fittedW <= 0.0 || fittedH <= 0.0) return std::nullopt;
  const double offsetX = (pixelWidth - fittedW) / 2.0;
  const double offsetY = (pixelHeight - fittedH) / 2.0;
  const double px = x * static_cast<double>(pixelWidth) / windowWidth;
  const double py = y * static_cast<double>(pixelHeight) / windowHeight;
  // A 960x540 image in 1920x1200 pixels has scale 2 and offsetY 60: py 600 gives 270, and py 0
  // gives -30, as points in the bars are not clamped.
  return std::array<float, 2>{static_cast<float>((px - offsetX) * renderWidth / fittedW),
                              static_cast<float>((py - offsetY) * renderHeight / fittedH)};
}

InputState NeutralInput(const InputState& in) {
  InputState out;
  out.prompts = in.prompts;
  return out;
}

}  // namespace hv

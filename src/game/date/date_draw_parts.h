// Drawing pieces the date's screens share: the heart and the framed box.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::game {

// A filled heart of `size` pixels centred on `centre` (pixels).
void DrawDateHeart(ui::UiDrawList& list, glm::vec2 centre, float size, glm::vec4 colour);
// A filled box (layout units) with a border of `width` inside its edges
// when the border's alpha and the width are above 0.
void DrawDateFrame(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 topLeft, glm::vec2 bottomRight,
                   glm::vec4 fill, glm::vec4 border, float width);

}  // namespace hv::game

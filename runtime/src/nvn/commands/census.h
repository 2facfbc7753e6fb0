// The render-target census: per texture description, how the game used it
// (targets, clears, sampling, copies, presentation), which levels it drew
// to, its smallest and largest viewports, and when; written to
// "targets.csv" in the working folder with RT_NVN_LOG_TARGETS set. A
// diagnostic: it changes nothing in rendering.
#pragma once

#include <cstdint>

#include "nvn/objects/texture_layout.h"

namespace rt::nvn {

enum class ImageUse : uint8_t {
    color = 0,
    depth_target = 1,
    clear = 2,
    sampled = 3,
    storage = 4,
    copy_src = 5,
    copy_dst = 6,
    upload = 7,
    to_buffer = 8,
    present = 9,
    capture = 10,
};
inline constexpr uint32_t kImageUses = 11;

// Counts one use of the texture (at that level, for the target uses).
void NoteImageUse(const TextureState& state, ImageUse use, uint32_t level);
// Records a viewport size the texture was drawn with as a render target.
void NoteTargetViewport(const TextureState& state, float width, float height);
// Writes the file once more, so that the notes since the last periodic
// write are not lost when the process ends.
void WriteTargetsAtExit();

} // namespace rt::nvn

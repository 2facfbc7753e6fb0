// The translation of texture copies and clears into Vulkan copies, blits
// and clears on the cached images, all in the GENERAL layout, each ended
// by a full barrier.
#pragma once

#include <cstdint>

#include "nvn/objects/cmdbuf.h"
#include "nvn/commands/texture_copies.h"
#include "nvn/commands/translator.h"

namespace rt::nvn {

void TranslateCopyBufferToTexture(Translator& t, const CopyBufferToTextureRecord& record);
void TranslateCopyTextureToBuffer(Translator& t, const CopyBufferToTextureRecord& record);
void TranslateCopyTextureToTexture(Translator& t, const CopyTextureToTextureRecord& record);
void TranslateClearTexture(Translator& t, const ClearTextureRecord& record);

// A copy or clear record (ops 8, 9, 33 and 34) as the queue meets it:
// its payload read into the record and translated; false, touching
// nothing, for any other op. A payload shorter than the record stops the
// run.
bool TranslateCopyRecord(Translator& t, Op op, const uint8_t* payload, uint32_t length);

} // namespace rt::nvn

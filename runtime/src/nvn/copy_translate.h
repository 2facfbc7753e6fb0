// The translation of texture copies and clears into Vulkan copies, blits
// and clears on the cached images, all in the GENERAL layout, each ended
// by a full barrier.
#pragma once

#include "nvn/texture_copies.h"
#include "nvn/translator.h"

namespace rt::nvn {

void TranslateCopyBufferToTexture(Translator& t, const CopyBufferToTextureRecord& record);
void TranslateCopyTextureToBuffer(Translator& t, const CopyBufferToTextureRecord& record);
void TranslateCopyTextureToTexture(Translator& t, const CopyTextureToTextureRecord& record);
void TranslateClearTexture(Translator& t, const ClearTextureRecord& record);

} // namespace rt::nvn

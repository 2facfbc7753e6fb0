// 4x4 block encoders for BC1 (with transparency) and BC3 over the stb
// library's DXT encoder.
#pragma once

namespace Tegra::Texture::BCN {

// Writes the 8-byte BC1 block of 16 RGBA8 texels (row-major). Without
// `has_transparency` the block is stb's four-colour block; with it the
// block uses the three-colour mode: color0 <= color1, texels that are
// (0, 0, 0, 0) get index 3 and the others the nearest of color0, color1
// and their midpoint.
void stb_compress_bc1_block(unsigned char* dest, const unsigned char* texels, int has_transparency, int mode);

// Writes the 16-byte BC3 block (alpha block first) of 16 RGBA8 texels.
void stb_compress_bc3_block(unsigned char* dest, const unsigned char* texels, int mode);

} // namespace Tegra::Texture::BCN

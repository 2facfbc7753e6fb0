// Passes whose rewrites have not landed yet leave the program unchanged;
// each moves to its own source file when it is written.
#include "shader_dudoriiler/ir_opt/passes.h"

namespace Shader::Optimization {

void CollectShaderInfoPass(Environment&, IR::Program&) {}

void GlobalMemoryToStorageBufferPass(IR::Program&, const HostTranslateInfo&) {}

void JoinStorageInfo(Info&, Info&) {}

void JoinTextureInfo(Info&, Info&) {}

void TexturePass(Environment&, IR::Program&, const HostTranslateInfo&) {}

} // namespace Shader::Optimization

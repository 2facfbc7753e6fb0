/*
 * Gathers the resolution scaling figures and two switches from the global settings registry into
 * one struct returned by value.
 */
#include "common/settings.h"
#include "shader_compiler/translation_settings.h"

namespace Shader {

TranslationSettings SnapshotTranslationSettings() {
    const Settings::ResolutionScalingInfo& resolution{Settings::values.resolution_info};
    // Designated initialisers must follow the declaration order of the struct's fields.
    return TranslationSettings{
        .resolution_scaling_active = resolution.active,
        .rescale_hack = Settings::values.rescale_hack.GetValue(),
        .debug = Settings::values.debug.GetValue(),
        .up_scale = resolution.up_scale,
        .down_shift = resolution.down_shift,
        .up_factor = resolution.up_factor,
        .down_factor = resolution.down_factor,
    };
}

} // namespace Shader

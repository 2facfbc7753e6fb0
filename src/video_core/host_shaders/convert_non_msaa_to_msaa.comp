#version 450
// Spreads the texels of a single-sampled image over the samples of a
// multisampled one: sample s of texel (x, y) comes from texel
// (scale.x * x + (s & 1), scale.y * y + ((s >> 1) & 1)).

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(binding = 0, rgba8) uniform readonly image2DArray img_in;
layout(binding = 1, rgba8) uniform writeonly image2DMSArray output_msaa;

void main() {
    const ivec3 coords = ivec3(gl_GlobalInvocationID);
    const ivec2 msaa_size = imageSize(output_msaa).xy;
    if (any(greaterThanEqual(coords.xy, msaa_size))) {
        return;
    }
    const ivec2 single_size = imageSize(img_in).xy;
    const ivec2 scale = single_size / msaa_size;
    const int samples = imageSamples(output_msaa);
    for (int s = 0; s < samples; ++s) {
        const ivec2 texel = scale * coords.xy + ivec2(s & 1, (s >> 1) & 1);
        if (all(lessThan(texel, single_size))) {
            imageStore(output_msaa, coords, s, imageLoad(img_in, ivec3(texel, coords.z)));
        }
    }
}

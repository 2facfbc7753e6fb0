#version 450
// Lays the samples of a multisampled image side by side in a
// single-sampled one: sample s of texel (x, y) goes to texel
// (scale.x * x + (s & 1), scale.y * y + ((s >> 1) & 1)).

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(binding = 0, rgba8) uniform readonly image2DMSArray msaa_in;
layout(binding = 1, rgba8) uniform writeonly image2DArray output_img;

void main() {
    const ivec3 coords = ivec3(gl_GlobalInvocationID);
    const ivec2 msaa_size = imageSize(msaa_in).xy;
    if (any(greaterThanEqual(coords.xy, msaa_size))) {
        return;
    }
    const ivec2 single_size = imageSize(output_img).xy;
    const ivec2 scale = single_size / msaa_size;
    const int samples = imageSamples(msaa_in);
    for (int s = 0; s < samples; ++s) {
        const ivec2 texel = scale * coords.xy + ivec2(s & 1, (s >> 1) & 1);
        if (all(lessThan(texel, single_size))) {
            imageStore(output_img, ivec3(texel, coords.z), imageLoad(msaa_in, coords, s));
        }
    }
}

#version 450
// Fetches every texel of the sampled image into a buffer of vec4s.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std430) buffer Texels { vec4 texels[]; };
layout(set = 0, binding = 1) uniform sampler2D image;
layout(push_constant) uniform Size { uint width; uint height; };

void main() {
    const uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x < width && p.y < height) {
        texels[p.y * width + p.x] = texelFetch(image, ivec2(p), 0);
    }
}

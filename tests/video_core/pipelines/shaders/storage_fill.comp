#version 450
// Writes index * 3 + 1 into every element of the storage buffer.
layout(local_size_x = 32) in;
layout(set = 0, binding = 0, std430) buffer Values { uint values[]; };
void main() {
    const uint index = gl_GlobalInvocationID.x;
    values[index] = index * 3u + 1u;
}

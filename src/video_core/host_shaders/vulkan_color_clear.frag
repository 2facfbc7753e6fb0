#version 450
// The helper moves the output to the location of the render target it
// clears (the one Location decoration of this module).

layout(push_constant) uniform PushConstants {
    vec4 clear_color;
};

layout(location = 0) out vec4 color;

void main() {
    color = clear_color;
}

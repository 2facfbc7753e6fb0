// Pictures for the screens' backgrounds, read with stb_image.
#include <cstring>

// The library's own code is not held to our warning flags.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "ui/screen_logic.h"

namespace rt::ui {

// Decodes a PNG file into a Picture that owns its bytes, or returns nothing, with stb_image's
// reason in *error when the caller passed one.
std::optional<Picture> LoadPicture(const std::string& path, std::string* error) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!pixels) {
        if (error) {
            *error = stbi_failure_reason() ? stbi_failure_reason() : "unreadable";
        }
        return std::nullopt;
    }
    Picture picture;
    picture.width = width;
    picture.height = height;
    // The 4 asked of stbi_load fixes four bytes per pixel whatever the file holds: 2 x 3 pixels
    // give 24 bytes. The factors are widened first so that the product is not formed in int, and
    // the copy must precede stbi_image_free.
    picture.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(pixels);
    return picture;
}

} // namespace rt::ui

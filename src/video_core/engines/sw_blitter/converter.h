// Pixel converters of the software blitter: each render-target format of
// the 2D engine converts to and from four floats per pixel (red, green,
// blue, alpha). Converters are made once per format and kept.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "common/common_types.h"
#include "video_core/engines/render_target_format.h"

namespace Tegra::Engines::Blitter {

// Entry i: the sRGB decoding (respectively encoding) function at i / 255.
extern const std::array<float, 256> SRGB_TO_RGB_LUT;
extern const std::array<float, 256> RGB_TO_SRGB_LUT;

class Converter {
public:
    virtual ~Converter() = default;
    // output.size() / 4 pixels of the format, packed, to four floats each.
    virtual void ConvertTo(std::span<const u8> input, std::span<f32> output) = 0;
    // output.size() / bytes-per-pixel pixels from four floats each.
    virtual void ConvertFrom(std::span<const f32> input, std::span<u8> output) = 0;
};

// Formats without a description convert to and from zeros.
class NullConverter final : public Converter {
public:
    void ConvertTo(std::span<const u8> input, std::span<f32> output) override;
    void ConvertFrom(std::span<const f32> input, std::span<u8> output) override;
};

class ConverterFactory {
public:
    ConverterFactory();
    ~ConverterFactory();
    ConverterFactory(const ConverterFactory&) = delete;
    ConverterFactory& operator=(const ConverterFactory&) = delete;

    // The format's converter, made on first use; it lives as long as the
    // factory.
    Converter* GetFormatConverter(RenderTargetFormat format);

private:
    Converter* BuildConverter(RenderTargetFormat format);

    struct ConverterFactoryImpl;
    std::unique_ptr<ConverterFactoryImpl> impl;
};

} // namespace Tegra::Engines::Blitter

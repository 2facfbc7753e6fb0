// The game's parameter copy inside an effect record, read into its layout.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>

namespace AudioCore::Renderer {

template <typename Parameter, size_t N>
Parameter ReadEffectParameter(const std::array<u8, N>& bytes) {
    Parameter parameter{};
    std::memcpy(&parameter, bytes.data(), std::min(sizeof(Parameter), N));
    return parameter;
}

// The effect's own state in its state area.
template <typename State>
State& EffectState(u64 state_address) {
    return *reinterpret_cast<State*>(state_address);
}

} // namespace AudioCore::Renderer

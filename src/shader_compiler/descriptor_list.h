// Appending to the bounded descriptor lists of Shader::Info. Going past a
// list's capacity is a shader the host cannot bind: it fails like any other
// unsupported shader (only that stage is dropped) instead of with the
// container's allocation error.
#pragma once

#include <utility>

#include <boost/container/static_vector.hpp>

#include "shader_compiler/exception.h"

namespace Shader {

template <typename T, size_t N>
T& AppendDescriptor(boost::container::static_vector<T, N>& list, T descriptor,
                    const char* list_name) {
    if (list.size() == list.capacity()) {
        throw NotImplementedException("More than {} {}", N, list_name);
    }
    return list.emplace_back(std::move(descriptor));
}

} // namespace Shader

// The headers most of the runtime layer's files include, parsed once for
// the layer in a clang sanitizer build (cmake/PrecompiledHeaders.cmake)
// instead of once per unit. Only headers whose meaning no file's own
// definitions change belong here.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "env.h"
#include "memory/memory.h"
#include "nvn/vk_core.h"
#include "rt.h"
#include "video_core/vulkan_common/vulkan_wrapper.h"

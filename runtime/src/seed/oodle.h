// The Oodle-format decompressor of the game's container blocks.
#pragma once

#include <cstdint>

namespace rt::seed {

// Decodes one Oodle-format stream of source_size bytes into exactly
// destination_size bytes. The caller provides 64 readable zero bytes behind
// the source and 64 writable bytes behind the destination. True when the
// whole input decoded into exactly the destination size; false on any
// malformed or truncated input (the destination may be partly written).
// Reentrant and safe on many threads at once: each thread keeps its work
// area (about 432 KiB) for its next call, and no decoded data carries from
// one call to the next.
bool OodleDecompress(const void* source, uint64_t source_size, void* destination, uint64_t destination_size);

} // namespace rt::seed

// Switchable mods as the emitter needs them: byte writes per mod, and for
// every code word a mod touches the whole replacement word, so that the
// function emitter can lift both versions of it.
#include "mod_options.h"

#include <map>
#include <stdexcept>

namespace kestrune {

void FillModOptions(const std::vector<ModWrite>& writes, const Image& image,
                    const std::vector<uint64_t>& bases, EmitOptions& options) {
  // Per mod: word offset -> the word as that mod leaves it.
  std::vector<std::map<uint64_t, uint32_t>> words(options.mods.size());
  for (const ModWrite& w : writes) {
    if (w.mod >= options.mods.size() || w.module >= bases.size())
      throw std::logic_error("mod write names an unknown mod or module");
    uint64_t o = w.offset + bases[w.module];
    options.mods[w.mod].writes.emplace_back(o, w.bytes);
    if (!w.code) continue;
    for (uint64_t i = 0; i < w.bytes.size(); ++i) {
      uint64_t word_offset = (o + i) & ~uint64_t{3};
      auto [entry, added] = words[w.mod].try_emplace(word_offset, 0);
      if (added) entry->second = image.Word(word_offset);
      unsigned shift = static_cast<unsigned>((o + i) & 3) * 8;
      entry->second = (entry->second & ~(uint32_t{0xff} << shift)) | uint32_t{w.bytes[i]} << shift;
    }
  }
  for (uint64_t k = 0; k < words.size(); ++k)
    for (const auto& [offset, word] : words[k])
      if (word != image.Word(offset)) options.modded_words[offset].emplace_back(k, word);
}

}  // namespace kestrune

// Module metadata: MOD0, the dynamic section, dynamic symbols, relocations
// and the unwind table's function starts and ranges.
#include <map>
#include <optional>
#include <stdexcept>

#include "bytes.h"
#include "image.h"

namespace kestrune {
namespace {

constexpr uint64_t kDtPltRelSz = 2, kDtHash = 4, kDtStrTab = 5, kDtSymTab = 6,
                   kDtRela = 7, kDtRelaSz = 8, kDtInit = 12, kDtFini = 13,
                   kDtJmpRel = 0x17, kDtInitArray = 25, kDtFiniArray = 26,
                   kDtInitArraySz = 27, kDtFiniArraySz = 28, kDtRelrSz = 35,
                   kDtRelr = 36, kDtGnuHash = 0x6ffffef5;

using DynamicTags = std::map<uint64_t, uint64_t>;

uint64_t Tag(const DynamicTags& tags, uint64_t tag) {
  auto it = tags.find(tag);
  return it == tags.end() ? 0 : it->second;
}

DynamicTags ReadDynamic(const Image& image) {
  DynamicTags tags;
  for (uint64_t at = image.dynamic;; at += 16) {
    uint64_t tag = image.Dword(at);
    if (tag == 0) break;
    tags.emplace(tag, image.Dword(at + 8));  // the first entry of a tag wins
  }
  return tags;
}

// Number of entries in a GNU hash table's symbol table: one past the highest
// symbol index that any bucket chain reaches.
uint64_t CountGnuHashSymbols(const Image& image, uint64_t table) {
  uint32_t buckets = image.Word(table);
  uint32_t symoffset = image.Word(table + 4);
  uint32_t bloom_words = image.Word(table + 8);
  uint64_t bucket_at = table + 16 + uint64_t{bloom_words} * 8;
  uint64_t chain_at = bucket_at + uint64_t{buckets} * 4;
  uint32_t highest = 0;
  for (uint32_t b = 0; b < buckets; ++b)
    highest = std::max(highest, image.Word(bucket_at + uint64_t{b} * 4));
  if (highest < symoffset) return symoffset;
  uint64_t index = highest;
  while (!(image.Word(chain_at + (index - symoffset) * 4) & 1)) ++index;
  return index + 1;
}

// The symbol count comes from the hash table: linkers often place .hash or
// .gnu.hash between .dynsym and .dynstr, so the string table's start is no
// bound. Without either table that start is the best bound there is.
uint64_t CountDynamicSymbols(const Image& image, const DynamicTags& tags) {
  if (tags.count(kDtHash)) return image.Word(Tag(tags, kDtHash) + 4);
  if (tags.count(kDtGnuHash)) return CountGnuHashSymbols(image, Tag(tags, kDtGnuHash));
  uint64_t symtab = Tag(tags, kDtSymTab), strtab = Tag(tags, kDtStrTab);
  return strtab > symtab ? (strtab - symtab) / 24 : 0;
}

void ReadDynamicSymbols(Image& image, const DynamicTags& tags) {
  if (!tags.count(kDtSymTab) || !tags.count(kDtStrTab)) return;
  uint64_t symtab = Tag(tags, kDtSymTab), strtab = Tag(tags, kDtStrTab);
  uint64_t count = CountDynamicSymbols(image, tags);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = symtab + i * 24;
    if (!image.Holds(at, 24)) ThrowPastEnd();
    uint8_t info = image.bytes[at + 4];
    uint16_t shndx = Read16(image.bytes, at + 6);
    DynSymbol s;
    s.name = CString(image, strtab + image.Word(at));
    s.value = image.Dword(at + 8);
    s.defined = shndx != 0;
    s.function = (info & 0xf) == 2;
    s.binding = info >> 4;
    s.visibility = image.bytes[at + 5] & 3;
    s.absolute = shndx == 0xfff1;
    s.size = image.Dword(at + 16);
    image.dynamic_symbols.push_back(std::move(s));
  }
}

void ReadRelaTable(Image& image, uint64_t table, uint64_t size) {
  for (uint64_t e = 0; e + 24 <= size; e += 24) {
    uint64_t at = table + e;
    image.relocations.push_back({image.Dword(at), image.Dword(at + 8),
                                 static_cast<int64_t>(image.Dword(at + 16))});
  }
}

// RELR: an even word is an address to relocate; an odd word is a bitmap of
// the 63 words following the last address. The stored word is the addend.
void ReadRelrTable(Image& image, uint64_t table, uint64_t size) {
  uint64_t next = 0;
  for (uint64_t e = 0; e + 8 <= size; e += 8) {
    uint64_t word = image.Dword(table + e);
    if (!(word & 1)) {
      image.relocations.push_back({word, kRelocRelative, static_cast<int64_t>(image.Dword(word))});
      next = word + 8;
      continue;
    }
    for (int j = 1; j < 64; ++j) {
      if (!((word >> j) & 1)) continue;
      uint64_t place = next + 8 * uint64_t(j - 1);
      image.relocations.push_back({place, kRelocRelative, static_cast<int64_t>(image.Dword(place))});
    }
    next += 63 * 8;
  }
}

void ReadRelocations(Image& image, const DynamicTags& tags) {
  if (tags.count(kDtRela)) ReadRelaTable(image, Tag(tags, kDtRela), Tag(tags, kDtRelaSz));
  if (tags.count(kDtJmpRel)) ReadRelaTable(image, Tag(tags, kDtJmpRel), Tag(tags, kDtPltRelSz));
  if (tags.count(kDtRelr)) ReadRelrTable(image, Tag(tags, kDtRelr), Tag(tags, kDtRelrSz));
}

uint8_t Byte(const Image& image, uint64_t at) {
  if (at >= image.bytes.size()) ThrowPastEnd();
  return image.bytes[at];
}

// Skips one LEB128 number; stops at the image's end.
void SkipLeb128(const Image& image, uint64_t& pos) {
  while (pos < image.bytes.size() && (image.bytes[pos++] & 0x80)) {}
}

// The [start, start + length) range of the FDE at `fde`, or nothing when the
// FDE or its CIE cannot be read in the form the loader understands.
std::optional<std::pair<uint64_t, uint64_t>> ReadFdeRange(const Image& image, uint64_t fde,
                                                          uint64_t start) {
  if (!image.Holds(fde, 8) || image.Word(fde) == 0xffffffff) return std::nullopt;
  uint64_t cie = fde + 4 - image.Word(fde + 4);
  if (!image.Holds(cie, 9)) return std::nullopt;
  uint8_t version = image.bytes[cie + 8];
  std::string augmentation = CString(image, cie + 9);
  if (augmentation.empty() || augmentation[0] != 'z') return std::nullopt;
  uint64_t pos = cie + 9 + augmentation.size() + 1;
  SkipLeb128(image, pos);  // code alignment
  SkipLeb128(image, pos);  // data alignment
  if (version == 1) ++pos; else SkipLeb128(image, pos);  // return register
  SkipLeb128(image, pos);  // augmentation data length
  uint8_t fde_encoding = 0;
  for (size_t i = 1; i < augmentation.size(); ++i) {
    char ch = augmentation[i];
    if (ch == 'R') {
      fde_encoding = Byte(image, pos++);
    } else if (ch == 'L') {
      ++pos;
    } else if (ch == 'P') {
      uint8_t personality = Byte(image, pos++);
      ReadEncoded(image, pos, personality & 0xf, 0);
    } else {
      return std::nullopt;
    }
  }
  uint64_t at = fde + 8;
  ReadEncoded(image, at, fde_encoding, 0);
  uint64_t length = ReadEncoded(image, at, fde_encoding & 0xf, 0);
  return std::make_pair(start, start + length);
}

void ReadUnwindTable(Image& image) {
  uint64_t hdr = image.eh_frame_hdr_start;
  if (hdr >= image.eh_frame_hdr_end) return;
  uint8_t frame_encoding = Byte(image, hdr + 1);
  uint8_t count_encoding = Byte(image, hdr + 2);
  uint8_t table_encoding = Byte(image, hdr + 3);
  uint64_t pos = hdr + 4;
  ReadEncoded(image, pos, frame_encoding, hdr);
  uint64_t count = ReadEncoded(image, pos, count_encoding, hdr);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t start = ReadEncoded(image, pos, table_encoding, hdr);
    uint64_t fde = ReadEncoded(image, pos, table_encoding, hdr);
    image.fde_starts.push_back(start);
    // One unreadable FDE loses only its range, never the load.
    try {
      if (auto range = ReadFdeRange(image, fde, start)) image.fde_ranges.push_back(*range);
    } catch (const std::runtime_error&) {
    }
  }
}

}  // namespace

std::string CString(const Image& image, uint64_t offset) {
  std::string s;
  for (uint64_t i = offset; i < image.bytes.size() && image.bytes[i] != 0; ++i)
    s.push_back(static_cast<char>(image.bytes[i]));
  return s;
}

uint64_t ReadEncoded(const Image& image, uint64_t& position, uint8_t encoding,
                     uint64_t data_base) {
  uint64_t stored_at = position;
  uint64_t value;
  switch (encoding & 0xf) {
    case 3: value = image.Word(position); position += 4; break;
    case 4: value = image.Dword(position); position += 8; break;
    case 11: value = static_cast<uint64_t>(int64_t{static_cast<int32_t>(image.Word(position))}); position += 4; break;
    case 12: value = image.Dword(position); position += 8; break;
    default: throw std::runtime_error("unsupported .eh_frame_hdr pointer encoding");
  }
  switch (encoding & 0x70) {
    case 0x10: return value + stored_at;
    case 0x30: return value + data_base;
    default: return value;
  }
}

void ReadModuleMetadata(Image& image) {
  uint64_t mod0 = image.text_start + image.Word(image.text_start + 4);
  if (!image.Holds(mod0, 0x1c) || image.Word(mod0) != 0x30444f4d) return;  // "MOD0"
  auto relative = [&](uint64_t field) {
    return mod0 + static_cast<uint64_t>(int64_t{static_cast<int32_t>(image.Word(mod0 + field))});
  };
  image.mod0 = mod0;
  image.dynamic = relative(4);
  image.eh_frame_hdr_start = relative(16);
  image.eh_frame_hdr_end = relative(20);
  DynamicTags tags = ReadDynamic(image);
  ReadDynamicSymbols(image, tags);
  image.init = Tag(tags, kDtInit);
  image.fini = Tag(tags, kDtFini);
  image.init_array = Tag(tags, kDtInitArray);
  image.init_array_size = Tag(tags, kDtInitArraySz);
  image.fini_array = Tag(tags, kDtFiniArray);
  image.fini_array_size = Tag(tags, kDtFiniArraySz);
  ReadRelocations(image, tags);
  ReadUnwindTable(image);
}

}  // namespace kestrune

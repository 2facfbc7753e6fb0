// Module metadata: MOD0, the dynamic section, dynamic symbols, relocations
// and the unwind table's function starts and ranges.
#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "bytes.h"
#include "image.h"

namespace kestrune {
namespace {

constexpr uint64_t kDtPltRelSz = 2, kDtHash = 4, kDtStrTab = 5, kDtSymTab = 6, kDtStrSz = 10,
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

// The string table's end: DT_STRSZ when given, else the image's end.
uint64_t StringTableEnd(const Image& image, const DynamicTags& tags, uint64_t strtab) {
  uint64_t size = image.bytes.size();
  if (!tags.count(kDtStrSz) || strtab >= size || Tag(tags, kDtStrSz) >= size - strtab) return size;
  return strtab + Tag(tags, kDtStrSz);
}

void ReadDynamicSymbols(Image& image, const DynamicTags& tags) {
  if (!tags.count(kDtSymTab) || !tags.count(kDtStrTab)) return;
  uint64_t symtab = Tag(tags, kDtSymTab), strtab = Tag(tags, kDtStrTab);
  uint64_t count = CountDynamicSymbols(image, tags);
  // The whole table lies in the image before any entry is taken.
  if (symtab > image.bytes.size() || count > (image.bytes.size() - symtab) / 24) ThrowPastEnd();
  uint64_t strtab_end = StringTableEnd(image, tags, strtab);
  NameBudget budget(strtab_end > strtab ? strtab_end - strtab : 0);
  image.dynamic_symbols.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = symtab + i * 24;
    uint8_t info = image.bytes[at + 4];
    uint16_t shndx = Read16(image.bytes, at + 6);
    DynSymbol s;
    s.name = CString(image, strtab + image.Word(at), strtab_end);
    budget.Take(s.name.size());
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

// The whole entries of a table of `size` bytes lie in the image.
void NeedImageTable(const Image& image, uint64_t table, uint64_t size, uint64_t entry) {
  if (!image.Holds(table, size / entry * entry)) ThrowPastEnd();
}

void ReadRelaTable(Image& image, uint64_t table, uint64_t size) {
  NeedImageTable(image, table, size, 24);
  image.relocations.reserve(image.relocations.size() + size / 24);
  for (uint64_t e = 0; e + 24 <= size; e += 24) {
    uint64_t at = table + e;
    image.relocations.push_back({image.Dword(at), image.Dword(at + 8),
                                 static_cast<int64_t>(image.Dword(at + 16))});
  }
}

// RELR: an even word is an address to relocate; an odd word is a bitmap of
// the 63 words following the last address. The stored word is the addend.
// A table names each word of the image at most once, so it relocates no
// more words than the image holds; one that goes back to an address again
// and again (63 relocations from 16 bytes) is refused at that count.
void ReadRelrTable(Image& image, uint64_t table, uint64_t size) {
  NeedImageTable(image, table, size, 8);
  uint64_t left = image.bytes.size() / 8;
  auto relocate = [&](uint64_t place) {
    if (left-- == 0) throw std::runtime_error("the RELR table relocates more words than the image holds");
    image.relocations.push_back({place, kRelocRelative, static_cast<int64_t>(image.Dword(place))});
  };
  uint64_t next = 0;
  for (uint64_t e = 0; e + 8 <= size; e += 8) {
    uint64_t word = image.Dword(table + e);
    if (!(word & 1)) {
      relocate(word);
      next = word + 8;
      continue;
    }
    for (int j = 1; j < 64; ++j)
      if ((word >> j) & 1) relocate(next + 8 * uint64_t(j - 1));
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

// The augmentation string at `at` when this loader understands it: "z"
// and then each of R, L and P at most once, as compilers write it. A longer
// string cannot be one, and is not read on to its end.
std::optional<std::string> Augmentation(const Image& image, uint64_t at) {
  std::string text;
  for (uint64_t i = at; i < image.bytes.size() && text.size() <= 4; ++i) {
    char ch = static_cast<char>(image.bytes[i]);
    if (ch == 0) return text;
    bool known = text.empty() ? ch == 'z' : (ch == 'R' || ch == 'L' || ch == 'P');
    if (!known || text.find(ch) != std::string::npos) return std::nullopt;
    text.push_back(ch);
  }
  return std::nullopt;
}

// The FDE pointer encoding of the CIE at `cie`, or nothing when the CIE
// cannot be read in the form the loader understands.
std::optional<uint8_t> CieFdeEncoding(const Image& image, uint64_t cie) {
  if (!image.Holds(cie, 9)) return std::nullopt;
  uint8_t version = image.bytes[cie + 8];
  std::optional<std::string> augmentation = Augmentation(image, cie + 9);
  if (!augmentation) return std::nullopt;
  uint64_t pos = cie + 9 + augmentation->size() + 1;
  SkipLeb128(image, pos);  // code alignment
  SkipLeb128(image, pos);  // data alignment
  if (version == 1) ++pos; else SkipLeb128(image, pos);  // return register
  SkipLeb128(image, pos);  // augmentation data length
  uint8_t fde_encoding = 0;
  for (size_t i = 1; i < augmentation->size(); ++i) {
    char ch = (*augmentation)[i];
    if (ch == 'R') {
      fde_encoding = Byte(image, pos++);
    } else if (ch == 'L') {
      ++pos;
    } else {
      uint8_t personality = Byte(image, pos++);
      ReadEncoded(image, pos, personality & 0xf, 0);
    }
  }
  return fde_encoding;
}

// The CIEs read so far by address: each is read once, however many FDEs
// name it. Nothing stands for a CIE whose FDEs get no range.
using CieCache = std::map<uint64_t, std::optional<uint8_t>>;

std::optional<uint8_t> CachedCieEncoding(const Image& image, uint64_t cie, CieCache& cache) {
  auto found = cache.find(cie);
  if (found != cache.end()) return found->second;
  std::optional<uint8_t> encoding;
  try {
    encoding = CieFdeEncoding(image, cie);
  } catch (const std::runtime_error&) {
  }
  return cache.emplace(cie, encoding).first->second;
}

// The [start, start + length) range of the FDE at `fde`, or nothing when the
// FDE or its CIE cannot be read in the form the loader understands.
std::optional<std::pair<uint64_t, uint64_t>> ReadFdeRange(const Image& image, uint64_t fde,
                                                          uint64_t start, CieCache& cies) {
  if (!image.Holds(fde, 8) || image.Word(fde) == 0xffffffff) return std::nullopt;
  std::optional<uint8_t> fde_encoding = CachedCieEncoding(image, fde + 4 - image.Word(fde + 4), cies);
  if (!fde_encoding) return std::nullopt;
  uint64_t at = fde + 8;
  ReadEncoded(image, at, *fde_encoding, 0);
  uint64_t length = ReadEncoded(image, at, *fde_encoding & 0xf, 0);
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
  CieCache cies;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t start = ReadEncoded(image, pos, table_encoding, hdr);
    uint64_t fde = ReadEncoded(image, pos, table_encoding, hdr);
    image.fde_starts.push_back(start);
    // One unreadable FDE loses only its range, never the load.
    try {
      if (auto range = ReadFdeRange(image, fde, start, cies)) image.fde_ranges.push_back(*range);
    } catch (const std::runtime_error&) {
    }
  }
}

}  // namespace

std::string CString(const Image& image, uint64_t offset) { return CString(image, offset, image.bytes.size()); }

std::string CString(const Image& image, uint64_t offset, uint64_t end) {
  end = std::min<uint64_t>(end, image.bytes.size());
  if (offset >= end) return {};
  const uint8_t* first = image.bytes.data() + offset;
  return std::string(first, std::find(first, image.bytes.data() + end, uint8_t{0}));
}

NameBudget::NameBudget(uint64_t string_table_bytes)
    : limit_((uint64_t{16} << 20) + 4 * string_table_bytes), left_(limit_) {}

void NameBudget::Take(uint64_t bytes) {
  if (bytes > left_)
    throw std::runtime_error("the symbols' names add up to more than " + std::to_string(limit_) +
                             " bytes (16 MiB and four times their string table)");
  left_ -= bytes;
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

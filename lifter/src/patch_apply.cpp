// Patch application and switchable mods: patch files are matched to the
// loaded images by build id and checked against their segments; "--patch"
// files are baked into the image, "--mod" files become switchable writes.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "patch.h"

namespace kestrune {
namespace {

std::string HexNumber(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
  return buf;
}

// Lowercase two-digit hexadecimal of at most the first `limit` bytes.
std::string HexBytesText(const std::vector<uint8_t>& bytes, size_t limit = 32) {
  std::string text;
  char buf[4];
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    text += buf;
  }
  return text;
}

const char* kEllipsis = "\xe2\x80\xa6";

bool IsPrefix(const std::vector<uint8_t>& prefix, const std::vector<uint8_t>& id) {
  return prefix.size() <= id.size() && std::equal(prefix.begin(), prefix.end(), id.begin());
}

// [offset, offset + size) lies inside [start, start + length).
bool Within(uint64_t offset, uint64_t size, uint64_t start, uint64_t length) {
  return offset >= start && offset - start <= length && size <= length - (offset - start);
}

// Does the 8-byte relocation place at `place` overlap [offset, offset + size)?
bool Overlaps(uint64_t place, uint64_t offset, uint64_t size) {
  return place < offset + size && (place >= offset || offset - place < 8);
}

const char* Region(const Segment& s) { return s.exec ? "code" : s.write ? "data" : "rodata"; }

struct Counters {
  size_t writes = 0, changed = 0, in_code = 0, bytes = 0;
};

// What Process does with each write beside reporting it.
struct Target {
  std::vector<Image>* patched = nullptr;  // patch mode: the images to write into
  std::vector<BakedWrite>* baked = nullptr;
  const std::vector<uint64_t>* mod_index = nullptr;  // mod mode
  std::vector<ModWrite>* mod_writes = nullptr;
};

class Processor {
 public:
  Processor(const std::vector<Image>& images, Target target)
      : images_(images), target_(target), word_(target.mod_writes ? "mod" : "patch") {}

  std::string Run(const std::vector<PatchFile>& files) {
    std::set<std::string> matched_sources;
    for (size_t i = 0; i < files.size(); ++i)
      if (File(files[i], i)) matched_sources.insert(files[i].source);
    for (const PatchFile& f : files)
      if (!matched_sources.count(f.source))
        throw std::runtime_error(summary_ + f.source + ": no patch matches a module's build id");
    return summary_ + detail_;
  }

 private:
  bool File(const PatchFile& f, size_t file_index) {
    std::optional<PatchTarget> target = FindPatchTarget(f, images_);
    if (!target) {
      summary_ += word_ + " " + f.path + ": build id " + HexBytesText(f.build_id) +
                  " matches no module, skipped\n";
      return false;
    }
    size_t module = target->module;
    const Image& image = images_[module];
    uint64_t header = target->header;
    Counters counters;
    for (const PatchWrite& w : f.writes) Write(f, file_index, module, header, w, counters);
    summary_ += word_ + " " + f.path + ": " + image.name + " (build id " +
                HexBytesText(image.build_id, 8) + kEllipsis + "): " + std::to_string(counters.writes) +
                " writes (" + std::to_string(counters.changed) + " change something, " +
                std::to_string(counters.in_code) + " in code), " + std::to_string(counters.bytes) +
                " bytes\n";
    return true;
  }

  void Write(const PatchFile& f, size_t file_index, size_t module, uint64_t header,
             const PatchWrite& w, Counters& counters) {
    const Image& image = images_[module];
    const Segment& segment = SegmentOfWrite(f, image, header, w.offset, w.bytes.size());
    const uint64_t o = w.offset - header, n = w.bytes.size();
    auto first = image.bytes.begin() + static_cast<std::ptrdiff_t>(o);
    std::vector<uint8_t> old(first, first + static_cast<std::ptrdiff_t>(n));
    if (target_.mod_writes) {
      RefuseOverRelocation(f, module, o, n);
      target_.mod_writes->push_back({(*target_.mod_index)[file_index], module, o, w.bytes, segment.exec});
    } else {
      Image& patched = (*target_.patched)[module];
      std::copy(w.bytes.begin(), w.bytes.end(), patched.bytes.begin() + static_cast<std::ptrdiff_t>(o));
      if (target_.baked) target_.baked->push_back({f.path, module, o, n});
    }
    ++counters.writes;
    counters.bytes += n;
    if (old != w.bytes) ++counters.changed;
    if (segment.exec) ++counters.in_code;
    detail_ += "  " + image.name + "+0x" + HexNumber(o) + " " + Region(segment) + ": " +
               HexBytesText(old) + " -> " + HexBytesText(w.bytes) + "\n";
  }

  // A relocated word is rewritten when the module is loaded, so a run-time
  // switch over it would not hold. The places are searched in sorted order
  // (a file of 100,000 writes over a module of 100,000 relocations is not
  // 10^10 steps); the one named is the first in the module's order.
  void RefuseOverRelocation(const PatchFile& f, size_t module, uint64_t o, uint64_t n) {
    const Image& image = images_[module];
    const std::vector<uint64_t>& places = SortedPlaces(module);
    auto first = std::lower_bound(places.begin(), places.end(), o < 7 ? 0 : o - 7);
    if (first == places.end() || !Overlaps(*first, o, n)) return;
    for (const Relocation& r : image.relocations)
      if (Overlaps(r.offset, o, n))
        throw std::runtime_error(f.path + ": the write at " + image.name + "+0x" + HexNumber(o) +
                                 " overlaps a relocation at 0x" + HexNumber(r.offset) +
                                 ": it cannot be switched at run time (bake it in with --patch)");
  }

  const std::vector<uint64_t>& SortedPlaces(size_t module) {
    auto [at, added] = sorted_places_.try_emplace(module);
    if (added) {
      for (const Relocation& r : images_[module].relocations) at->second.push_back(r.offset);
      std::sort(at->second.begin(), at->second.end());
    }
    return at->second;
  }

  const std::vector<Image>& images_;
  std::map<size_t, std::vector<uint64_t>> sorted_places_;
  Target target_;
  std::string word_;
  std::string summary_, detail_;
};

}  // namespace

std::optional<PatchTarget> FindPatchTarget(const PatchFile& f, const std::vector<Image>& images) {
  std::optional<size_t> found;
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i].build_id.empty() || !IsPrefix(f.build_id, images[i].build_id)) continue;
    if (found)
      throw std::runtime_error(f.path + ": build id matches both " + images[*found].name + " and " +
                               images[i].name);
    found = i;
  }
  if (!found) return std::nullopt;
  const Image& image = images[*found];
  if (image.kind == "nso") return PatchTarget{*found, 0x100};
  if (image.kind == "nro") return PatchTarget{*found, 0};
  throw std::runtime_error(f.path + ": " + image.name + " is an " + image.kind + "; patches need an NSO or NRO");
}

const Segment& SegmentOfWrite(const PatchFile& f, const Image& image, uint64_t header, uint64_t offset,
                              uint64_t size) {
  const Segment* found = nullptr;
  if (offset >= header)
    for (const Segment& s : image.segments)
      if (Within(offset - header, size, s.offset, s.size)) found = &s;
  if (!found)
    throw std::runtime_error(f.path + ": a write at IPS offset 0x" + HexNumber(offset) + " (" +
                             std::to_string(size) + " bytes) is outside " + image.name + "'s segments");
  return *found;
}

std::string ApplyPatches(const std::vector<PatchFile>& files, std::vector<Image>& images,
                         std::vector<BakedWrite>* baked) {
  Target target;
  target.patched = &images;
  target.baked = baked;
  return Processor(images, target).Run(files);
}

std::string RecordMods(const std::vector<PatchFile>& files, const std::vector<uint64_t>& mod_index,
                       const std::vector<Image>& images, std::vector<ModWrite>& writes) {
  if (mod_index.size() != files.size())
    throw std::logic_error("RecordMods: one mod index per file is needed");
  Target target;
  target.mod_index = &mod_index;
  target.mod_writes = &writes;
  return Processor(images, target).Run(files);
}

void CheckBakedWritesHold(const std::vector<BakedWrite>& baked, const std::vector<Image>& images,
                          const std::vector<uint64_t>& offsets, const Image& linked) {
  for (const BakedWrite& w : baked) {
    const Image& image = images.at(w.module);
    auto patched = image.bytes.begin() + static_cast<std::ptrdiff_t>(w.offset);
    auto now = linked.bytes.begin() + static_cast<std::ptrdiff_t>(offsets.at(w.module) + w.offset);
    if (std::equal(patched, patched + static_cast<std::ptrdiff_t>(w.size), now)) continue;
    uint64_t place = w.offset;
    for (const Relocation& r : image.relocations)
      if (Overlaps(r.offset, w.offset, w.size)) {
        place = r.offset;
        break;
      }
    throw std::runtime_error(w.path + ": the write at " + image.name + "+0x" + HexNumber(w.offset) +
                             " (" + std::to_string(w.size) + " bytes) is undone by the relocation at 0x" +
                             HexNumber(place) + " when the modules are linked");
  }
}

}  // namespace kestrune

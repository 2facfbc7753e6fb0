// Multi-module link: the console's loader would place the main module and
// its libraries side by side and bind them at run time; the lifter does the
// same once, ahead of time, so that the modules are lifted as one program.
#include "link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace kestrune {
namespace {

constexpr uint64_t kPageSize = 4096;
constexpr uint8_t kBindLocal = 0;
constexpr uint8_t kBindWeak = 2;
constexpr uint8_t kVisibilityDefault = 0;

std::string Hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
  return buf;
}

uint64_t RoundUpToPage(uint64_t size) { return (size + kPageSize - 1) & ~(kPageSize - 1); }

uint64_t Moved(uint64_t address, uint64_t offset) { return address ? address + offset : 0; }

LinkedModule LayOut(const Image& image, uint64_t offset) {
  LinkedModule m;
  m.name = image.name;
  m.offset = offset;
  m.size = RoundUpToPage(image.bytes.size());
  m.init = Moved(image.init, offset);
  m.fini = Moved(image.fini, offset);
  m.init_array = Moved(image.init_array, offset);
  m.init_array_size = image.init_array_size;
  m.fini_array = Moved(image.fini_array, offset);
  m.fini_array_size = image.fini_array_size;
  return m;
}

// Linked-image offset of a defined symbol of the module placed at `offset`.
uint64_t SymbolTarget(const DynSymbol& symbol, uint64_t offset, uint64_t base) {
  return symbol.absolute ? symbol.value - base : symbol.value + offset;
}

struct Export {
  size_t module;
  uint64_t target;
};
using ExportTable = std::unordered_map<std::string, Export>;

// Every non-local named definition, the first defining module winning, as
// the console's loader searches the modules in load order.
ExportTable BuildExports(const std::vector<Image>& images, const std::vector<LinkedModule>& modules,
                         uint64_t base) {
  ExportTable exports;
  for (size_t i = 0; i < images.size(); ++i)
    for (const DynSymbol& s : images[i].dynamic_symbols)
      if (s.defined && s.binding != kBindLocal && !s.name.empty())
        exports.emplace(s.name, Export{i, SymbolTarget(s, modules[i].offset, base)});
  return exports;
}

// Applies the relocations of one module inside the linked image.
class ModuleRelocator {
 public:
  ModuleRelocator(const Image& image, size_t index, const LinkedModule& module,
                  const ExportTable& exports, uint64_t base, Image& linked, LinkReport& report)
      : image_(image), index_(index), module_(module), exports_(exports), base_(base),
        linked_(linked), report_(report) {}

  void Run() {
    for (const Relocation& r : image_.relocations) Apply(r);
  }

 private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw std::runtime_error(image_.name + message);
  }

  // Every place must lie inside its own module: a corrupt offset must not
  // reach into the neighbour's bytes.
  uint64_t PlaceOf(const Relocation& r) const {
    if (r.offset > module_.size || module_.size - r.offset < 8)
      Fail(": relocation outside the module");
    return module_.offset + r.offset;
  }

  void Store(uint64_t place, uint64_t value) {
    std::memcpy(linked_.bytes.data() + place, &value, sizeof value);  // little-endian host
  }

  void Apply(const Relocation& r) {
    uint32_t type = static_cast<uint32_t>(r.info);
    uint64_t symbol = r.info >> 32;
    if (type == kRelocRelative) {
      ++report_.relative;
      Store(PlaceOf(r), base_ + module_.offset + static_cast<uint64_t>(r.addend));
      return;
    }
    if (type != kRelocGlobDat && type != kRelocJumpSlot && type != kRelocAbs64)
      Fail(": unsupported relocation type " + std::to_string(type) + " at " + Hex(r.offset));
    ++report_.symbolic;
    if (symbol >= image_.dynamic_symbols.size()) Fail(": relocation symbol index out of range");
    uint64_t place = PlaceOf(r);
    uint64_t addend = static_cast<uint64_t>(r.addend);
    uint64_t value = addend;
    if (uint64_t target; symbol != 0 && Resolve(image_.dynamic_symbols[symbol], target)) {
      value = addend + base_ + target;
      if ((type == kRelocGlobDat || type == kRelocJumpSlot) && r.addend == 0)
        linked_.bound_slots[place] = target;
    }
    // Jump slots stay as the module shipped them; the binding is visible
    // only in the bound-slot table.
    if (type != kRelocJumpSlot) Store(place, value);
  }

  // The linked-image offset a symbol binds to; false when it is unresolved
  // (and then recorded as such).
  bool Resolve(const DynSymbol& s, uint64_t& target) {
    bool preemptible = s.visibility == kVisibilityDefault && s.binding != kBindLocal;
    if (s.defined && !preemptible) {
      target = SymbolTarget(s, module_.offset, base_);
      return true;
    }
    auto found = exports_.find(s.name);
    if (found == exports_.end()) {
      std::string entry = image_.name + ": " + s.name;
      (s.binding == kBindWeak ? report_.weak_unresolved : report_.strong_unresolved).push_back(entry);
      return false;
    }
    if (found->second.module != index_) ++(s.defined ? report_.interposed : report_.imports_bound);
    target = found->second.target;
    return true;
  }

  const Image& image_;
  size_t index_;
  const LinkedModule& module_;
  const ExportTable& exports_;
  uint64_t base_;
  Image& linked_;
  LinkReport& report_;
};

void SortUnique(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Copies one module's bytes and tables into the linked image.
void Append(Image& linked, const Image& image, const LinkedModule& module) {
  std::copy(image.bytes.begin(), image.bytes.end(),
            linked.bytes.begin() + static_cast<std::ptrdiff_t>(module.offset));
  for (Segment s : image.segments) {
    s.offset += module.offset;
    linked.segments.push_back(s);
  }
  for (const auto& [start, end] : image.code_sections)
    linked.code_sections.emplace_back(start + module.offset, end + module.offset);
  for (uint64_t start : image.fde_starts) linked.fde_starts.push_back(start + module.offset);
  for (const auto& [address, name] : image.symbols) linked.symbols.emplace(address + module.offset, name);
  for (const auto& [address, size] : image.symbol_sizes)
    linked.symbol_sizes.emplace(address + module.offset, size);
}

void AppendList(std::string& text, const char* title, const std::vector<std::string>& entries) {
  text += title + std::to_string(entries.size()) + "\n";
  for (const std::string& e : entries) text += "  " + e + "\n";
}

}  // namespace

Image Link(const std::vector<Image>& images, uint64_t base, LinkReport& report) {
  report = LinkReport{};
  Image linked;
  linked.name = "program";
  linked.kind = "linked";
  uint64_t offset = 0;
  for (const Image& image : images) {
    report.modules.push_back(LayOut(image, offset));
    offset += report.modules.back().size;
  }
  if (images.empty()) return linked;
  linked.bytes.assign(offset, 0);
  for (size_t i = 0; i < images.size(); ++i) Append(linked, images[i], report.modules[i]);
  linked.text_start = images.front().text_start + report.modules.front().offset;
  linked.text_end = images.back().text_end + report.modules.back().offset;
  linked.entry = images.front().entry + report.modules.front().offset;

  ExportTable exports = BuildExports(images, report.modules, base);
  for (size_t i = 0; i < images.size(); ++i)
    ModuleRelocator(images[i], i, report.modules[i], exports, base, linked, report).Run();
  SortUnique(report.weak_unresolved);
  SortUnique(report.strong_unresolved);
  return linked;
}

std::string LinkReport::Text() const {
  std::string text = "modules (program-relative):\n";
  for (const LinkedModule& m : modules) {
    text += "  " + m.name + " " + Hex(m.offset) + " size " + Hex(m.size) + " init " + Hex(m.init) +
            " init_array " + Hex(m.init_array) + " (" + std::to_string(m.init_array_size / 8) +
            ") fini_array " + Hex(m.fini_array) + " (" + std::to_string(m.fini_array_size / 8) + ")\n";
  }
  text += "relocations: " + std::to_string(relative) + " relative, " + std::to_string(symbolic) +
          " symbolic (" + std::to_string(imports_bound) + " imports bound to another module, " +
          std::to_string(interposed) + " own definitions interposed by an earlier module)\n";
  AppendList(text, "weak unresolved (bound to 0): ", weak_unresolved);
  AppendList(text, "strong unresolved: ", strong_unresolved);
  return text;
}

Analysis MergeAnalyses(std::vector<Analysis> analyses, const std::vector<LinkedModule>& modules) {
  Analysis merged;
  for (size_t i = 0; i < analyses.size() && i < modules.size(); ++i) {
    const uint64_t o = modules[i].offset;
    Analysis& a = analyses[i];
    for (const auto& [address, bits] : a.seeds) merged.seeds[address + o] |= bits;
    for (Function f : a.functions) {
      f.start += o;
      f.end += o;
      merged.functions.push_back(f);
    }
    for (auto& [site, targets] : a.jump_tables) {
      for (uint64_t& t : targets) t += o;
      merged.jump_tables[site + o] = std::move(targets);
    }
    merged.unresolved_count += a.unresolved_count;
    for (uint64_t site : a.unresolved_sites) merged.unresolved_sites.push_back(site + o);
  }
  return merged;
}

std::string SlotsText(const std::map<uint64_t, uint64_t>& bound_slots) {
  std::string text;
  char line[48];
  for (const auto& [slot, target] : bound_slots) {
    std::snprintf(line, sizeof line, "%llx %llx\n", static_cast<unsigned long long>(slot),
                  static_cast<unsigned long long>(target));
    text += line;
  }
  return text;
}

}  // namespace kestrune

"""The link of real modules against what llvm-readelf says of the inputs:
the layout, the report on standard output and in link.txt, slots.txt, and
what the relocated places of the linked image hold. The modules are passed
in the runtime's order (rtld, main, subsdk0)."""
import os
import re
import shutil
import struct
import unittest

from zunt_test import KESTRUNE, LLVM_READELF, TempDir, fixture, run

LINK_IMAGE = os.environ.get("LINK_IMAGE", "link-image")
DEFAULT_BASE = 0x8000000
TYPES = {"R_AARCH64_ABS64": 257, "R_AARCH64_GLOB_DAT": 1025, "R_AARCH64_JUMP_SLOT": 1026,
         "R_AARCH64_RELATIVE": 1027}


def readelf(*args):
    result = run([LLVM_READELF, *args])
    assert result.returncode == 0, result.stderr
    return result.stdout


class Module:
    """What llvm-readelf reports of one input module."""

    def __init__(self, name, elf):
        self.name, self.elf = name, elf
        loads = re.findall(r"^\s*LOAD\s+0x\w+\s+(0x\w+)\s+0x\w+\s+0x\w+\s+(0x\w+)", readelf("-l", "-W", elf), re.M)
        self.byte_size = max(int(va, 16) + int(mem, 16) for va, mem in loads)
        self.size = (self.byte_size + 0xfff) & ~0xfff
        self.symbols = []
        self.relocations = []
        text = readelf("-r", "--dyn-syms", "-W", elf)
        for m in re.finditer(r"^\s*\d+: ([0-9a-f]{16})\s+\d+\s+(\w+)\s+(\w+)\s+(\w+)\s+(\w+)\s*(\S*)$", text, re.M):
            value, _type, bind, vis, ndx, name = m.groups()
            self.symbols.append(dict(value=int(value, 16), bind=bind, vis=vis, defined=ndx != "UND",
                                     absolute=ndx == "ABS", name=name))
        for m in re.finditer(r"^([0-9a-f]{16})\s+([0-9a-f]{16})\s+(R_AARCH64_\w+)\s+(.*)$", text, re.M):
            offset, info, type_name, rest = m.groups()
            self.relocations.append((int(offset, 16), TYPES.get(type_name, type_name),
                                     int(info, 16) >> 32, addend_of(rest)))
        tags = dict(re.findall(r"^\s*0x[0-9a-f]+\s+\((\w+)\)\s+(\S+)", readelf("-d", elf), re.M))
        self.dynamic = {k: int(tags[k], 0) if tags.get(k, "").startswith("0x") else int(tags.get(k, "0"))
                        for k in ("INIT", "INIT_ARRAY", "INIT_ARRAYSZ", "FINI_ARRAY", "FINI_ARRAYSZ")}
        with open(elf, "rb") as f:
            self.file = f.read()
        self.exec_loads = [(int(va, 16), int(fs, 16), "E" if "E" in fl else "") for va, fs, fl in re.findall(
            r"^\s*LOAD\s+0x\w+\s+(0x\w+)\s+0x\w+\s+(0x\w+)\s+0x\w+\s+([RWE ]+?)\s+0x", readelf("-l", "-W", elf), re.M)]
        self.loads = [(int(o, 16), int(va, 16), int(fs, 16)) for o, va, fs in re.findall(
            r"^\s*LOAD\s+(0x\w+)\s+(0x\w+)\s+0x\w+\s+(0x\w+)", readelf("-l", "-W", elf), re.M)]

    def in_code(self, vaddr):
        return any(va <= vaddr < va + filesz and flags == "E" for va, filesz, flags in self.exec_loads)

    def word_at(self, vaddr):
        """The 64-bit word the module file holds at an image offset."""
        for off, va, filesz in self.loads:
            if va <= vaddr and vaddr + 8 <= va + filesz:
                return struct.unpack_from("<Q", self.file, off + vaddr - va)[0]
        return 0


def addend_of(rest):
    m = re.search(r"([+-]) ([0-9a-f]+)$", rest)
    if m:
        return int(m[2], 16) * (1 if m[1] == "+" else -1)
    return int(rest.strip(), 16)  # relative: the addend alone


class Prediction:
    """The link as the loader would bind it, from the readelf facts."""

    def __init__(self, modules, base):
        self.base = base
        offset = 0
        for m in modules:
            m.offset = offset
            offset += m.size
        self.total = offset
        self.exports = {}
        for i, m in enumerate(modules):
            for s in m.symbols:
                if s["defined"] and s["bind"] != "LOCAL" and s["name"]:
                    self.exports.setdefault(s["name"], (i, self.target(m, s)))
        self.stores, self.slots, self.unchanged = {}, {}, []
        self.relative = self.symbolic = self.imports = self.interposed = 0
        self.weak, self.strong = set(), set()
        for i, m in enumerate(modules):
            for r in m.relocations:
                self.relocate(i, m, *r)

    def target(self, m, s):
        return s["value"] - self.base if s["absolute"] else s["value"] + m.offset

    def relocate(self, i, m, offset, rtype, sym, addend):
        place = m.offset + offset
        if rtype == 1027:
            self.relative += 1
            self.stores[place] = (self.base + m.offset + addend) % 2**64
            return
        self.symbolic += 1
        s = m.symbols[sym]
        value, target = addend, None
        if sym != 0:
            if not s["defined"] or (s["vis"] == "DEFAULT" and s["bind"] != "LOCAL"):
                if s["name"] in self.exports:
                    j, target = self.exports[s["name"]]
                    if j != i:
                        if s["defined"]:
                            self.interposed += 1
                        else:
                            self.imports += 1
                else:
                    (self.weak if s["bind"] == "WEAK" else self.strong).add(f"{m.name}: {s['name']}")
            else:
                target = self.target(m, s)
        if target is not None:
            value = addend + self.base + target
            if rtype in (1025, 1026) and addend == 0:
                self.slots[place] = target
        if rtype == 1026:
            self.unchanged.append((place, m.word_at(offset)))
        else:
            self.stores[place] = value % 2**64

    def report(self, modules):
        text = "modules (program-relative):\n"
        for m in modules:
            d = {k: v + m.offset if v and not k.endswith("SZ") else v for k, v in m.dynamic.items()}
            text += (f"  {m.name} {hex(m.offset)} size {hex(m.size)} init {hex(d['INIT'])} "
                     f"init_array {hex(d['INIT_ARRAY'])} ({d['INIT_ARRAYSZ'] // 8}) "
                     f"fini_array {hex(d['FINI_ARRAY'])} ({d['FINI_ARRAYSZ'] // 8})\n")
        text += (f"relocations: {self.relative} relative, {self.symbolic} symbolic ({self.imports} imports "
                 f"bound to another module, {self.interposed} own definitions interposed by an earlier module)\n")
        text += f"weak unresolved (bound to 0): {len(self.weak)}\n" + "".join(f"  {e}\n" for e in sorted(self.weak))
        text += f"strong unresolved: {len(self.strong)}\n" + "".join(f"  {e}\n" for e in sorted(self.strong))
        return text

    def slots_text(self):
        return "".join(f"{slot:x} {target:x}\n" for slot, target in sorted(self.slots.items()))


def stage(tmp, pairs):
    """Copies fixtures to files named as in the game's exefs (no extension)."""
    paths = []
    for name, fixture_name in pairs:
        path = os.path.join(tmp, name)
        shutil.copy(fixture(fixture_name), path)
        paths.append(path)
    return paths


def without_seconds(text):
    return re.sub(r"\[\d+\.\ds\]", "[_s]", text)


def read(path):
    with open(path) as f:
        return f.read()


GAME_ORDER = [("rtld", "link_rtld.elf"), ("main", "link_consumer.elf"), ("subsdk0", "link_provider.elf")]


class LinkOfFixtures(unittest.TestCase):
    def test_link_only_matches_the_prediction(self):
        for base_arg, base in [(None, DEFAULT_BASE), ("0x7100000000", 0x7100000000)]:
            with self.subTest(base=base_arg), TempDir() as tmp:
                paths = stage(tmp, GAME_ORDER)
                modules = [Module(name, p) for (name, _), p in zip(GAME_ORDER, paths)]
                expected = Prediction(modules, base)
                out = os.path.join(tmp, "out")
                args = [KESTRUNE, *paths, "-o", out, "--link-only"] + (["--base", base_arg] if base_arg else [])
                result = run(args)
                self.assertEqual(result.returncode, 0, result.stderr)
                report = expected.report(modules)
                self.assertEqual(without_seconds(result.stdout),
                                 report + f"linked at 0x{base:x}: 0x{expected.total:x} bytes [_s]\n"
                                 f"{len(expected.slots)} GOT slots statically bound\n")
                self.assertEqual(read(os.path.join(out, "link.txt")), report)
                self.assertEqual(read(os.path.join(out, "slots.txt")), expected.slots_text())
                # The fixtures cover each kind of binding.
                self.assertGreater(expected.imports, 0)
                self.assertGreater(expected.interposed, 0)
                self.assertTrue(expected.weak)
                self.assertGreater(modules[2].dynamic["INIT_ARRAY"], 0)
                self.assertEqual(sorted(os.listdir(out)), ["link.txt", "slots.txt"])

    def test_relocated_places_hold_what_the_link_stores(self):
        with TempDir() as tmp:
            paths = stage(tmp, GAME_ORDER)
            modules = [Module(name, p) for (name, _), p in zip(GAME_ORDER, paths)]
            expected = Prediction(modules, DEFAULT_BASE)
            image = os.path.join(tmp, "linked.bin")
            result = run([LINK_IMAGE, image, "8000000", *paths])
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(image, "rb") as f:
                data = f.read()
            self.assertEqual(len(data), expected.total)
            for place, value in expected.stores.items():
                self.assertEqual(struct.unpack_from("<Q", data, place)[0], value, hex(place))
            self.assertTrue(expected.unchanged)
            for place, value in expected.unchanged:
                self.assertEqual(struct.unpack_from("<Q", data, place)[0], value,
                                 f"jump slot {place:#x} keeps the module's word")
            # Bytes outside relocated places are the modules' own.
            for m in modules:
                for off, va, filesz in m.loads:
                    self.assertEqual(data[m.offset + va:m.offset + va + 16], m.file[off:off + 16])

    def test_each_module_is_discovered_with_its_own_seeds(self):
        """Extra seeds (linked-image offsets) and bound-slot targets reach
        the module they fall in, module-relative."""
        with TempDir() as tmp:
            paths = stage(tmp, GAME_ORDER)
            modules = [Module(name, p) for (name, _), p in zip(GAME_ORDER, paths)]
            expected = Prediction(modules, DEFAULT_BASE)
            functions = {m.name: sorted({s["value"] for s in m.symbols if s["defined"] and s["value"]
                                         and m.in_code(s["value"])}) for m in modules}
            extra = [modules[1].offset + functions["main"][0], modules[2].offset + functions["subsdk0"][-1],
                     expected.total + 0x100]  # past every module: no seed
            seeds = os.path.join(tmp, "seeds.txt")
            with open(seeds, "w") as f:
                f.write("".join(f"0x{s:x}\n" for s in extra))
            result = run([KESTRUNE, *paths, "--validate", "--extra-seeds", seeds])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(result.stdout.endswith(f"{len(expected.slots)} GOT slots statically bound\n"))
            for m in modules:
                with self.subTest(module=m.name):
                    stats = re.search(rf"^{m.name}: elf, .text 0x0-0x\w+, {len(m.relocations)} relocations, "
                                      r".*\n(?:.*\n)*?  extra: (\d+) / \d+\n  linked: (\d+) / \d+\n",
                                      result.stdout, re.M)
                    self.assertIsNotNone(stats, result.stdout)
                    in_module = [s - m.offset for s in extra if m.offset <= s < m.offset + m.size]
                    targets = {t - m.offset for t in expected.slots.values() if m.offset <= t < m.offset + m.size}
                    self.assertEqual(int(stats[1]), len(in_module))
                    self.assertEqual(int(stats[2]), len({t for t in targets if m.in_code(t)}))
            self.assertGreater(sum(int(n) for n in re.findall(r"^  linked: (\d+)", result.stdout, re.M)), 0)

    def test_strong_unresolved_fails_after_both_files_are_written(self):
        with TempDir() as tmp:
            paths = stage(tmp, [("main", "link_missing.elf"), ("subsdk0", "link_provider.elf")])
            out = os.path.join(tmp, "out")
            result = run([KESTRUNE, *paths, "-o", out])
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, "error: unresolved strong symbols\n")
            link_txt = read(os.path.join(out, "link.txt"))
            self.assertIn("strong unresolved: 1\n  main: missing_function\n", link_txt)
            self.assertIn(link_txt, result.stdout)
            self.assertTrue(os.path.exists(os.path.join(out, "slots.txt")))

    def test_unsupported_relocation_names_its_type_and_place(self):
        with TempDir() as tmp:
            paths = stage(tmp, [("main", "link_tls.elf"), ("subsdk0", "link_provider.elf")])
            tprel = [r for r in Module("main", paths[0]).relocations if r[1] == "R_AARCH64_TLS_TPREL64"]
            self.assertEqual(len(tprel), 1)
            result = run([KESTRUNE, *paths, "-o", os.path.join(tmp, "out")])
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr,
                             f"error: main: unsupported relocation type 1030 at {hex(tprel[0][0])}\n")

    def test_a_report_file_that_cannot_be_written_fails_the_run(self):
        for blocked in ["link.txt", "slots.txt"]:
            with self.subTest(blocked=blocked), TempDir() as tmp:
                paths = stage(tmp, GAME_ORDER)
                out = os.path.join(tmp, "out")
                os.makedirs(os.path.join(out, blocked))  # a folder where the file should go
                result = run([KESTRUNE, *paths, "-o", out, "--link-only"])
                self.assertEqual(result.returncode, 1)
                self.assertIn(blocked, result.stderr)
                self.assertNotIn("GOT slots statically bound", result.stdout)


if __name__ == "__main__":
    unittest.main()

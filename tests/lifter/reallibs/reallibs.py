#!/usr/bin/env python3
"""Lifts Debian's AArch64 libc.so.6 and libstdc++.so.6 and checks the output.

Each library is lifted with its defined dynamic FUNC and IFUNC symbols
(llvm-readelf --dyn-syms) as extra seeds. The unhandled lines of the output
are grouped by form (the disassembly with register numbers and immediates
left out) and compared with the stored list; the output's C files are
compiled with clang.

    reallibs.py [--library PATH]... [--work DIR] [--list FILE] [--update]
                [--compile all|none|N,NAME,...] [--opt -O1] [--jobs N] [--measure]
                [--first-build-against KESTRUNE]

--compile all compiles every .c file of the output; a list compiles only
the function files named in it, by number (funcs_NNNN.c) or by a dynamic
function they define (qsort), with the helper, table and runtime sources. --update rewrites the stored list, keeping the reasons of
the forms that stay. --measure times the lift with /usr/bin/time -v and the
whole output's compilation at -O2 with 2 and with 8 jobs, then lifts and
compiles the function files as the game build does (--trace-pc=func,
clang -O1 with its options) and prints their bytes of C and the compiler's
processor seconds per 10,000 guest instructions.

--first-build-against KESTRUNE does only that last step, with this lifter and
with the other lifter given, in one run (--jobs compiles at a time), and then
again over the same words: each function of this lifter whose words the
other lifter's functions starting inside it lift exactly, once each, with
those functions, regrouped alike into files with each lifter's own head, so
that the figures per 10,000 instructions count the same instructions.

Exit status 1 when a form is new or gone, a stored form has no reason, or a
file does not compile.
"""
import argparse
import collections
import concurrent.futures
import difflib
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
LIB_DIR = "/usr/aarch64-linux-gnu/lib"
LIBRARIES = [os.path.join(LIB_DIR, "libc.so.6"), os.path.join(LIB_DIR, "libstdc++.so.6")]
LIST = os.path.join(HERE, "unhandled.txt")
READELF = os.environ.get("LLVM_READELF", "llvm-readelf-16")
LLVM_MC = os.environ.get("LLVM_MC", "llvm-mc-16")
CLANG = os.environ.get("CLANG", "clang-16")
UNHANDLED_LINE = re.compile(r"dudori_unhandled\(c,0x([0-9a-f]{8})U,g_module_base\+0x([0-9a-f]+)ULL\)")
# A run of words not translated: their table and the address of the first.
UNHANDLED_RUN = re.compile(r"static const uint32_t _w\[\d+\] = \{([^}]*)\}; (?:if \(dudori_unhandled_words\(c,_w,\d+u,"
                           r"|for \(unsigned _i = 0; _i < \d+u; \+\+_i\) \{ (?:RT_PC\([^;]*\); )?dudori_unhandled\(c,_w\[_i\],)"
                           r"g_module_base\+0x([0-9a-f]+)ULL")
SECTION_LINE = re.compile(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([A-Za-z]*)\s")
EMITTED_LINE = re.compile(r"emitted (\d+) functions, (\d+) instructions \((\d+) unhandled\) in (\d+) files")
TEXT_RANGE = re.compile(r", \.text 0x([0-9a-f]+)-0x([0-9a-f]+),")
NO_REASON = "(none yet)"


BUILD = os.environ.get("ZUNT_BUILD", os.path.join(ROOT, "build"))


def kestrune_path():
    return os.environ.get("KESTRUNE") or os.path.join(BUILD, "lifter", "kestrune")


# ---------------------------------------------------------------- seeds

def dynamic_functions(library):
    """(name, offset) of the library's defined FUNC and IFUNC dynamic symbols
    (the image offsets are the library's own virtual addresses); names lose
    their version, so a name may come more than once."""
    out = subprocess.run([READELF, "--dyn-syms", "--wide", library], capture_output=True, text=True, check=True)
    functions = []
    for line in out.stdout.splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) < 8 or not fields[0].endswith(":") or fields[3] not in ("FUNC", "IFUNC"):
            continue
        if fields[6] == "UND":
            continue
        functions.append((fields[7].split("@")[0], int(fields[1], 16)))
    return functions


def dynamic_function_seeds(library):
    return sorted({offset for _, offset in dynamic_functions(library)})


# ---------------------------------------------------------------- lifting

class Lift:
    def __init__(self, library, out_dir):
        self.library, self.out_dir = library, out_dir
        self.name = os.path.basename(library)
        self.stdout = ""
        self.functions = self.instructions = self.unhandled = self.files = 0
        self.text_bytes = 0
        self.seconds = 0.0
        self.peak_kib = None


def lift(library, work, kestrune, measure=False, options=()):
    """Runs the lifter on the library into work/<name>/out."""
    name = os.path.basename(library)
    folder = os.path.join(work, name)
    out_dir = os.path.join(folder, "out")
    os.makedirs(folder, exist_ok=True)
    if os.path.isdir(out_dir):
        shutil.rmtree(out_dir)
    seeds_file = os.path.join(folder, "seeds.txt")
    with open(seeds_file, "w") as f:
        f.writelines("%x\n" % s for s in dynamic_function_seeds(library))
    command = [kestrune, *options, library, "-o", out_dir, "--extra-seeds", seeds_file]
    time_log = os.path.join(folder, "time.txt")
    if measure:
        command = ["/usr/bin/time", "-v", "-o", time_log] + command
    start = time.monotonic()
    result = subprocess.run(command, capture_output=True, text=True)
    seconds = time.monotonic() - start
    if result.returncode != 0:
        sys.exit("reallibs: %s failed on %s (exit %d):\n%s" % (kestrune, library, result.returncode, result.stderr))
    done = Lift(library, out_dir)
    done.stdout, done.seconds = result.stdout, seconds
    emitted = EMITTED_LINE.search(result.stdout)
    text = TEXT_RANGE.search(result.stdout)
    if not emitted or not text:
        sys.exit("reallibs: unexpected lifter output for %s:\n%s" % (library, result.stdout))
    done.functions, done.instructions, done.unhandled, done.files = map(int, emitted.groups())
    done.text_bytes = int(text.group(2), 16) - int(text.group(1), 16)
    if measure:
        with open(time_log) as f:
            peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
        done.peak_kib = int(peak.group(1)) if peak else None
    return done


def unhandled_sites(out_dir):
    """Counter of (word, image offset) of the output's unhandled lines and runs."""
    sites = collections.Counter()
    for name in sorted(os.listdir(out_dir)):
        if name.endswith(".c"):
            with open(os.path.join(out_dir, name)) as f:
                text = f.read()
            sites.update((int(w, 16), int(a, 16)) for w, a in UNHANDLED_LINE.findall(text))
            for words, first in UNHANDLED_RUN.findall(text):
                sites.update((int(w.rstrip("U"), 16), int(first, 16) + 4 * k) for k, w in enumerate(words.split(",")))
    return sites


def sections(library):
    """(name, address, size, executable) of the library's allocated sections."""
    out = subprocess.run([READELF, "-S", "--wide", library], capture_output=True, text=True, check=True)
    found = []
    for line in out.stdout.splitlines():
        m = SECTION_LINE.match(line)
        if m and "A" in m.group(5):
            found.append((m.group(1), int(m.group(2), 16), int(m.group(4), 16), "X" in m.group(5)))
    return found


def split_by_section(sites, library):
    """(Counter of the words in executable sections, Counter of the other
    words by section name). The lifter's code range is the whole executable
    segment, which in these libraries also holds the symbol tables, read-only
    data and unwind tables: words there are data lifted as code."""
    secs = sections(library)
    code, data = collections.Counter(), collections.Counter()
    for (word, address), n in sites.items():
        inside = [s for s in secs if s[1] <= address < s[1] + s[2]]
        if inside and inside[0][3]:
            code[word] += n
        else:
            data[inside[0][0] if inside else "(between sections)"] += n
    return code, data


# ---------------------------------------------------------------- forms

def disassemble(words):
    """llvm-mc's text of each word; None for a word it does not decode."""
    words = list(words)
    if not words:
        return {}
    source = "".join(" ".join("0x%02x" % ((w >> s) & 0xff) for s in (0, 8, 16, 24)) + "\n" for w in words)
    result = subprocess.run([LLVM_MC, "--disassemble", "-triple=aarch64", "-mattr=+all"],
                            input=source, capture_output=True, text=True)
    invalid = {int(m.group(1)) - 1 for m in re.finditer(r"<stdin>:(\d+):\d+: warning: invalid instruction encoding",
                                                        result.stderr)}
    texts = [line.strip().replace("\t", " ") for line in result.stdout.splitlines()
             if line.startswith("\t") and not line.strip().startswith(".")]
    decoded = [w for i, w in enumerate(words) if i not in invalid]
    if len(texts) != len(decoded):
        raise RuntimeError("llvm-mc gave %d instructions for %d words" % (len(texts), len(decoded)))
    out = dict.fromkeys(words)
    out.update(zip(decoded, texts))
    return out


REGISTER = re.compile(r"\b([wxbhsdqvz]|pn?)([0-9]|[12][0-9]|3[01])\b")
IMMEDIATE = re.compile(r"#-?(0x[0-9a-f]+|[0-9]+(\.[0-9]+(e[-+]?[0-9]+)?)?)")


def form_of(text):
    """The form of a disassembled word: register numbers and immediates are
    left out, the mnemonic, the register kinds, arrangements, shifts and
    system register names stay."""
    if text is None:
        return "(no instruction)"
    text = REGISTER.sub(lambda m: m.group(1) + "N", text)
    return re.sub(r"\s+", " ", IMMEDIATE.sub("#imm", text)).strip()


def pattern_of(words):
    """The bits the words share, most significant first; 'x' where they differ."""
    ones = zeros = 0xffffffff
    for w in words:
        ones &= w
        zeros &= ~w & 0xffffffff
    return "".join("1" if ones >> b & 1 else "0" if zeros >> b & 1 else "x" for b in range(31, -1, -1))


class Form:
    def __init__(self, form):
        self.form = form
        self.words = collections.Counter()
        self.example = None
        self.disassembly = ""
        self.reason = NO_REASON

    @property
    def count(self):
        return sum(self.words.values())


def group_forms(words):
    """Forms by name from a counter of unhandled words."""
    texts = disassemble(sorted(words))
    forms = {}
    for w in sorted(words, key=lambda w: (-words[w], w)):
        form = forms.setdefault(form_of(texts[w]), Form(form_of(texts[w])))
        form.words[w] += words[w]
        if form.example is None:
            form.example, form.disassembly = w, texts[w] or "(not decoded)"
    return forms


# ---------------------------------------------------------------- the stored list

def read_list(path):
    """{library: {form: Form}} from the stored list."""
    libraries = {}
    current = form = None
    if not os.path.exists(path):
        return libraries
    with open(path) as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = libraries.setdefault(line[1:-1], {})
                continue
            key, _, value = line.strip().partition(": ")
            if current is None or (key != "form" and form is None):
                sys.exit("reallibs: %s:%d: a line outside a library's form" % (path, number))
            if key == "form":
                form = current.setdefault(value, Form(value))
            elif key == "example":
                word, _, text = value.partition(" ")
                form.example, form.disassembly = int(word, 16), text.strip()
            elif key == "pattern":
                form.pattern = value
            elif key == "count":
                form.stored_count = int(value)
            elif key == "reason":
                form.reason = value
            else:
                sys.exit("reallibs: %s:%d: unknown field %r" % (path, number, key))
    return libraries


def write_list(path, libraries, header):
    lines = header[:]
    for name in sorted(libraries):
        lines.append("")
        lines.append("[%s]" % name)
        for form in sorted(libraries[name].values(), key=lambda f: (-f.count, f.form)):
            lines += ["form: " + form.form,
                      "  pattern: " + pattern_of(form.words),
                      "  example: 0x%08x %s" % (form.example, form.disassembly),
                      "  count: %d" % form.count,
                      "  reason: " + form.reason]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def list_header(path):
    header = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                if not line.startswith("#"):
                    break
                header.append(line.rstrip("\n"))
    return header


def compare(name, found, stored):
    """Problems (new or gone forms, forms without a reason) and notes (count changes)."""
    problems, notes = [], []
    for key in sorted(set(found) - set(stored)):
        f = found[key]
        problems.append("%s: new unhandled form %r: %d words, e.g. 0x%08x %s" % (name, key, f.count, f.example, f.disassembly))
    for key in sorted(set(stored) - set(found)):
        problems.append("%s: form %r is no longer unhandled (remove it from the list with --update)" % (name, key))
    for key in sorted(set(found) & set(stored)):
        if stored[key].reason == NO_REASON:
            problems.append("%s: form %r has no reason in the list" % (name, key))
        if getattr(stored[key], "stored_count", None) not in (None, found[key].count):
            notes.append("%s: form %r: %d words (list: %d)" % (name, key, found[key].count, stored[key].stored_count))
    return problems, notes


# ---------------------------------------------------------------- compiling

def c_files(out_dir, selection, library):
    """The .c files to compile: "all", "none", or a comma-separated list of
    function files given by number (funcs_NNNN.c) or by the name of a
    dynamic function they define; a list adds the helper, table and runtime
    sources."""
    names = sorted(n for n in os.listdir(out_dir) if n.endswith(".c"))
    if selection == "all":
        return names
    if selection == "none":
        return []
    function_files = [n for n in names if re.fullmatch(r"funcs_\d{4,}\.c", n)]
    wanted = set()
    for item in selection.split(","):
        if item.isdigit():
            name = "funcs_%04d.c" % int(item)
            if name not in function_files:
                sys.exit("reallibs: the output has no %s" % name)
        else:
            offset = dict(reversed(dynamic_functions(library))).get(item)
            if offset is None:
                sys.exit("reallibs: %s has no dynamic function %s" % (library, item))
            name = file_defining(out_dir, function_files, offset)
            if name is None:
                sys.exit("reallibs: no output file defines %s (f_%x)" % (item, offset))
        wanted.add(name)
    return [n for n in names if n in wanted or n not in function_files]


def file_defining(out_dir, function_files, offset):
    definition = "\nvoid f_%x(GuestContext* c) {" % offset
    for name in function_files:
        with open(os.path.join(out_dir, name)) as f:
            if definition in f.read():
                return name
    return None


def compile_one(out_dir, name, opt):
    start = time.monotonic()
    result = subprocess.run([CLANG, opt, "-c", "-w", "-fPIC", "-o", "/dev/null", name],
                            cwd=out_dir, capture_output=True, text=True)
    return name, result.returncode, result.stderr, time.monotonic() - start


def compile_all(out_dir, names, opt, jobs, verbose=False):
    """(failures as (name, first error lines), wall seconds)."""
    start = time.monotonic()
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, code, err, seconds in pool.map(lambda n: compile_one(out_dir, n, opt), names):
            if verbose:
                print("  %s %s [%.1fs]" % (name, "failed" if code else "ok", seconds), flush=True)
            if code != 0:
                errors = [l for l in err.splitlines() if "error:" in l]
                failures.append((name, "\n    ".join(errors[:5]) or err.strip()[:400]))
    return failures, time.monotonic() - start


def output_size(out_dir):
    names = os.listdir(out_dir)
    return len(names), sum(os.path.getsize(os.path.join(out_dir, n)) for n in names)


# ---------------------------------------------------------------- main

def report_lift(done, forms, data):
    files, size = output_size(done.out_dir)
    print("%s: %d functions, %d words (%d unhandled), %d function and helper files; output %d files, %d bytes [%.1fs]"
          % (done.name, done.functions, done.instructions, done.unhandled, done.files, files, size, done.seconds))
    print("  %d unhandled words lie outside the executable sections (data lifted as code): %s"
          % (sum(data.values()), ", ".join("%s %d" % kv for kv in data.most_common())))
    print("  %d unhandled words in executable sections, by form:" % sum(f.count for f in forms.values()))
    for form in sorted(forms.values(), key=lambda f: (-f.count, f.form)):
        print("  %6d  %-44s %s  e.g. 0x%08x %s" % (form.count, form.form, pattern_of(form.words),
                                                  form.example, form.disassembly))


def load_lift_run():
    """tests/guest/lift-run as a module, for the game build's options."""
    import importlib.machinery
    import types
    path = os.path.join(ROOT, "tests", "guest", "lift-run")
    loader = importlib.machinery.SourceFileLoader("lift_run", path)
    module = types.ModuleType(loader.name)
    module.__file__ = path
    loader.exec_module(module)
    return module


def compile_cpu(command, cwd):
    """Processor seconds (user and system) of one compile, or None if it failed."""
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime if process.returncode == 0 else None


def game_build_cost(library, work, kestrune, jobs):
    """What the game build pays for the library's lifted function files: the
    lift with the game build's options, every funcs_*.c compiled as the game
    build compiles it (clang -O1), the bytes of C and the compiler's
    processor seconds per 10,000 guest instructions."""
    lift_run = load_lift_run()
    done = lift(library, os.path.join(work, "game"), kestrune, options=lift_run.GAME_LIFT_FLAGS)
    names = sorted(n for n in os.listdir(done.out_dir) if n.startswith("funcs_") and n.endswith(".c"))
    size = sum(os.path.getsize(os.path.join(done.out_dir, n)) for n in names)

    def cpu(name):
        command = lift_run.lifted_compile_command(name, "/dev/null", done.out_dir, True)
        return compile_cpu([CLANG] + command[1:], done.out_dir)

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        seconds = list(pool.map(cpu, names))
    if None in seconds:
        sys.exit("reallibs: %s: a function file does not compile with the game build's options" % done.name)
    per = 10000.0 / done.instructions
    print("measure: %s: game build (%s, clang -O1): %d instructions in %d function files, %d bytes of C, "
          "%.1fs of clang CPU: %.0f bytes and %.3fs of clang CPU per 10,000 instructions"
          % (done.name, " ".join(lift_run.GAME_LIFT_FLAGS), done.instructions, len(names), size, sum(seconds),
             size * per, sum(seconds) * per))


# The game build's function files: a definition, the words it lifts.
# A function handed the gate state by its callers is defined as fg_<start>,
# its entry f_<start> on one line behind it; one whose direct calls say so
# (ZR_ENTERED_BY_CALL) as fk_<start>, with fg_ and f_ on two lines behind it;
# one whose calls hand it its argument registers as fa_<start> (uint64_t
# where it hands x0 back, ZR_SHARED where a later file calls it),
# f_ on one line behind it.
GATE_ARGUMENTS = "(GuestContext* c, unsigned zrv_g)"
CALLED_SIGNATURE = "static inline __attribute__((always_inline)) void %s(GuestContext* c, unsigned zrv_g, int zrv_called)"
DEFINITION = re.compile(r"^(?:void (f_[0-9a-f]+)\(GuestContext\* c\)|static void (fg_[0-9a-f]+)"
                        r"\(GuestContext\* c, unsigned zrv_g\)|static inline __attribute__\(\(always_inline\)\) void "
                        r"(fk_[0-9a-f]+)\(GuestContext\* (?:restrict )?c, unsigned zrv_g, int zrv_called\)"
                        r"|static inline __attribute__\(\(always_inline\)\) int "
                        r"(fqt_[0-9a-f]+)\(GuestContext\* restrict c, uint64_t zr_base\)"
                        r"|(?:static|ZR_SHARED) (?:void|uint64_t) (fa_[0-9a-f]+)\(GuestContext\* c(?:, uint64_t zra[0-7])+(?:, uint64_t zrhf)?\)) \{$", re.M)
DECLARATION = re.compile(r"^(?:void (fp?_[0-9a-f]+)\(GuestContext\* c\)|static void (fg_[0-9a-f]+)"
                         r"\(GuestContext\* c, unsigned zrv_g\)|static inline __attribute__\(\(always_inline\)\) void "
                         r"(fk_[0-9a-f]+)\(GuestContext\* (?:restrict )?c, unsigned zrv_g, int zrv_called\));\n", re.M)
GATE_ENTRY = re.compile(r"(?:\nstatic void fg_[0-9a-f]+\(GuestContext\* c, unsigned zrv_g\) \{ fk_[0-9a-f]+\(c, zrv_g, 1\); \})?"
                        r"\nvoid f_[0-9a-f]+\(GuestContext\* c\) \{ f[gk]_[0-9a-f]+\(c, ZRV_FPX_STATE\(c\)(?:, 0)?\); \}$"
                        r"|\nvoid f_[0-9a-f]+\(GuestContext\* c\) \{ fq_[0-9a-f]+\(c, g_module_base\); \}$"
                        r"|\nvoid f_[0-9a-f]+\(GuestContext\* c\) \{ fa_[0-9a-f]+\(c(?:, c->x\[[0-7]\])+(?:, 0)?\); \}$")
WORD_COMMENT = re.compile(r"/\* ([0-9a-f]+): [0-9a-f]{8} \*/")
REFERENCE = re.compile(r"\b(f[pgk]?_[0-9a-f]+)\b")
ATTRIBUTE_LINES = re.compile(r"(?:^ZR_[A-Z_]+\n)+\Z", re.M)
GROUP_INSTRUCTIONS = 45000


def top_level_items(text):
    """The text cut after each line that ends a top-level item: a line, a
    macro, a comment or a function with its braces."""
    items, current, depth, comment = [], [], 0, False
    for line in text.splitlines(True):
        current.append(line)
        code = line
        if comment:
            if "*/" not in line:
                continue
            comment, code = False, line.split("*/", 1)[1]
        code = re.sub(r"/\*.*?\*/", "", code)
        if "/*" in code:
            comment, code = True, code.split("/*", 1)[0]
        depth += code.count("{") - code.count("}")
        if depth == 0 and not comment and not line.rstrip("\n").endswith("\\"):
            items.append("".join(current))
            current = []
    return items + ["".join(current)] if current else items


def merged_items(first, second):
    """The top-level items of both texts in order, those they share once: a
    file's head holds the helpers its own functions use, each head a few."""
    a, b = top_level_items(first), top_level_items(second)
    out, defined = [], set()
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
        for item in a[i1:i2] + (b[j1:j2] if tag != "equal" else []):
            # The heads may hold a helper at different places: it is defined once.
            if item.startswith("static "):
                if item in defined:
                    continue
                defined.add(item)
            out.append(item)
    return "".join(out)


class LiftedFunctions:
    """The function definitions of an output's funcs_NNNN.c files by start,
    each with its text and the set of word addresses it lifts; a head
    holding every helper of the files' heads, without their declarations,
    and every name declared."""

    def __init__(self, out_dir):
        self.functions, self.head, self.declared = {}, "", set()
        for name in sorted(n for n in os.listdir(out_dir) if re.fullmatch(r"funcs_\d{4,}\.c", n)):
            with open(os.path.join(out_dir, name)) as f:
                self.read_file(name, f.read())

    def read_file(self, name, text):
        cuts = [self.attributes_start(text, m.start()) for m in DEFINITION.finditer(text)]
        if not cuts:
            return
        self.declared |= {"".join(names) for names in DECLARATION.findall(text[:cuts[0]])}
        self.head = merged_items(self.head, DECLARATION.sub("", text[:cuts[0]]))
        for first, end in zip(cuts, cuts[1:] + [len(text)]):
            chunk = text[first:end]
            if not chunk.rstrip().endswith("\n}") and not GATE_ENTRY.search(chunk.rstrip()):
                sys.exit("reallibs: %s: text after the function at %d that is not a function" % (name, first))
            definition = DEFINITION.search(chunk)
            start = int(next(g for g in definition.groups() if g).split("_")[1], 16)
            words = {int(a, 16) for a in WORD_COMMENT.findall(chunk)}
            for run, at in UNHANDLED_RUN.findall(chunk):
                words.update(int(at, 16) + 4 * k for k in range(len(run.split(","))))
            if start in self.functions:
                sys.exit("reallibs: %s: f_%x defined twice" % (name, start))
            self.functions[start] = (chunk.rstrip() + "\n\n", frozenset(words))

    @staticmethod
    def attributes_start(text, definition):
        """Where the attribute lines (ZR_NOINLINE) in front of a definition begin."""
        before = ATTRIBUTE_LINES.search(text, max(0, definition - 200), definition)
        return before.start() if before else definition

    def write_groups(self, out_dir, groups):
        """Writes common_NNNN.c files, one per group of starts: the head, the
        declarations the group's functions use and their definitions."""
        names = []
        for number, starts in enumerate(groups):
            bodies = "".join(self.functions[s][0] for s in starts)
            # Every function named, those of the group too: one may call a later one.
            used = sorted(set(REFERENCE.findall(bodies)) & (self.declared | {"f_%x" % s for s in self.functions}))
            name = "common_%04d.c" % number
            with open(os.path.join(out_dir, name), "w") as f:
                f.write(self.head + "".join(declaration(u) for u in used) + "\n" + bodies)
            names.append(name)
        return names


def declaration(name):
    if name.startswith("fg_"):
        return "static void %s%s;\n" % (name, GATE_ARGUMENTS)
    if name.startswith("fk_"):
        return CALLED_SIGNATURE % name + ";\n"
    return "void %s(GuestContext* c);\n" % name


def same_words(old, new):
    """Pairs of (old starts, new start) that lift the same words: the new
    lifter's function and the old lifter's functions that start inside it,
    where these together lift each of its words once and nothing else (the
    old lifter cut some functions at starts that only data made)."""
    units, taken = [], set()
    for start, (_, words) in sorted(new.functions.items()):
        olds = sorted(o for o in words | {start} if o in old.functions)
        covered = [w for o in olds for w in old.functions[o][1]]
        if olds and len(covered) == len(words) and set(covered) == words and not taken.intersection(olds):
            taken.update(olds)
            units.append((olds, start))
    return units


def common_groups(old, new):
    """The same words cut by address into groups of about GROUP_INSTRUCTIONS
    instructions: ([old starts], [new starts]) a group."""
    groups, count = [], GROUP_INSTRUCTIONS
    for olds, start in same_words(old, new):
        if count >= GROUP_INSTRUCTIONS:
            groups.append(([], []))
            count = 0
        groups[-1][0].extend(olds)
        groups[-1][1].append(start)
        count += len(new.functions[start][1])
    return groups


def first_build_against(library, work, lifters, jobs):
    """The game build's cost with an old and a new lifter in one run: every
    function file, then only the functions that lift the same words."""
    lift_run = load_lift_run()
    runs = []
    for number, kestrune in enumerate(lifters):
        done = lift(library, os.path.join(work, "first-build-%d" % number), kestrune, options=lift_run.GAME_LIFT_FLAGS)
        runs.append((kestrune, done, LiftedFunctions(done.out_dir)))
    groups = common_groups(runs[0][2], runs[1][2])
    tasks = []
    for number, (_, done, lifted) in enumerate(runs):
        whole = sorted(n for n in os.listdir(done.out_dir) if n.startswith("funcs_") and n.endswith(".c"))
        tasks += [(number, "whole", done.out_dir, n) for n in whole]
        mine = [g[number] for g in groups]
        tasks += [(number, "common", done.out_dir, n) for n in lifted.write_groups(done.out_dir, mine)]

    def cpu(task):
        command = lift_run.lifted_compile_command(task[3], "/dev/null", task[2], True)
        return compile_cpu([CLANG] + command[1:], task[2])

    # Interleaved, so that the machine's load falls alike on every lifter.
    tasks.sort(key=lambda t: (t[3], t[0]))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        seconds = list(pool.map(cpu, tasks))
    common_words = sum(len(runs[1][2].functions[s][1]) for g in groups for s in g[1])
    for number, (kestrune, done, lifted) in enumerate(runs):
        for kind, instructions in (("whole", done.instructions), ("common", common_words)):
            mine = [(t, s) for t, s in zip(tasks, seconds) if t[0] == number and t[1] == kind]
            if any(s is None for _, s in mine):
                sys.exit("reallibs: %s: %s: a %s file does not compile" % (done.name, kestrune, kind))
            size = sum(os.path.getsize(os.path.join(t[2], t[3])) for t, _ in mine)
            cpu_seconds = sum(s for _, s in mine)
            per = 10000.0 / instructions if instructions else 0.0
            what = ("%d functions" % len(lifted.functions) if kind == "whole" else
                    "%d of %d functions (the same words)" % (sum(len(g[number]) for g in groups), len(lifted.functions)))
            print("first build: %s: %s: %s: %s, %d instructions in %d files, %d bytes of C, %.1fs of clang CPU: "
                  "%.0f bytes and %.3fs per 10,000 instructions"
                  % (done.name, kestrune, kind, what, instructions, len(mine), size, cpu_seconds,
                     size * per, cpu_seconds * per), flush=True)


def measure(done, jobs_list):
    files, size = output_size(done.out_dir)
    code = sum(s[2] for s in sections(done.library) if s[3])
    print("measure: %s: lift %.2fs (median of 3), peak memory %d KiB" % (done.name, done.seconds, done.peak_kib))
    print("measure: %s: %d bytes in executable sections: %.0f bytes/s; %d bytes of executable segment: %.0f bytes/s;"
          " %d words: %.0f words/s" % (done.name, code, code / done.seconds, done.text_bytes,
                                       done.text_bytes / done.seconds, done.instructions,
                                       done.instructions / done.seconds))
    print("measure: %s: output %d files, %d bytes" % (done.name, files, size))
    names = c_files(done.out_dir, "all", done.library)
    for jobs in jobs_list:
        failures, seconds = compile_all(done.out_dir, names, "-O2", jobs)
        print("measure: %s: clang -O2 of %d files with %d jobs: %.1fs wall%s"
              % (done.name, len(names), jobs, seconds, " (%d failed)" % len(failures) if failures else ""))
    print("measure: nproc %d" % os.cpu_count())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", action="append", help="library to lift (default: libc.so.6 and libstdc++.so.6)")
    parser.add_argument("--work", default=os.path.join(BUILD, "reallibs"))
    parser.add_argument("--list", default=LIST)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--compile", default="all")
    parser.add_argument("--opt", default="-O1")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--measure", action="store_true")
    parser.add_argument("--first-build-against", metavar="KESTRUNE")
    args = parser.parse_args()

    kestrune = kestrune_path()
    if not os.access(kestrune, os.X_OK):
        sys.exit("reallibs: no lifter at %s (set KESTRUNE or ZUNT_BUILD)" % kestrune)
    libraries = args.library or LIBRARIES
    if args.first_build_against:
        for library in libraries:
            first_build_against(library, os.path.abspath(args.work), [args.first_build_against, kestrune], args.jobs)
        return 0
    stored = read_list(args.list)
    problems, notes, found_all = [], [], {}
    for library in libraries:
        if not os.path.isfile(library):
            sys.exit("reallibs: %s not found (Debian packages libc6-arm64-cross, libstdc++6-arm64-cross)" % library)
        done = lift(library, os.path.abspath(args.work), kestrune, measure=args.measure)
        if args.measure:
            # The median of three lifts; the peak memory of the largest.
            runs = [done] + [lift(library, os.path.abspath(args.work), kestrune, measure=True) for _ in range(2)]
            done.seconds = sorted(r.seconds for r in runs)[1]
            done.peak_kib = max(r.peak_kib or 0 for r in runs)
        sites = unhandled_sites(done.out_dir)
        if sum(sites.values()) != done.unhandled:
            problems.append("%s: the lifter counted %d unhandled words, the output holds %d"
                            % (done.name, done.unhandled, sum(sites.values())))
        words, data = split_by_section(sites, library)
        forms = group_forms(words)
        report_lift(done, forms, data)
        found_all[done.name] = forms
        p, n = compare(done.name, forms, stored.get(done.name, {}))
        notes += n
        if not args.update:
            problems += p
        names = c_files(done.out_dir, args.compile, library)
        if names:
            failures, seconds = compile_all(done.out_dir, names, args.opt, args.jobs, verbose=True)
            print("%s: clang %s of %d files with %d jobs: %d failed [%.1fs]"
                  % (done.name, args.opt, len(names), args.jobs, len(failures), seconds))
            problems += ["%s: %s does not compile:\n    %s" % (done.name, name, err) for name, err in failures]
        if args.measure:
            measure(done, (2, 8))
            game_build_cost(library, os.path.abspath(args.work), kestrune, args.jobs)

    if args.update:
        merged = dict(stored)
        for name, forms in found_all.items():
            for key, form in forms.items():
                if key in stored.get(name, {}):
                    form.reason = stored[name][key].reason
            merged[name] = forms
        write_list(args.list, merged, list_header(args.list))
        print("reallibs: wrote %s" % args.list)
    for note in notes:
        print("note: " + note)
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

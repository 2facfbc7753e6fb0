"""The two host sides of the vector bench: the emitter's blocks ("simd") and
the instruction translator's text alone ("no-simd", what `kestrune --no-simd`
writes) for the same covered words.

Both are framed by the translator bench's host program (host.py there) over
the same state layout; the emitter's side adds "zr_simd.h" after the runtime
header, the translator's side adds the generated runtime's estimate section,
as the translator bench does. Each side is compiled twice: once warning-free
as a generated function source, once as the program that runs the states.
"""
import os
import re

import host
import tools
from tools import BenchError

SIMD, NO_SIMD = "simd", "no-simd"
SIDES = (SIMD, NO_SIMD)
LABELS = {SIMD: "emitter", NO_SIMD: "translator"}

# A generated function source includes "zr_funcs.h", then "zr_simd.h" when
# it holds emitted vector code.
SYNTAX_PRELUDES = {SIMD: '#include "zr_funcs.h"\n#include "zr_simd.h"\n',
                   NO_SIMD: '#include "zr_funcs.h"\n'}
RUNTIME_INCLUDE = '#include "dudori_runtime.h"\n'


def emit(words):
    """(text, covered) for each word from simd-words."""
    request = "".join("%08x\n" % w for w in words)
    out = tools.run([tools.tool("SIMD_WORDS", "simd-words")], "simd-words",
                    stdin=request.encode()).decode()
    results, lines = [], []
    for line in out.split("\n")[:-1]:
        m = re.fullmatch(r"@@ covered=([01])", line)
        if m:
            results.append(("".join(l + "\n" for l in lines), m.group(1) == "1"))
            lines = []
        else:
            lines.append(line)
    if len(results) != len(words):
        raise BenchError("simd-words answered %d of %d words" % (len(results), len(words)))
    return results


def translate(cases):
    """The translator's text of each case (translated at pc 0: the words do
    not read the pc); a word it leaves unhandled marks its records."""
    for case, (text, unhandled) in zip(cases, tools.translate([(c.word, 0) for c in cases])):
        case.texts[NO_SIMD] = text
        case.unhandled = unhandled


def include_dirs(work, header_dir):
    """The runtime header's folder and one with the generated "zr_simd.h"."""
    folder = os.path.join(work, "simd-header")
    os.makedirs(folder, exist_ok=True)
    text = tools.run([tools.tool("SIMD_WORDS", "simd-words"), "--header"], "simd-words --header")
    with open(os.path.join(folder, "zr_simd.h"), "wb") as f:
        f.write(text)
    return [tools.runtime_header(work, header_dir), folder]


def bodies(side, cases):
    # (void)c: a block that only writes the zero register does not use c.
    return ["    (void)c;\n    " + case.texts[side] for case in cases]


def program(side, cases, estimate):
    """The host program that runs each case's text over its states."""
    texts = [(body, len(c.states)) for body, c in zip(bodies(side, cases), cases)]
    if side == NO_SIMD:
        return host.program(texts, 0, estimate)
    text = host.program(texts, 0)
    if RUNTIME_INCLUDE not in text:
        raise BenchError("the host program of the translator bench no longer includes "
                         "dudori_runtime.h as expected")
    return text.replace(RUNTIME_INCLUDE, RUNTIME_INCLUDE + '#include "zr_simd.h"\n', 1)


def check_syntax(side, cases, folder, dirs, cc):
    """The texts compile warning-free as a generated source does."""
    source = os.path.join(folder, "syntax-%s.c" % side)
    with open(source, "w") as f:
        f.write(SYNTAX_PRELUDES[side])
        for index, body in enumerate(bodies(side, cases)):
            f.write("void w_%d(GuestContext* c);\nvoid w_%d(GuestContext* c) {\n%s}\n"
                    % (index, index, body))
    command = [cc, "-std=gnu11", "-fsyntax-only", "-Wall", "-Wextra", "-Werror"]
    if side == NO_SIMD:
        # The translator's whole-width right shifts declare a lane variable
        # that their body does not read.
        command.append("-Wno-unused-variable")
    for name in dirs:
        command += ["-I", name]
    tools.run(command + [source], "compiling the %s text with %s, warnings as errors"
              % (LABELS[side], cc))


def build(side, source_text, folder, dirs, cc):
    """The host program compiled; undefined behaviour in a text stops the run."""
    source = os.path.join(folder, "lifted-%s.c" % side)
    exe = os.path.join(folder, "lifted-%s" % side)
    with open(source, "w") as f:
        f.write(source_text)
    command = [cc, "-std=gnu11", "-O1", "-fsanitize=undefined", "-fno-sanitize-recover=all"]
    for name in dirs:
        command += ["-I", name]
    tools.run(command + [source, "-o", exe], "compiling the %s text with %s" % (LABELS[side], cc))
    return exe

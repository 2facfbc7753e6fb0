"""Rewrites of the lifted C for cost experiments (bench/cost_experiments.py).

Each rewrite takes one habit out of the generated text by hand, keeping what
the program computes, so that the instructions it costs can be measured
against the unchanged text. They rely on the shape of the lifter's output
(one guest instruction per chunk after its "/* address: word */" comment,
labels on lines of their own, direct guest memory) and are not part of the
lifter: the experiment checks every rewritten program's checksum.
"""
import re

FUNCTION_START = re.compile(r"^void (f_[0-9a-f]+)\(GuestContext\* c\) \{$")
# A guest instruction's comment or a label: the start of a new chunk.
CHUNK_START = re.compile(r"^\s*(/\* [0-9a-f]+: [0-9a-f]{8} \*/|L_[0-9a-f]+:;)\s*$")
CALL_WITH_CONTEXT = re.compile(r"\b([A-Za-z_]\w*)\(\s*c\s*[,)]")
REGISTER = re.compile(r"\bc->x\[(\d+)\]")
FLAG = re.compile(r"\bc->([nzcv])\b")
GOTO = re.compile(r"\bgoto (L_[0-9a-f]+);")
# Memory accessors are macros that do not read the record in direct memory;
# the vector helpers read and write only the vector registers, FPSR and FPCR
# (the compares also the flags).
MEMORY_ACCESSOR = re.compile(r"^dudori_(load|store|ldp|stp)\d+$")
FLAG_WRITING_HELPER = re.compile(r"^zrv_fpx_fcmp")


FP_HELPER_START = re.compile(r"^void (fp_[0-9a-f]+)\(GuestContext\* c\) \{$", re.MULTILINE)
# Inside the floating-point helpers: a macro that reads FPSR and FPCR.
RECORD_MACRO = re.compile(r"^DUDORI_[A-Z0-9_]+$")


def fp_helpers_apart(fp_text):
    """(helpers that touch no general register, helpers that touch no flag)
    among the floating-point helpers of a funcs_fp_*.c text; a call to one
    of them needs no store of the locals around it."""
    no_registers, no_flags = set(), set()
    for m in FP_HELPER_START.finditer(fp_text):
        body = fp_text[m.end():fp_text.index("\n}", m.end())]
        if any(not RECORD_MACRO.match(name) for name in CALL_WITH_CONTEXT.findall(body)):
            continue
        if not REGISTER.search(body):
            no_registers.add(m.group(1))
        if not FLAG.search(body):
            no_flags.add(m.group(1))
    return no_registers, no_flags


def _touches_record(name, flags, apart=frozenset()):
    if MEMORY_ACCESSOR.match(name) or name in apart:
        return False
    if name.startswith("zrv_"):
        return flags and bool(FLAG_WRITING_HELPER.match(name))
    return True


def _chunks(body):
    """The function body's lines split where a guest instruction or a label
    starts; the opening lines before the first one form the first chunk."""
    chunks, current = [], []
    for line in body:
        if CHUNK_START.match(line) and current:
            chunks.append(current)
            current = []
        current.append(line)
    if current:
        chunks.append(current)
    return chunks


WRITTEN_REGISTER = re.compile(r"(?:&\s*c->x\[(\d+)\])|(?:\bc->x\[(\d+)\]\s*(?:[-+*/%&|^]|<<|>>)?=(?!=))")
WRITTEN_FLAG = re.compile(r"\bc->([nzcv])\s*=(?!=)")
RETURN = re.compile(r"\breturn;")


def _statement_calls(chunk_text, flags, apart):
    """The calls of the chunk that may read or write the record, as (start,
    end) spans of "name(...);" statements, or None when one of them sits
    inside an expression."""
    spans = []
    for m in CALL_WITH_CONTEXT.finditer(chunk_text):
        if not _touches_record(m.group(1), flags, apart):
            continue
        _, after = _call_arguments(chunk_text, m.end(1))
        before = chunk_text[:m.start()].rstrip()
        if (before and before[-1] not in ";{}") or not chunk_text[after:].lstrip().startswith(";"):
            return None
        spans.append((m.start(), chunk_text.index(";", after) + 1))
    return spans


def _rename(text, registers, flags):
    if registers:
        text = REGISTER.sub(lambda m: "r" + m.group(1), text)
    if flags:
        text = FLAG.sub(lambda m: "fl_" + m.group(1), text)
    return text


def _cache_chunk(chunk_text, registers, flags, spill, reload, apart):
    """The chunk with the locals in place of the record; (text, whether it
    stores anything back)."""
    spans = _statement_calls(chunk_text, flags, apart)
    if spans is None:
        # Rare: a call inside an expression. The record stays current across
        # the whole chunk; a jump out of it reloads first, as does the
        # fall-through.
        body = GOTO.sub(lambda m: "{ %s goto %s; }" % (reload, m.group(1)), chunk_text)
        return "    %s\n%s\n    %s" % (spill, body, reload), True
    pieces, pos = [], 0
    for start, end in spans:
        pieces.append(_rename(chunk_text[pos:start], registers, flags))
        pieces.append("{ %s %s %s }" % (spill, _rename(chunk_text[start:end], registers, flags), reload))
        pos = end
    pieces.append(_rename(chunk_text[pos:], registers, flags))
    text = RETURN.sub("{ %s return; }" % spill, "".join(pieces))
    return text, bool(spans) or bool(RETURN.search(text))


def _cache_function(body, registers, flags, apart):
    """(rewritten body, number of chunks that store the locals back)."""
    text = "\n".join(body)
    used_x = sorted({int(n) for n in REGISTER.findall(text)}) if registers else []
    used_f = sorted(set(FLAG.findall(text))) if flags else []
    if not used_x and not used_f:
        return body, 0
    # Only what the function writes needs storing back; everything is
    # loaded again after a call, which may change any of it.
    written_x = {int(a or b) for a, b in WRITTEN_REGISTER.findall(text)}
    written_f = set(WRITTEN_FLAG.findall(text))
    spill = " ".join(["c->x[%d]=r%d;" % (n, n) for n in used_x if n in written_x] +
                     ["c->%s=fl_%s;" % (f, f) for f in used_f if f in written_f])
    reload = " ".join(["r%d=c->x[%d];" % (n, n) for n in used_x] + ["fl_%s=c->%s;" % (f, f) for f in used_f])
    out = []
    if used_x:
        out.append("    uint64_t " + ", ".join("r%d=c->x[%d]" % (n, n) for n in used_x) + ";")
    if used_f:
        out.append("    uint8_t " + ", ".join("fl_%s=c->%s" % (f, f) for f in used_f) + ";")
    escapes = 0
    for chunk in _chunks(body):
        chunk_text, stores = _cache_chunk("\n".join(chunk), registers, flags, spill, reload, apart)
        escapes += stores
        out += chunk_text.split("\n")
    return out, escapes


# The lifter's own copies' stores and loads are macros of the function file
# (XS(n) stores _xn into c->x[n], XL(n) loads it back; FS and FL the same
# for a flag's _nf and c->n).
COPY_MACRO = re.compile(r"(?<!#define )\b(XS|XL|FS|FL)\((\w+)\)")
COPY_SPELLING = {"XS": "c->x[{0}]=_x{0};", "XL": "_x{0}=c->x[{0}];", "FS": "c->{0}=_{0}f;", "FL": "_{0}f=c->{0};"}


def spell_register_copies(text):
    """The lifter's copy macros spelled out, so that the record's registers
    and flags they name are seen."""
    return COPY_MACRO.sub(lambda m: COPY_SPELLING[m.group(1)].format(m.group(2)), text)


def cache_in_locals(text, registers=True, flags=True, fp_text=""):
    """Keeps guest registers (x0-x30, sp) and/or the flags N, Z, C, V in
    local variables of each lifted function instead of the context record:
    they are loaded once at entry, stored back before each chunk that calls
    out or returns, and loaded again after it. The compiler can then hold
    them in host registers and drop flag values no one reads. fp_text, the
    floating-point helpers' file, tells which of them need no store around
    their calls. Returns (text, functions rewritten)."""
    text = spell_register_copies(text)
    no_registers, no_flags = fp_helpers_apart(fp_text)
    apart = no_registers | no_flags
    if registers:
        apart &= no_registers
    if flags:
        apart &= no_flags
    lines, out, count, i = text.split("\n"), [], 0, 0
    while i < len(lines):
        out.append(lines[i])
        if not FUNCTION_START.match(lines[i]):
            i += 1
            continue
        end = lines.index("}", i + 1)
        body, _ = _cache_function(lines[i + 1:end], registers, flags, apart)
        count += body != lines[i + 1:end]
        out += body
        i = end
    return "\n".join(out), count


def _call_arguments(text, start):
    """(arguments, index after the closing parenthesis) of the call whose
    opening parenthesis is at text[start]."""
    depth, args, begin = 0, [], start + 1
    for i in range(start, len(text)):
        ch = text[i]
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
            if depth == 0:
                args.append(text[begin:i].strip())
                return args, i + 1
        elif ch == "," and depth == 1:
            args.append(text[begin:i].strip())
            begin = i + 1
    raise ValueError("unbalanced call at %d" % start)


GATE_DEFINITIONS = [
    (re.compile(r"^#define DUDORI_FPX_OPEN\(c\) .*$", re.MULTILINE), "#define DUDORI_FPX_OPEN(c) 1"),
    (re.compile(r"^#define ZRV_FPX_QUIET\(c\) .*$", re.MULTILINE), "#define ZRV_FPX_QUIET(c) (DUDORI_FPX_HOST != 0)"),
]


def open_gate(header):
    """The floating-point gate without its test: the host fast path is taken
    as if FPSR.IXC were set and FPCR at its default, as it is once the
    program has had its first inexact result. The result checks stay.
    Returns (header, definitions rewritten)."""
    count = 0
    for pattern, replacement in GATE_DEFINITIONS:
        header, n = pattern.subn(replacement, header)
        count += n
    return header, count

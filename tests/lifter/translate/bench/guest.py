"""The AArch64 program that runs each word from its states under qemu.

For every word the program runs a loop over that word's states: a shared
routine loads V0-V31, SP, FPCR, FPSR, NZCV and X0-X28 from the current state,
the block itself loads X29 and X30 and executes the word, and a shared routine
stores the whole state into the dump area (TPIDR_EL0 keeps X0 meanwhile) and
goes back to the block's loop head. At the end the dump area is written to
standard output.

The memory window is mapped at start; each state fills it and sets TPIDR_EL0
before the word, and the dump copies the window out after it. A block may run
prefix words before its word and suffix words after it (both are translated
and run on the host side too).
"""
import state

LOAD = """
load_state:
    adrp x29, state_ptr
    ldr x29, [x29, :lo12:state_ptr]
    clrex
{window_loads}
    ldr x0, [x29, #{tpidr}]
    msr tpidr_el0, x0
{vector_loads}
    ldr x0, [x29, #248]
    mov sp, x0
    ldr x0, [x29, #264]
    msr fpcr, x0
    ldr x0, [x29, #272]
    msr fpsr, x0
    ldr x0, [x29, #256]
    msr nzcv, x0
{general_loads}
    ldr x28, [x29, #224]
    ret
"""

DUMP = """
dump_state:
    msr tpidr_el0, x0
    adrp x0, dump_ptr
    ldr x0, [x0, :lo12:dump_ptr]
    str x1, [x0, #8]
{general_stores}
    str x30, [x0, #240]
    mrs x1, tpidr_el0
    str x1, [x0]
    mov x1, sp
    str x1, [x0, #248]
    mrs x1, nzcv
    str x1, [x0, #256]
    mrs x1, fpcr
    str x1, [x0, #264]
    mrs x1, fpsr
    str x1, [x0, #272]
    str xzr, [x0, #280]
{vector_stores}
{window_stores}
    adrp x1, state_ptr
    ldr x1, [x1, :lo12:state_ptr]
    ldr x2, [x1, #{tpidr}]
    str x2, [x0, #{tpidr}]
    str xzr, [x0, #{pad}]
    add x0, x0, #{size}
    adrp x1, dump_ptr
    str x0, [x1, :lo12:dump_ptr]
    adrp x1, state_ptr
    ldr x0, [x1, :lo12:state_ptr]
    add x0, x0, #{size}
    str x0, [x1, :lo12:state_ptr]
    adrp x0, resume
    ldr x0, [x0, :lo12:resume]
    br x0
"""

START = """
    .text
    .globl _start
_start:
    // mmap(window, 4096, read|write, private|anonymous|fixed, -1, 0)
    mov x0, #{window:#x}
    mov x1, #4096
    mov x2, #3
    mov x3, #0x32
    mov x4, #-1
    mov x5, #0
    mov x8, #222
    svc #0
    mov x1, #{window:#x}
    cmp x0, x1
    b.eq 1f
    mov x0, #2
    mov x8, #93
    svc #0
1:
"""

FINISH = """
    // write(1, dumps, total) until everything is out, then exit(0)
    adrp x1, dumps
    add x1, x1, :lo12:dumps
    ldr x2, =total_size
1:  cbz x2, 2f
    mov x0, #1
    mov x8, #64
    svc #0
    cmp x0, #0
    b.le 3f
    add x1, x1, x0
    sub x2, x2, x0
    b 1b
2:  mov x0, #0
    mov x8, #93
    svc #0
3:  mov x0, #1
    mov x8, #93
    svc #0
    .ltorg
"""

BLOCK = """
word_{index}:
    mov x0, #{count}
    adrp x1, remaining
    str x0, [x1, :lo12:remaining]
    adr x0, 1f
    adrp x1, resume
    str x0, [x1, :lo12:resume]
1:  adrp x0, remaining
    ldr x1, [x0, :lo12:remaining]
    cbz x1, 2f
    sub x1, x1, #1
    str x1, [x0, :lo12:remaining]
    bl load_state
    adrp x30, state_ptr
    ldr x30, [x30, :lo12:state_ptr]
    ldr x29, [x30, #232]
    ldr x30, [x30, #240]
{prefix}
    .globl at_{index}
at_{index}:
    .inst 0x{word:08x}
{suffix}
    b dump_state
2:
"""

DATA = """
    .data
    .balign 16
states:
    .incbin "{states_path}"
    .balign 8
state_ptr: .quad states
dump_ptr:  .quad dumps
resume:    .quad 0
remaining: .quad 0
    .set total_size, {total}
    .bss
    .balign 16
dumps:
    .skip {total}
"""


def pair_lines(op, register, first, last, base, offset, step):
    lines = []
    for n in range(first, last + 1, 2):
        lines.append("    %s %s%d, %s%d, [%s, #%d]" % (op, register, n, register, n + 1, base, offset))
        offset += 2 * step
    return "\n".join(lines)


def window_copy(source, target, source_offset, target_offset):
    """Copies the window 16 bytes at a time through x2 and x3."""
    lines = ["    add x2, %s, #%d" % (source, source_offset),
             "    add x3, %s, #%d" % (target, target_offset)]
    for offset in range(0, state.WINDOW_BYTES, 16):
        lines.append("    ldp x4, x5, [x2, #%d]" % offset)
        lines.append("    stp x4, x5, [x3, #%d]" % offset)
    return "\n".join(lines)


def inst_lines(words):
    return "\n".join("    .inst 0x%08x" % w for w in words)


def program(words_and_counts, states_path):
    """Assembly text for the words, each run over its count of states in order.

    Each item is (word, count) or (word, count, prefix words, suffix words).
    """
    total = sum(item[1] for item in words_and_counts) * state.SIZE
    parts = [START.format(window=state.WINDOW_ADDRESS)]
    for index, item in enumerate(words_and_counts):
        word, count = item[0], item[1]
        prefix, suffix = (item[2], item[3]) if len(item) > 2 else ([], [])
        parts.append(BLOCK.format(index=index, count=count, word=word,
                                  prefix=inst_lines(prefix), suffix=inst_lines(suffix)))
    parts.append(FINISH)
    memory = state.MEMORY * 8
    parts.append(LOAD.format(
        vector_loads=pair_lines("ldp", "q", 0, 30, "x29", 288, 16),
        general_loads=pair_lines("ldp", "x", 0, 26, "x29", 0, 8),
        window_loads="    mov x1, #%#x\n" % state.WINDOW_ADDRESS + window_copy("x29", "x1", memory, 0),
        tpidr=state.TPIDR * 8))
    parts.append(DUMP.format(
        general_stores=pair_lines("stp", "x", 2, 28, "x0", 16, 8),
        vector_stores=pair_lines("stp", "q", 0, 30, "x0", 288, 16),
        window_stores="    mov x1, #%#x\n" % state.WINDOW_ADDRESS + window_copy("x1", "x0", 0, memory),
        tpidr=state.TPIDR * 8, pad=state.PAD * 8,
        size=state.SIZE))
    parts.append(DATA.format(states_path=states_path, total=max(total, 16)))
    return "".join(parts)

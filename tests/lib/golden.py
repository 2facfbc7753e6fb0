"""Shared pieces of the lifter's golden-text tests.

Two formats: the translator's golden files (records of assembly, optional
pc and expected lines, read by tests/lifter/translate/test_golden.py), and
the emitter's golden files (one expected text line a record) checked
through a words tool that ends each word's text with "@@ covered=<0|1>".
"""
import functools
import importlib.util
import os
import re
import subprocess

from llvm_words import words_of

HERE = os.path.dirname(os.path.abspath(__file__))


@functools.lru_cache(maxsize=None)
def translator():
    """The translator's golden test module, under a name of its own (its
    reader, llvm-mc words and translate-words runner)."""
    path = os.path.join(HERE, "..", "lifter", "translate", "test_golden.py")
    spec = importlib.util.spec_from_file_location("translate_golden", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def check_translator_file(case, path, minimum, features=None):
    """Fails the test case unless the translator file at `path` holds more
    than `minimum` records and each translates to its expected lines. The
    words are assembled with the llvm-mc `features`, or the translator's own
    ones when None."""
    shared = translator()
    records = shared.read_records(path)
    case.assertGreater(len(records), minimum, path)
    if features is None:
        words = shared.word_of_records(records)
    else:
        words = words_of([r[0] for r in records], features)
    failures = shared.record_failures(records, words)
    case.assertFalse(failures, "\n".join(failures))


def read_text_records(path):
    """(assembly, expected text) for each record of an emitter golden file:
    "> assembly" then exactly one text line ("(none)": no text)."""
    records, current = [], None
    with open(path) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("> "):
                current = [line[2:].strip(), None]
                records.append(current)
            elif not line or line.startswith("#"):
                current = None
            elif current is not None:
                if current[1] is not None:
                    raise AssertionError("record %r has more than one text line" % current[0])
                current[1] = "" if line == "(none)" else line + "\n"
    for asm, text in records:
        if text is None:
            raise AssertionError("record %r has no text line" % asm)
    return records


def covered_texts(tool, words):
    """(appended text, covered) for each word, from a words tool."""
    request = "".join("%08x\n" % w for w in words)
    out = subprocess.run([tool], input=request, capture_output=True, text=True, check=True).stdout
    results, text = [], ""
    for line in out.split("\n")[:-1]:
        m = re.fullmatch(r"@@ covered=([01])", line)
        if m:
            results.append((text, m.group(1) == "1"))
            text = ""
        else:
            text += line + "\n"
    return results


def check_text_file(case, path, tool, features, minimum=0):
    """Fails the test case unless the emitter file at `path` holds more than
    `minimum` records and the tool appends each record's text to the word
    llvm-mc (with `features`) gives, covering exactly the records that
    have a text."""
    records = read_text_records(path)
    case.assertGreater(len(records), minimum, path)
    words = words_of([asm for asm, _ in records], features)
    got = covered_texts(tool, words)
    case.assertEqual(len(got), len(records))
    failures = []
    for (asm, expected), word, (text, covered) in zip(records, words, got):
        if text != expected or covered != bool(expected):
            failures.append("%s (0x%08x)\n  expected: %r\n  got:      %r (covered %s)"
                            % (asm, word, expected, text, covered))
    case.assertFalse(failures, "\n".join(failures))

#!/usr/bin/env python3
"""Finds file-local names that two files of one unity source share.

The sanitizer build compiles sixteen files as one translation unit
(cmake/UnityBuild.cmake). Two files of a unit that each define a file-local
name (in an anonymous namespace, or `static` at namespace scope) with the
same name break it in one of two ways: the same signature is a redefinition
(a compile error), a different one an overload, which compiles and may call
the other file's helper without a word. This check reads every unity source
CMake generated under the build folder, the files each one includes, and the
names each file defines at file scope, and fails on a name two files of one
unit define. Operators are left out (overloads on each file's own types).

    check-unity-names.py BUILD_DIR [STAMP]   exit 0 clean, 1 shared names

Mend a finding by giving one of the names a more precise one, or by adding
the file to the keep-apart list in cmake/UnityBuild.cmake with the reason.
"""
import glob
import os
import re
import sys

INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)
TOKEN = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"',
                   re.S)
TYPE = re.compile(r'\b(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)')
ALIAS = re.compile(r'^(?:template\s*<.*>\s*)?using\s+(\w+)\s*=|^namespace\s+(\w+)\s*=', re.S)
IDENT_BEFORE = re.compile(r'(~?\w+)\s*(?:<[^<>]*>)?\s*$')
KEYWORDS = {"const", "constexpr", "static", "inline", "volatile", "auto", "return", "sizeof",
            "alignas", "decltype", "noexcept", "requires", "operator"}


def strip(text):
    """The code without comments, string and character literals, and preprocessor lines."""
    text = TOKEN.sub(lambda m: " " if m.group(0).startswith("/") else '""', text)
    return re.sub(r'^\s*#(?:[^\n]*\\\n)*[^\n]*', "", text, flags=re.M)


def declared_name(statement):
    """The name a namespace-scope declaration introduces, or None."""
    s = re.sub(r'\[\[[^\]]*\]\]', " ", statement).strip()
    s = re.sub(r'^template\s*<', "template<", s)
    if not s or s.startswith(("using namespace", "static_assert", "extern", "friend")):
        return None
    if "operator" in re.split(r'[(=]', s, 1)[0]:
        return None
    if ALIAS.match(s) or s.startswith("using "):
        return None  # an alias to the same type again is allowed, to another one an error
    head = re.split(r'[(={\[;:]', re.sub(r'^template<.*?>\s*', "", s, flags=re.S), 1)[0]
    m = TYPE.search(head) if "(" not in s.split("=", 1)[0] or TYPE.match(head) else None
    if m:
        return m.group(1)
    if re.match(r'(?:typedef\s+)?(?:struct|class|union|enum)\b', head):
        return None  # an unnamed type: its members clash loudly
    # A function: the name before the parameter list; a variable: the name
    # before its initialiser.
    depth = 0
    s += ";"  # the statement's end
    for i, ch in enumerate(s):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif depth <= 0 and ch in "(={[;":
            m = IDENT_BEFORE.search(s[:i])
            # Nothing before the name (no type) is a macro's use (TEST_F(...)).
            if (m and m.group(1) not in KEYWORDS and not m.group(1)[0].isdigit()
                    and s[:m.start()].strip()):
                return m.group(1)
            return None
    return None


def file_local_names(path):
    """Names the file defines in an anonymous namespace or as `static` at
    namespace scope, each with the named namespaces around it."""
    code = strip(open(path, encoding="utf-8", errors="replace").read())
    names = set()
    stack = []  # per open brace: (kind, name), kind "ns", "anon", "extern" or "other"
    start = 0  # where the current namespace-scope statement began

    def at_ns_scope():
        return all(kind != "other" for kind, _ in stack)

    def record(statement):
        statement = statement.strip()
        in_anonymous = any(kind == "anon" for kind, _ in stack)
        is_static = re.match(r'^(?:template\s*<[^{;]*?>\s*)?(?:\[\[[^\]]*\]\]\s*)?(?:inline\s+)?static\b',
                             statement)
        if not (in_anonymous or is_static):
            return
        name = declared_name(statement)
        if name:
            names.add("::".join([n for kind, n in stack if kind == "ns"] + [name]))

    for m in re.finditer(r'[{};]', code):
        piece = code[start:m.start()]
        if m.group(0) == "{":
            if at_ns_scope():
                ns = re.search(r'\bnamespace\s*([\w:]*)\s*(?:\[\[[^\]]*\]\]\s*)?$', piece)
                if ns:
                    stack.append(("ns", ns.group(1)) if ns.group(1) else ("anon", ""))
                    start = m.end()
                    continue
                if re.search(r'\bextern\s*""\s*$', piece):
                    stack.append(("extern", ""))
                    start = m.end()
                    continue
                record(piece)
            stack.append(("other", ""))
        elif m.group(0) == "}":
            if stack:
                stack.pop()
        elif at_ns_scope():
            record(piece)
        if at_ns_scope():
            start = m.end()
    return names


def units(build_dir):
    """Each unity source under the build folder with the files it includes."""
    for unity in sorted(glob.glob(os.path.join(build_dir, "**", "Unity", "unity_*.cxx"), recursive=True)):
        files = INCLUDE.findall(open(unity, encoding="utf-8").read())
        yield unity, [f for f in files if os.path.exists(f)]


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    build_dir = argv[1]
    cache = {}
    findings = []
    count = 0
    for unity, files in units(build_dir):
        count += 1
        owners = {}
        for path in files:
            if path not in cache:
                cache[path] = file_local_names(path)
            for name in cache[path]:
                owners.setdefault(name, []).append(path)
        for name, paths in sorted(owners.items()):
            if len(paths) > 1:
                findings.append((unity, name, paths))
    for unity, name, paths in findings:
        print(f"{os.path.relpath(unity, build_dir)}: file-local `{name}` in "
              + ", ".join(os.path.relpath(p) for p in paths), file=sys.stderr)
    if findings:
        print(f"{len(findings)} file-local name(s) shared within a unity source: rename one, or keep "
              "the file apart in cmake/UnityBuild.cmake with the reason", file=sys.stderr)
        return 1
    if len(argv) > 2:
        open(argv[2], "w").write(f"{count} unity sources checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

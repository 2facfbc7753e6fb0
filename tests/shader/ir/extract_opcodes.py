#!/usr/bin/env python3
"""Writes the IR opcode fixture (opcodes.txt) from the design tables.

Reads the opcode table and its image sub-table out of the design document
given on the command line and prints one line per opcode:

    <value> <name> <result type> [<argument type>...]

Rows that cover several opcodes carry a rule in words (a bracket after the
names, or clauses such as "U32x2 for LoadGlobal64"); each rule form the table
uses is read below, and any row this script cannot read stops it with an
error, so the fixture always covers the whole table or nothing.

    python3 extract_opcodes.py <design document> > opcodes.txt
"""
import re
import sys

TYPES = ["Void", "Opaque", "Reg", "Pred", "Attribute", "Patch", "U1", "U8", "U16", "U32",
         "U64", "F16", "F32", "F64", "U32x2", "U32x3", "U32x4", "F16x2", "F16x3", "F16x4",
         "F32x2", "F32x3", "F32x4", "F64x2", "F64x3", "F64x4"]


class TableError(Exception):
    pass


def table_rows(lines, header):
    """The cell lists of the markdown table whose header line starts so."""
    for index, line in enumerate(lines):
        if line.startswith(header):
            rows = []
            for row in lines[index + 2:]:
                if not row.startswith("|"):
                    break
                rows.append([cell.strip() for cell in row.strip().strip("|").split("|")])
            return rows
    raise TableError(f"table not found: {header}")


def split_list(text):
    """'a, b and c' or 'a, b, c' -> [a, b, c]."""
    text = text.replace(" and ", ", ")
    return [item.strip() for item in text.split(",") if item.strip()]


def type_list(text):
    if text == "none":
        return []
    items = split_list(text)
    for item in items:
        if item not in TYPES:
            raise TableError(f"not a type: {item!r} in {text!r}")
    return items


def suffix_type(name):
    """The longest type name the opcode name ends with."""
    matches = [t for t in TYPES if name.endswith(t)]
    if not matches:
        raise TableError(f"no suffix type in {name}")
    return max(matches, key=len)


def base_name(name):
    return re.sub(r"\d+$", "", name)


def names_match(name, listed):
    return name == listed or base_name(name) == listed


def pick_clause(name, text, default=None):
    """Reads 'X; Y for A, B; Z for C' style text: the part whose names (full or
    without their width suffix) include `name`, else the part without 'for'."""
    fallback = default
    for clause in text.split(";"):
        clause = re.sub(r"\s*\([^)]*\)", "", clause).strip()
        if " for " not in clause:
            fallback = clause
            continue
        value, names = clause.split(" for ", 1)
        if names == "the three shifts":
            listed = ["ShiftLeftLogical", "ShiftRightLogical", "ShiftRightArithmetic"]
        else:
            listed = split_list(names)
        if any(names_match(name, item) for item in listed):
            return value.strip()
    if fallback is None:
        raise TableError(f"no clause for {name} in {text!r}")
    return fallback


def split_names(cell):
    match = re.match(r"^(.*?)(?: \((.*)\))?$", cell)
    names = split_list(match.group(1))
    return names, match.group(2)


def float_of_suffix(name, rule):
    """F16, F32 or F64 after the width suffix; unsuffixed names the rule lists
    use F32."""
    width = re.search(r"(16|32|64)$", name)
    if width:
        return "F" + width.group(1)
    unsuffixed = re.search(r"the unsuffixed (.*) use F32", rule or "")
    if unsuffixed and name in split_list(unsuffixed.group(1)):
        return "F32"
    raise TableError(f"no float width for {name}")


def composite_signature(name, result_text, args_text):
    match = re.match(r"^Composite(Construct|Extract|Insert)(U32|F16|F32|F64)x(\d)$", name)
    if not match:
        raise TableError(f"not a composite: {name}")
    kind, element, width = match.group(1), match.group(2), int(match.group(3))
    vector = f"{element}x{width}"

    def substitute(text):
        text = re.sub(r"\bTxN\b", vector, text)
        return re.sub(r"\bT\b", element, text)

    result = None
    for clause in result_text.split(";"):
        value, kinds = clause.strip().split(" for ")
        if kind in split_list(kinds):
            result = substitute(value)
    args = None
    for clause in args_text.split(";"):
        label, value = clause.strip().split(": ", 1)
        if label != kind:
            continue
        value = re.sub(r"\s*\([^)]*\)", "", value)
        counted = re.match(r"^N arguments of type T$", value)
        args = [element] * width if counted else type_list(substitute(value))
    if result is None or args is None:
        raise TableError(f"composite rule does not cover {name}")
    return result, args


def convert_signature(name, rule, result_text, args_text):
    match = re.match(r"^Convert([SUF])(\d+)([SUF])(\d+)$", name)
    if not match:
        raise TableError(f"not a conversion: {name}")
    first_size, second_kind, second_size = match.group(2), match.group(3), match.group(4)
    if rule.startswith("integer of the first size from floating point"):
        # "U32 for 16- and 32-bit results; U64 for 64-bit results"
        result = sized_clause(first_size, result_text)
        source = second_kind + second_size
        if args_text != "F16, F32 or F64 after the source suffix" or source not in TYPES:
            raise TableError(f"unread conversion arguments: {args_text!r}")
        return result, [source]
    if rule.startswith("floating point of the first size from integer"):
        if result_text != "F16, F32 or F64 after the result suffix":
            raise TableError(f"unread conversion result: {result_text!r}")
        return "F" + first_size, [sized_clause(second_size, args_text)]
    raise TableError(f"unread conversion rule: {rule!r}")


def sized_clause(size, text):
    """'U32 for 8-, 16- and 32-bit sources; U64 for 64-bit sources' -> the
    type for that bit size."""
    for clause in text.split(";"):
        value, sizes = clause.strip().split(" for ", 1)
        widths = re.findall(r"(\d+)-", sizes)
        if size in widths:
            return value
    raise TableError(f"no clause for size {size} in {text!r}")


def image_signature(name, args_text, image_table):
    first = re.match(r"^first argument (\w+), then the image table$", args_text)
    operation = re.sub(r"^(BindlessImage|BoundImage|Image)", "", name)
    if not first or operation not in image_table:
        raise TableError(f"unread image row: {name}")
    result, rest, count = image_table[operation]
    args = [first.group(1)] + rest
    if len(args) != count:
        raise TableError(f"image operation {operation} counts {count}, lists {len(args)}")
    return result, args


def row_signatures(cells, image_table):
    values, names_cell, result_text, args_text = cells
    names, rule = split_names(names_cell)
    first, _, last = values.partition("-")
    first, last = int(first), int(last or first)
    if last - first + 1 != len(names):
        raise TableError(f"row {values} lists {len(names)} names")
    positional = split_list(result_text) if rule and "result is the suffix type" in rule else None
    signatures = []
    for offset, name in enumerate(names):
        if result_text == "image table":
            result, args = image_signature(name, args_text, image_table)
        elif rule and rule.startswith("T is the element type and N the width"):
            result, args = composite_signature(name, result_text, args_text)
        elif rule and (rule.startswith("integer of the first size")
                       or rule.startswith("floating point of the first size")):
            result, args = convert_signature(name, rule, result_text, args_text)
        elif rule and rule.startswith("the name gives the result type"):
            pair = re.match(r"^BitCast(U\d+|F\d+)(U\d+|F\d+)$", name)
            result, args = pair.group(1), [pair.group(2)]
        elif positional is not None:
            result, args = positional[offset], type_list(args_text)
            if result != suffix_type(name):
                raise TableError(f"{name}: result {result} is not its suffix type")
        else:
            result, args = generic_signature(name, rule, result_text, args_text)
        if result not in TYPES:
            raise TableError(f"{name}: unknown result type {result!r}")
        signatures.append((first + offset, name, result, args))
    return signatures


def generic_signature(name, rule, result_text, args_text):
    """Rows whose types are names or the letters T, V and W bound by the rule."""
    letters = {}
    if rule:
        if rule.startswith("T is the suffix type"):
            letters["T"] = suffix_type(name)
        elif rule.startswith("T is F16, F32 or F64") or rule.startswith("T after the suffix"):
            letters["T"] = float_of_suffix(name, rule)
        elif rule.startswith("W is U64 for the suffix 64, else U32"):
            letters["W"] = "U64" if name.endswith("64") else "U32"
        elif rule.startswith("V is the suffix type"):
            letters["V"] = suffix_type(name)
        elif rule.startswith("V is "):
            letters["V"] = pick_clause(name, rule[len("V is "):])
        else:
            raise TableError(f"unread rule {rule!r} for {name}")
    result = pick_clause(name, result_text)
    args_chosen = pick_clause(name, args_text)
    substitute = lambda word: letters.get(word, word)
    result = substitute(result)
    args = [substitute(word) for word in split_list(args_chosen)] if args_chosen != "none" else []
    type_list(", ".join(args) or "none")
    return result, args


def read_image_table(lines):
    table = {}
    for operation, result, rest, count in table_rows(
            lines, "| Operation | Result | Arguments after the first |"):
        table[operation] = (result, type_list(rest), int(count))
    return table


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: extract_opcodes.py <design document>")
    lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
    image_table = read_image_table(lines)
    signatures = []
    for cells in table_rows(lines, "| Values | Opcodes | Result | Arguments |"):
        signatures.extend(row_signatures(cells, image_table))
    for expected, (value, _, _, _) in enumerate(signatures):
        if value != expected:
            raise TableError(f"opcode values are not consecutive at {value}")
    for value, name, result, args in signatures:
        if len(args) > 5:
            raise TableError(f"{name} has {len(args)} arguments")
        print(" ".join([str(value), name, result] + args))


if __name__ == "__main__":
    try:
        main()
    except TableError as error:
        sys.exit(f"extract_opcodes.py: {error}")

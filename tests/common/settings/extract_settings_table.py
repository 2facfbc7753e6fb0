#!/usr/bin/env python3
"""Turns the settings tables of a Markdown file describing the registry into
the fixture settings_table.txt, one setting a line in declaration order.

    extract_settings_table.py DOCUMENT.md > settings_table.txt

Each table sits under a heading line of the form
    Category `Name` (number; group "Group"), N settings:
and the declaration order is the numbered list that follows
"The declaration order of the whole record". The few defaults the document
describes in words instead of giving them are filled in from WORDED_DEFAULTS.
"""
import re
import sys

# Defaults given in words: the loopback address, and the addresses and
# host name left to us, which are inert (documentation range, .invalid).
WORDED_DEFAULTS = {
    "udp_input_servers": '"127.0.0.1:26760"',
    "corvane_server_ip": '"192.0.2.1"',
    "corvane_nat_ip": '"192.0.2.2"',
    "web_api_url": '"services.zunt.invalid"',
}

HEADING = re.compile(r'^Category `(\w+)` \((\d+); group "([^"]+)"\), (\d+) settings?:$')
COLUMNS = "id category group key type default range per_game save runtime specialization paired"


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def unquote_code(text):
    return text.replace("`", "")


def parse_range(text):
    if not text:
        return ""
    low, high = unquote_code(text).split("..")
    return f"{evaluate(low)}..{evaluate(high)}"


def evaluate(bound):
    # Bounds such as -2^63 and 2^63-1; names of enumerators stay as they are.
    if re.fullmatch(r"[-0-9^ ]+", bound):
        return str(eval(bound.replace("^", "**")))
    return bound


def parse_flags(text):
    flags = {"save": "1", "runtime": "0", "specialization": "0", "paired": ""}
    for flag in filter(None, (f.strip() for f in text.split(","))):
        numbered = re.fullmatch(r"[a-z]+ (\d+)", flag)
        if flag == "not saved":
            flags["save"] = "0"
        elif flag == "runtime":
            flags["runtime"] = "1"
        elif flag.startswith("paired with "):
            flags["paired"] = unquote_code(flag[len("paired with "):])
        elif numbered:
            flags["specialization"] = numbered.group(1)
        else:
            sys.exit(f"unknown flag {flag!r}")
    return flags


def parse_default(key, text):
    if key in WORDED_DEFAULTS:
        return WORDED_DEFAULTS[key]
    return unquote_code(text)


def read_tables(lines):
    """Returns {category: [row dict]} in document order."""
    tables = {}
    i = 0
    while i < len(lines):
        heading = HEADING.match(lines[i].strip())
        i += 1
        if not heading:
            continue
        name, number, group, count = heading.groups()
        while not lines[i].startswith("| Key"):
            i += 1
        i += 2  # header and rule
        rows = []
        while i < len(lines) and lines[i].startswith("|"):
            key, type_, default, range_, per_game, flags, _ = cells(lines[i])
            key = unquote_code(key)
            row = {"category": number, "group": group, "key": key,
                   "type": unquote_code(type_), "default": parse_default(key, default),
                   "range": parse_range(range_), "per_game": per_game}
            row.update(parse_flags(flags))
            rows.append(row)
            i += 1
        if len(rows) != int(count):
            sys.exit(f"category {name}: {len(rows)} rows, heading says {count}")
        tables[name] = rows
    return tables


def read_order_items(lines):
    start = next(i for i, l in enumerate(lines)
                 if "The declaration order of the whole record" in l)
    items = []
    for line in lines[start + 1:]:
        if not re.match(r"\d+\. ", line):
            break
        items.append(line)
    return items


def declaration_order(items, tables):
    rows_by_key = {row["key"]: row for rows in tables.values() for row in rows}
    order = []
    for item in items:
        # Parenthesised categories only say where the keys before them belong.
        item = re.sub(r"\([^)]*\)", "", item)
        tokens = re.findall(r"(from |to )?`(\w+)`", item)
        i = 0
        while i < len(tokens):
            word, name = tokens[i]
            if word == "from ":
                i += 2  # "from a to b" repeats the whole category just named
                continue
            if i + 1 < len(tokens) and tokens[i + 1][0] == "to ":
                end = tokens[i + 1][1]
                table = tables[next(c for c, rows in tables.items()
                                    if any(r["key"] == name for r in rows))]
                keys = [r["key"] for r in table]
                order += keys[keys.index(name):keys.index(end) + 1]
                i += 2
                continue
            if name in tables:
                order += [r["key"] for r in tables[name]]
            elif name in rows_by_key:
                order.append(name)
            i += 1
    return order


def main():
    lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
    tables = read_tables(lines)
    rows_by_key = {row["key"]: row for rows in tables.values() for row in rows}
    order = declaration_order(read_order_items(lines), tables)
    if sorted(order) != sorted(rows_by_key):
        sys.exit("declaration order does not name every setting exactly once")
    # Within a category the tables list their rows in declaration order.
    for rows in tables.values():
        keys = [r["key"] for r in rows]
        if keys != sorted(keys, key=order.index):
            sys.exit(f"table order differs from declaration order: {keys}")
    print("# " + "\t".join(COLUMNS.split()))
    for setting_id, key in enumerate(order):
        row = dict(rows_by_key[key], id=str(setting_id))
        print("\t".join(row[c] for c in COLUMNS.split()))


if __name__ == "__main__":
    main()

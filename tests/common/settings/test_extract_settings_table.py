"""extract_settings_table.py on a small Markdown file of the same form as
the real one: flags, ranges, worded defaults and the declaration order."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "extract_settings_table.py")

DOCUMENT = textwrap.dedent("""\
    The declaration order of the whole record, as runs of table rows:
    1. `linkage`.
    2. All of `Alpha`, from `a_one` to `a_three`.
    3. `b_one`, `plain_member`, then `b_two` to `b_three` (`Beta`, without `b_four`).
    4. All of `Gamma`, then `b_four`.

    Category `Alpha` (34; group "Alpha Group"), 3 settings:

    | Key | Type | Default | Range | Per game | Flags | Read by |
    |---|---|---|---|---|---|---|
    | `a_one` | bool | true |  | yes |  | none |
    | `a_two` | s64 | 0 | -2^63..2^63-1 | yes | not saved, runtime, hint 6, paired with `a_one` | none |
    | `a_three` | `AppletMode` | `LLE` | `HLE`..`LLE` |  | runtime | none |

    Category `Beta` (2; group "Beta"), 4 settings:

    | Key | Type | Default | Range | Per game | Flags | Read by |
    |---|---|---|---|---|---|---|
    | `b_one` | string | "auto" |  |  |  | none |
    | `b_two` | float | 0.5 |  |  |  | none |
    | `b_three` | string | a default web service endpoint |  |  |  | none |
    | `b_four` | u16 | 100 | 0..9999 |  | hint 22 | none |

    Category `Gamma` (19; group "Gamma"), 1 setting:

    | Key | Type | Default | Range | Per game | Flags | Read by |
    |---|---|---|---|---|---|---|
    | `udp_input_servers` | string | the loopback address |  |  |  | none |
    """)


def extract(text):
    with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False) as f:
        f.write(text)
    try:
        return subprocess.run([sys.executable, SCRIPT, f.name], capture_output=True, text=True)
    finally:
        os.unlink(f.name)


class ExtractTest(unittest.TestCase):
    def test_rows_in_declaration_order(self):
        result = extract(DOCUMENT)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [line.split("\t") for line in result.stdout.splitlines()]
        self.assertEqual(rows[0][0], "# id")
        self.assertEqual(rows[1:], [
            ["0", "34", "Alpha Group", "a_one", "bool", "true", "", "yes", "1", "0", "0", ""],
            ["1", "34", "Alpha Group", "a_two", "s64", "0",
             "-9223372036854775808..9223372036854775807", "yes", "0", "1", "6", "a_one"],
            ["2", "34", "Alpha Group", "a_three", "AppletMode", "LLE", "HLE..LLE", "", "1", "1",
             "0", ""],
            ["3", "2", "Beta", "b_one", "string", '"auto"', "", "", "1", "0", "0", ""],
            ["4", "2", "Beta", "b_two", "float", "0.5", "", "", "1", "0", "0", ""],
            ["5", "2", "Beta", "b_three", "string", "a default web service endpoint", "", "",
             "1", "0", "0", ""],
            ["6", "19", "Gamma", "udp_input_servers", "string", '"127.0.0.1:26760"', "", "",
             "1", "0", "0", ""],
            ["7", "2", "Beta", "b_four", "u16", "100", "0..9999", "", "1", "0", "22", ""],
        ])

    def test_row_count_must_match_heading(self):
        result = extract(DOCUMENT.replace("4 settings:", "5 settings:"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("category Beta: 4 rows, heading says 5", result.stderr)

    def test_every_setting_declared_once(self):
        result = extract(DOCUMENT.replace(", then `b_four`.", "."))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("declaration order", result.stderr)

    def test_unknown_flag_is_refused(self):
        result = extract(DOCUMENT.replace("| runtime | none |", "| sometimes | none |"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("unknown flag 'sometimes'", result.stderr)


if __name__ == "__main__":
    unittest.main()

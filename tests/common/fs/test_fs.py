"""Paths, file handles, file-system operations and data folders checked
against outside tools: strace, python's os.path.normpath, head, sha256sum,
stat -f, env -i and the password database."""
import os
import posixpath
import pwd
import random
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

FS_PROBE = os.environ.get("FS_PROBE", "fs_probe")

CONSOLE_LINE = re.compile(
    r"^\x1b\[[0-9;]+m\[ *[0-9]+\.[0-9]{6}\] (\S+) <([^>]+)> [^:]+:[0-9]+:([^:]+): (.*)\x1b\[0m$")


class ProbeTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = os.path.realpath(self._tmp.name)
        self.home = os.path.join(self.tmp, "home")  # the log file goes here
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.home)
        os.makedirs(self.work)

    def tearDown(self):
        for root, dirs, _ in os.walk(self.tmp):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        self._tmp.cleanup()

    def probe(self, *args, env=None, cwd=None, wrapper=(), stdin=None):
        run_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home}
        run_env.update(env or {})
        return subprocess.run([*wrapper, FS_PROBE, *map(str, args)], capture_output=True,
                              text=True, env=run_env, cwd=cwd or self.home, input=stdin,
                              timeout=120)

    def log_lines(self, result):
        """(level, function, text) of each log line on the console."""
        out = []
        for line in result.stdout.splitlines():
            m = CONSOLE_LINE.match(line)
            if m:
                self.assertEqual(m[1], "Common.Filesystem", line)
                out.append((m[2], m[3], m[4]))
        return out

    def sha256(self, path):
        return subprocess.run(["sha256sum", path], capture_output=True, text=True,
                              check=True).stdout.split()[0]


class FileHandleTest(ProbeTest):
    def test_open_flags_commit_and_resize_under_strace(self):
        path = os.path.join(self.work, "f")
        open(path, "wb").close()
        trace = os.path.join(self.tmp, "trace")
        result = self.probe("open-modes", path, wrapper=(
            "strace", "-o", trace, "-f", "-e", "trace=openat,ftruncate,fsync"),
            env={"ASAN_OPTIONS": "detect_leaks=0"})  # the leak checker cannot run under ptrace
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(trace) as f:
            calls = f.read().splitlines()
        opens = [re.search(r'openat\(AT_FDCWD, "(.*)", ([A-Z_|]+)(, 0[0-7]+)?\) = (\d+)', c)
                 for c in calls if f'"{path}"' in c]
        flags = [m[2] for m in opens]
        expected = ["O_RDONLY", "O_WRONLY|O_CREAT|O_TRUNC", "O_RDWR",
                    "O_WRONLY|O_CREAT|O_APPEND", "O_RDWR|O_CREAT|O_APPEND"]
        # Binary and text open the same way; then the read-write handle.
        self.assertEqual(flags, [f for f in expected for _ in (0, 1)] + ["O_RDWR"])
        fd = opens[-1][4]
        self.assertTrue(any(re.search(rf"fsync\({fd}\)\s+= 0", c) for c in calls), calls)
        self.assertTrue(any(re.search(rf"ftruncate\({fd}, 1234\)\s+= 0", c) for c in calls))
        self.assertIn("commit 1", result.stdout)
        self.assertEqual(os.path.getsize(path), 1234)
        # The bad mode never reaches the kernel and is logged.
        self.assertEqual(self.log_lines(result), [
            ("Error", "Open", f"Failed to open the file at path={path}, "
                              "ec_message=Invalid argument")])


class PathTest(ProbeTest):
    def test_concat_agrees_with_normpath(self):
        rng = random.Random(31)
        parts = ["a", "b", "..", ".", "", "cc"]
        cases = []
        for _ in range(3000):
            first = "/" + "/".join(rng.choice(["x", "y", "zz"]) for _ in range(rng.randint(1, 3)))
            second = "/".join(rng.choice(parts) for _ in range(rng.randint(0, 5)))
            if rng.random() < 0.3:
                second = "/" + second
            cases.append((first, second))
        result = self.probe("concat", stdin="".join(f"{a}\t{b}\n" for a, b in cases))
        self.assertEqual(result.returncode, 0, result.stderr)
        outputs = result.stdout.split("\n")[:-1]
        self.assertEqual(len(outputs), len(cases))
        for (first, second), out in zip(cases, outputs):
            joined, safe = out.split("\t")
            raw = first + second if second.startswith("/") else first + "/" + second
            expected = posixpath.normpath(raw)
            trimmed = joined.rstrip("/") or "/"
            self.assertEqual(trimmed, expected, (first, second))
            inside = expected == first or expected.startswith(first + "/")
            self.assertEqual(safe, joined if inside else first, (first, second))

    def test_path_length_limit_logs_both_lines(self):
        result = self.probe("validate", 1023)
        self.assertEqual(result.returncode, 0)
        self.assertEqual([x[0] for x in self.log_lines(result)], ["Debug"])
        result = self.probe("validate", 1024)
        self.assertEqual(result.returncode, 1)
        long_path = "/tmp/" + "p" * 1019
        self.assertEqual(self.log_lines(result), [
            ("Error", "ValidatePath", f"Input path is too long, path={long_path}"),
            ("Error", "RemoveFile", f"Input path is not valid, path={long_path}")])


class OperationsTest(ProbeTest):
    def test_messages_at_debug(self):
        result = self.probe("debug-ops", self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        steps = {}
        current = None
        for line in result.stdout.splitlines():
            if line.startswith("step "):
                current = line[5:]
                steps[current] = []
            elif CONSOLE_LINE.match(line):
                level, func, text = self.log_lines(type("R", (), {"stdout": line})())[0]
                steps[current].append((level, func, text.replace(self.work, "D")))
            elif line.startswith("calls "):
                self.assertEqual(line, "calls 2")
        E, Dbg = "Error", "Debug"
        expected = {
            "remove-missing": [(Dbg, "RemoveFile", "Filesystem object at path=D/missing does not exist")],
            "createdir-no-parent": [(E, "CreateDir", "Parent directory of path=D/a/b does not exist")],
            "createdirs": [(Dbg, "CreateDirs", "Successfully created the directories at path=D/a/b")],
            "createdir-exists": [(Dbg, "CreateDir", "Filesystem object at path=D/a exists and is a directory")],
            "createdir": [(Dbg, "CreateDir", "Successfully created the directory at path=D/c")],
            "createdir-relative": [(E, "CreateDir", "Parent directory of path=rel does not exist")],
            "createdirs-exists": [(Dbg, "CreateDirs", "Filesystem object at path=D/a exists and is a directory")],
            "newfile": [(Dbg, "NewFile", "Successfully created a file at path=D/f with size=10")],
            "newfile-exists": [(E, "NewFile", "Filesystem object at path=D/f exists")],
            "newfile-no-parent": [(E, "NewFile", "Parent directory of path=D/none/f does not exist")],
            "remove-dir-as-file": [(E, "RemoveFile", "Filesystem object at path=D/a is not a file")],
            "rename": [(Dbg, "RenameFile", "Successfully renamed the file from old_path=D/f to new_path=D/g")],
            "rename-missing": [(E, "RenameFile", "Filesystem object at old_path=D/f does not exist")],
            "rename-dir-as-file": [(E, "RenameFile", "Filesystem object at old_path=D/a is not a file")],
            "newfile-f": [(Dbg, "NewFile", "Successfully created a file at path=D/f with size=0")],
            "rename-onto": [(E, "RenameFile", "Filesystem object at new_path=D/g exists")],
            "rename-empty": [(E, "ValidatePath", "Input path is empty, path="),
                             (E, "RenameFile", "One or both input path(s) is not valid, old_path=, new_path=D/g")],
            "fileopen": [(Dbg, "FileOpen", "Successfully opened the file at path=D/g with mode=1, type=0, flag=1")],
            "fileopen-dir": [(E, "FileOpen", "Filesystem object at path=D/a exists and is not a regular file")],
            "fileopen-missing": [
                (E, "Open", "Failed to open the file at path=D/none/x, ec_message=No such file or directory"),
                (E, "FileOpen", "Failed to open the file at path=D/none/x with mode=1, type=0, flag=1")],
            "removedir-not-empty": [(E, "RemoveDir", "Failed to remove the directory at path=D/a, ec_message=Directory not empty")],
            "removedir": [(Dbg, "RemoveDir", "Successfully removed the directory at path=D/c")],
            "removedir-file": [(E, "RemoveDir", "Filesystem object at path=D/g is not a directory")],
            "removedir-missing": [(Dbg, "RemoveDir", "Filesystem object at path=D/c does not exist")],
            "renamedir": [(Dbg, "RenameDir", "Successfully renamed the directory from old_path=D/a to new_path=D/a2")],
            "renamedir-file": [(E, "RenameDir", "Filesystem object at old_path=D/g is not a directory")],
            "removedir-recursively": [(Dbg, "RemoveDirRecursively", "Successfully removed the directory and its contents at path=D/a2")],
            "removedir-recursively-file": [(E, "RemoveDirRecursively", "Filesystem object at path=D/g is not a directory")],
            "remove": [(Dbg, "RemoveFile", "Successfully removed the file at path=D/g")],
            "newfile-f2": [(Dbg, "NewFile", "Successfully created a file at path=D/f2 with size=0")],
            "walk-callback-false": [(E, "IterateDirEntries", "Failed to visit all the directory entries of path=D, ec_message=Success, callback_error=true")],
            "createdirs-only": [(Dbg, "CreateDirs", "Successfully created the directories at path=D/only/sub")],
            "walk-files-in-folders": [(Dbg, "IterateDirEntries", "Visited all the directory entries of path=D/only")],
            "walk-file": [(E, "IterateDirEntries", "Filesystem object at path=D/f is not a directory")],
            "walk-missing": [(E, "IterateDirEntriesRecursively", "Filesystem object at path=D/missing does not exist")],
            "entry-type-missing": [(E, "GetEntryType", "Failed to retrieve the entry type of path=D/missing, ec_message=No such file or directory")],
            "size-dir": [(E, "GetSize", "Failed to retrieve the file size of path=D, ec_message=Is a directory")],
            "setcurrentdir-missing": [(E, "SetCurrentDir", "Failed to set the current path to path=D/missing, ec_message=No such file or directory")],
            "rmcontents": [
                (Dbg, "RemoveDirContentsRecursively", "Successfully removed all the contents of the directory at path=D/only/sub"),
                (Dbg, "RemoveDirContentsRecursively", "Successfully removed all the contents of the directory at path=D/only")],
            "end": [],
        }
        self.assertEqual(steps, expected)

    def test_new_file_is_zero_bytes_like_head(self):
        path = os.path.join(self.work, "n")
        self.assertEqual(self.probe("newfile", path, 4096).returncode, 0)
        zeros = subprocess.run(["head", "-c", "4096", "/dev/zero"], capture_output=True,
                               check=True).stdout
        with open(path, "rb") as f:
            self.assertEqual(f.read(), zeros)
        with open(path, "wb") as f:
            f.write(b"kept")
        before = self.sha256(path)
        self.assertEqual(self.probe("newfile", path, 10).returncode, 1)
        self.assertEqual(self.sha256(path), before)

    def test_rename_never_replaces(self):
        a, b = os.path.join(self.work, "a"), os.path.join(self.work, "b")
        for path, data in ((a, b"first"), (b, b"second")):
            with open(path, "wb") as f:
                f.write(data)
        sums = (self.sha256(a), self.sha256(b))
        result = self.probe("rename", a, b)
        self.assertEqual(result.returncode, 1)
        self.assertEqual((self.sha256(a), self.sha256(b)), sums)
        self.assertEqual(self.probe("rename", a, os.path.join(self.work, "c")).returncode, 0)
        self.assertEqual(self.sha256(os.path.join(self.work, "c")), sums[0])

    def test_emptying_a_folder_leaves_a_linked_outside_folder_alone(self):
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(os.path.join(outside, "deep"))
        with open(os.path.join(outside, "deep", "keep"), "wb") as f:
            f.write(b"outside data")
        keep_sum = self.sha256(os.path.join(outside, "deep", "keep"))
        target = os.path.join(self.work, "t")
        os.makedirs(os.path.join(target, "sub", "subsub"))
        for name in ("x", "sub/y", "sub/subsub/z"):
            with open(os.path.join(target, name), "wb") as f:
                f.write(b"inside")
        os.symlink(outside, os.path.join(target, "link"))
        os.symlink(outside, os.path.join(target, "sub", "link2"))
        result = self.probe("rmcontents", target)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(os.listdir(target), [])
        self.assertEqual(self.sha256(os.path.join(outside, "deep", "keep")), keep_sum)

    def test_free_and_total_space_match_stat(self):
        def stat_f(path):
            out = subprocess.run(["stat", "-f", "-c", "%f %b %S", path], capture_output=True,
                                 text=True, check=True).stdout.split()
            free_blocks, total_blocks, block = map(int, out)
            return free_blocks * block, total_blocks * block

        # Other writers move the free count between two calls, and back again
        # (a file made and removed while ours ran): the free figure must equal
        # stat's in one of 20 tries where stat gave the same answer before and
        # after ours, else lie within 1% of the capacity.
        quiet = "/dev/shm" if os.path.isdir("/dev/shm") else None
        for path in filter(None, (self.work, quiet)):
            for _ in range(20):
                before = stat_f(path)
                ours = tuple(map(int, self.probe("space", path).stdout.split()))
                agreed = before == stat_f(path) and ours[0] == before[0]
                if agreed:
                    break
            self.assertEqual(ours[1], before[1], path)
            if not agreed:
                self.assertLessEqual(abs(ours[0] - before[0]), before[1] // 100, path)

    def test_unreadable_sub_folder_is_reported_and_the_walk_goes_on(self):
        root = os.path.join(self.tmp, "walk")
        for d in ("ok", "locked/inner", "z"):
            os.makedirs(os.path.join(root, d))
        for f in ("ok/f", "z/g", "locked/inner/h"):
            open(os.path.join(root, f), "wb").close()
        os.chmod(os.path.join(root, "locked"), 0)
        for d in (self.tmp, self.home, root, os.path.join(root, "ok"), os.path.join(root, "z")):
            os.chmod(d, 0o777)
        probe_copy = os.path.join(self.tmp, "fs_probe")
        shutil.copy(FS_PROBE, probe_copy)
        os.chmod(probe_copy, 0o755)
        # Root reads every folder; drop to an ordinary user for the walk.
        wrapper = ()
        if os.getuid() == 0:
            wrapper = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
        result = subprocess.run([*wrapper, probe_copy, "walk-recursive", root],
                                capture_output=True, text=True, cwd=self.tmp,
                                env={"PATH": os.environ.get("PATH", ""), "HOME": self.home},
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        visited = sorted(os.path.relpath(line[6:], root) for line in result.stdout.splitlines()
                         if line.startswith("visit "))
        self.assertEqual(visited, ["locked", "ok", "ok/f", "z", "z/g"])
        self.assertEqual(self.log_lines(result), [
            ("Error", "IterateDirEntriesRecursively",
             f"Failed to visit all the directory entries of path={root}, "
             "ec_message=Permission denied, callback_error=false")])


class DataFolderTest(ProbeTest):
    def paths(self, env, cwd=None):
        result = subprocess.run(["env", "-i", *[f"{k}={v}" for k, v in env.items()], FS_PROBE,
                                 "paths"], capture_output=True, text=True,
                                cwd=cwd or self.work, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line
                    and not line.startswith("\x1b")), result

    def test_xdg_layout(self):
        table, _ = self.paths({"HOME": "/h", "XDG_DATA_HOME": "/d"})
        self.assertEqual(table["ZuntDir"], "/d/zunt")
        self.assertEqual(table["LogDir"], "/d/zunt/log")
        self.assertEqual(table["CacheDir"], "/h/.cache/zunt")
        self.assertEqual(table["ShaderDir"], "/h/.cache/zunt/shader")
        self.assertEqual(table["ConfigDir"], "/h/.config/zunt")
        self.assertEqual(table["NANDDir"], table["SaveDir"])
        self.assertEqual(table["OtherRuntimeDir"], "/h/.config/other-runtime")
        self.assertEqual(len(table), 18)
        table, _ = self.paths({"HOME": "/h", "XDG_DATA_HOME": ""})
        self.assertEqual(table["ZuntDir"], "zunt")
        self.assertFalse(os.path.exists("/d/zunt") or os.path.exists("/h"))

    def test_portable_layout_with_a_user_folder(self):
        os.makedirs(os.path.join(self.work, "user"))
        table, _ = self.paths({"HOME": "/h", "XDG_DATA_HOME": "/d"})
        user = os.path.join(self.work, "user")
        self.assertEqual(table["ZuntDir"], user)
        self.assertEqual(table["CacheDir"], user + "/cache")
        self.assertEqual(table["ConfigDir"], user + "/config")
        self.assertEqual(table["ShaderDir"], user + "/cache/shader")
        self.assertEqual(table["LogDir"], user + "/log")

    def test_home_from_the_password_database(self):
        home = pwd.getpwuid(os.getuid()).pw_dir
        data = os.path.join(self.tmp, "data")
        result = subprocess.run(["env", "-i", f"XDG_DATA_HOME={data}", FS_PROBE, "paths",
                                 "--logged"], capture_output=True, text=True, cwd=self.work,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        table = dict(line.split("=", 1) for line in result.stdout.splitlines()
                     if not line.startswith("\x1b"))
        self.assertEqual(table["CacheDir"], f"{home}/.cache/zunt")
        self.assertEqual(table["ZuntDir"], f"{data}/zunt")
        info = [x for x in self.log_lines(result) if x[0] == "Info"]
        self.assertEqual(info[0], (
            "Info", "GetHomeDirectory", "$HOME is not defined in the environment variables, "
            "attempting to query passwd to get the home path of the current user"))
        # The logger's folder was created on the way, from nothing.
        self.assertTrue(os.path.isfile(os.path.join(data, "zunt", "log", "zunt_log.txt")))

    @unittest.skipUnless(os.getuid() == 0, "needs to run as a user id without an entry")
    def test_no_home_and_no_passwd_entry_gives_relative_folders(self):
        uid = 54321
        self.assertRaises(KeyError, pwd.getpwuid, uid)
        data = os.path.join(self.tmp, "data")
        os.makedirs(data)
        for d in (self.tmp, data, self.work):
            os.chmod(d, 0o777)
        probe_copy = os.path.join(self.tmp, "fs_probe")
        shutil.copy(FS_PROBE, probe_copy)
        os.chmod(probe_copy, 0o755)
        result = subprocess.run(["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups",
                                 "env", "-i", f"XDG_DATA_HOME={data}", probe_copy, "paths",
                                 "--logged"], capture_output=True, text=True, cwd=self.work,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        table = dict(line.split("=", 1) for line in result.stdout.splitlines()
                     if not line.startswith("\x1b"))
        self.assertEqual(table["CacheDir"], ".cache/zunt")
        self.assertEqual(table["ConfigDir"], ".config/zunt")
        self.assertIn(("Error", "GetHomeDirectory", "Failed to get the home path of the current user"),
                      self.log_lines(result))


if __name__ == "__main__":
    unittest.main()

"""Runs a built test title under ovit for the title tests.

run(name, lift="direct", env=None, image=None) -> Run(code, log, cwd)
runs RT_HEADLESS=1 ovit <image.bin> <symbols.txt> with the title's game
module in a fresh working folder (so gaps.txt and ovit.log stay there)
and returns the exit code and the log lines (standard error). A wrapper
command (e.g. strace and its options) may be put in front of ovit. start()
runs the title in the background."""
import collections
import os
import shutil
import subprocess
import tempfile

TITLES = os.environ.get("TITLES", "")
OVIT = os.environ.get("OVIT", "ovit")

Run = collections.namedtuple("Run", "code log cwd")


def title_dir(name, lift="direct"):
    return os.path.join(TITLES, name, lift)


def _command(name, lift, env, image, wrapper=(), cwd=None):
    """The title's command line, its working folder (a fresh one unless
    given) and its environment."""
    folder = title_dir(name, lift)
    cwd = cwd or tempfile.mkdtemp(prefix="title-%s-" % name)
    environment = {k: v for k, v in os.environ.items() if not k.startswith("RT_")}
    environment.update(RT_HEADLESS="1", RT_GAME_MODULE=os.path.join(folder, "libzrgame.so"),
                       XDG_CONFIG_HOME=cwd, HOME=cwd)
    environment.update(env or {})
    command = [*wrapper, OVIT, image or os.path.join(folder, "image.bin"), os.path.join(folder, "symbols.txt")]
    return command, cwd, environment


def run(name, lift="direct", env=None, image=None, timeout=120, wrapper=()):
    command, cwd, environment = _command(name, lift, env, image, wrapper)
    result = subprocess.run(command, cwd=cwd, env=environment, capture_output=True, text=True, timeout=timeout)
    return Run(result.returncode, result.stderr.splitlines(), cwd)


def start(name, lift="direct", env=None, cwd=None, stdout=None):
    """Starts the title without waiting, standard error piped as text:
    (process, working folder). A working folder given is used as it is
    (a second run over the first one's files); standard output goes where
    stdout says (a file for the video core's log lines), else where ours
    goes."""
    command, cwd, environment = _command(name, lift, env, None, cwd=cwd)
    return subprocess.Popen(command, cwd=cwd, env=environment, stdout=stdout, stderr=subprocess.PIPE, text=True), cwd


def lavapipe_only():
    """The environment that leaves lavapipe the only Vulkan driver, or None
    when it is not installed."""
    for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if name.startswith("lvp_icd"):
                return {"VK_ICD_FILENAMES": os.path.join(folder, name), "VK_DRIVER_FILES": os.path.join(folder, name)}
    return None


class Xvfb:
    """A private X server of one screen, width x height x 24."""
    def __init__(self, width, height):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (width, height),
                                         "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.display = ":" + pipe.readline().strip()

    def screenshot(self):
        """The root window's RGB bytes, row after row (ImageMagick's import)."""
        return subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "rgb:-"],
                              capture_output=True, check=True).stdout

    def close(self):
        self.process.terminate()
        self.process.wait()


def cleanup(run_result):
    shutil.rmtree(run_result.cwd, ignore_errors=True)


def lines_in_order(log, prefixes):
    """Index of each prefix's first line at or after the previous one, or
    None for the first one not found."""
    at = 0
    for prefix in prefixes:
        while at < len(log) and not log[at].startswith(prefix):
            at += 1
        if at == len(log):
            return prefix
        at += 1
    return None


def debug_values(log):
    """{what: value} of the title's "[rt] debug: <what> 0x<value>" lines."""
    values = {}
    for line in log:
        what, _, value = line[len("[rt] debug: "):].rpartition(" ")
        if line.startswith("[rt] debug: ") and value.startswith("0x"):
            values[what] = int(value, 16)
    return values

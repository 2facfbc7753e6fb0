"""The front door's road, as scripts/run.sh takes it: play-sample.sh lays
the sample title out as a game folder, builds it with `ovit --build` and
plays it headless on lavapipe. Its first frame must be the title's clear
colour in every pixel, and its sound, read by sox, one second of a 1 kHz
tone at half the full scale."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import wave

BUILD = os.environ["PROJECT_BUILD"]
SCRIPT = os.environ["PLAY_SAMPLE"]
sys.path.insert(0, os.environ["TITLE_KIT"])
import titles  # noqa: E402

SIZE = 256
CLEAR = (32, 96, 160, 255)


def moving_seconds(wav):
    """The seconds of wav's frames that are not in a run of three or more
    equal frames: a device whose queue ran dry repeats the last frame it
    played, which is no part of the tone (a 1 kHz sine at 48 kHz never
    holds a value for three frames)."""
    with wave.open(wav) as f:
        width = f.getsampwidth() * f.getnchannels()
        data = f.readframes(f.getnframes())
        rate = f.getframerate()
    frames = [data[i:i + width] for i in range(0, len(data), width)]
    moving, run = 0, 1
    for i in range(1, len(frames) + 1):
        if i < len(frames) and frames[i] == frames[i - 1]:
            run += 1
            continue
        if run < 3:
            moving += run
        run = 1
    return moving / rate


def sox_stat(wav, *effects):
    """sox's statistics of the left channel (both carry the same tone),
    after the effects."""
    text = subprocess.run(["sox", wav, "-n", "remix", "1", *effects, "stat"], capture_output=True, text=True,
                          check=True).stderr
    values = {}
    for line in text.splitlines():
        name, _, value = line.partition(":")
        values[" ".join(name.split())] = value.strip()
    return values, text


class SampleGame(unittest.TestCase):
    def setUp(self):
        self.env = titles.lavapipe_only()
        if self.env is None or not shutil.which("sox"):
            self.skipTest("lavapipe or sox is not installed")
        self.out = tempfile.mkdtemp(prefix="sample-game-")
        self.addCleanup(shutil.rmtree, self.out, ignore_errors=True)

    def test_the_sample_is_built_played_captured_and_heard(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("RT_") and k != "DISPLAY"}
        env.update(self.env)
        result = subprocess.run(["bash", SCRIPT, BUILD, self.out], env=env, capture_output=True, text=True,
                                timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("The sample game ran", result.stdout)
        # The way on that it offers works where this one ran: headless.
        ovit = os.path.join(os.path.realpath(BUILD), "runtime", "ovit")
        self.assertIn("then %s --build --game=<folder> and\n                 RT_HEADLESS=1 %s --game=<folder>\n"
                      % (ovit, ovit), result.stdout)
        self.assertNotIn("start screen:", result.stdout)
        with open(os.path.join(self.out, "play.log")) as f:
            log = f.read()
        self.assertIn("[rt] debug: sample: one frame cleared and one second of a 1 kHz tone played", log)

        frame = os.path.join(self.out, "frames", "frame_1.png")
        raw = subprocess.run(["convert", frame, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        self.assertEqual(len(raw), SIZE * SIZE * 4, log)
        colours = {tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)}
        self.assertEqual(colours, {CLEAR}, log)

        values, text = sox_stat(os.path.join(self.out, "sound.wav"))
        # The whole second: the title stops once its last buffer came back,
        # and the device plays what it was reported to have played. A paused
        # device of SDL's disk driver writes a period of silence (240 frames)
        # each 5 ms until the title closes it, which a loaded machine delays
        # (three periods seen beside a busy build); stopping waits at most
        # the sink's drain limit of 100 ms. A loaded machine may also run the
        # title late: the frames the device then repeats (held, not silent)
        # are left out of the tone's second.
        self.assertAlmostEqual(moving_seconds(os.path.join(self.out, "sound.wav")), 1.0, delta=0.005, msg=text)
        self.assertLessEqual(float(values["Length (seconds)"]), 1.105, text)
        self.assertAlmostEqual(float(values["Rough frequency"]), 1000, delta=30, msg=text)
        self.assertAlmostEqual(float(values["Maximum amplitude"]), 0.5, delta=0.01, msg=text)

    def test_the_sample_lifted_into_a_file_for_each_function_plays_alike(self):
        # The game build with every call of the lifted C one between files:
        # the module links the bodies that other files call, hidden in it,
        # and the sample plays as it does from one file.
        tools = tempfile.mkdtemp(prefix="sample-tools-")
        self.addCleanup(shutil.rmtree, tools, ignore_errors=True)
        shipped = os.path.join(os.path.realpath(BUILD), "runtime", "tools")
        for name in os.listdir(shipped):
            if name != "kestrune":
                os.symlink(os.path.join(shipped, name), os.path.join(tools, name))
        os.symlink(os.environ["KESTRUNE_FILE_EACH"], os.path.join(tools, "kestrune"))
        env = {k: v for k, v in os.environ.items() if not k.startswith("RT_") and k != "DISPLAY"}
        env.update(self.env, RT_BUILD_TOOLS=tools)
        result = subprocess.run(["bash", SCRIPT, BUILD, self.out], env=env, capture_output=True, text=True,
                                timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(os.path.join(self.out, "play.log")) as f:
            log = f.read()
        self.assertIn("[rt] debug: sample: one frame cleared and one second of a 1 kHz tone played", log)
        generated = os.path.join(self.out, "build", "gen")
        files = [n for n in os.listdir(generated) if n.startswith("funcs_0")]
        self.assertGreater(len(files), 100)
        shared = 0
        for name in files:
            with open(os.path.join(generated, name)) as f:
                shared += "\nZR_SHARED " in f.read()
        self.assertGreater(shared, 0)
        module = os.path.join(self.out, "build", "libzrgame.so")
        exported = subprocess.run(["nm", "-D", "--defined-only", module], capture_output=True, text=True,
                                  check=True).stdout
        self.assertNotIn(" fa_", exported)
        raw = subprocess.run(["convert", os.path.join(self.out, "frames", "frame_1.png"), "-depth", "8", "rgba:-"],
                             capture_output=True, check=True).stdout
        self.assertEqual({tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)}, {CLEAR}, log)
        self.assertAlmostEqual(moving_seconds(os.path.join(self.out, "sound.wav")), 1.0, delta=0.005)

    def test_the_sample_ends_when_its_buffers_come_back_several_at_a_time(self):
        # SDL's disk driver without its delay takes the sound as fast as it
        # can write it: each wake-up of the title finds several buffers back
        # (as a loaded machine makes it now and then), and each must count.
        env = {k: v for k, v in os.environ.items() if not k.startswith("RT_") and k != "DISPLAY"}
        env.update(self.env, SDL_DISKAUDIODELAY="0")
        run = subprocess.Popen(["bash", SCRIPT, BUILD, self.out], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            output, _ = run.communicate(timeout=600)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)  # ovit too, which holds the pipe
            output, _ = run.communicate()
        with open(os.path.join(self.out, "play.log")) as f:
            log = f.read()
        self.assertEqual(run.returncode, 0, output + log[-3000:])
        self.assertIn("[rt] debug: sample: one frame cleared and one second of a 1 kHz tone played", log)
        self.assertEqual(log.count("ipc  audout:IAudioOut.AppendAudioOutBuffer(3) -> 0x0"), 25, log)


USAGE = "usage: scripts/run.sh [--lift-only [kestrune options...]]"


class RunScript(unittest.TestCase):
    """scripts/run.sh's own command line, answered before it installs or
    builds anything."""

    def test_help_and_unknown_arguments(self):
        script = os.path.join(os.path.dirname(SCRIPT), "run.sh")
        cases = [(["--help"], 0, "out"), (["-h"], 0, "out"), (["--bogus"], 2, "err"), (["-x"], 2, "err")]
        for args, code, stream in cases:
            with self.subTest(args=args):
                result = subprocess.run(["bash", script] + args, capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                text = result.stdout if stream == "out" else result.stderr
                first = (USAGE if code == 0 else "run.sh: unknown argument " + args[0])
                self.assertEqual(text.splitlines()[0], first, text)
                self.assertIn(USAGE + "\n", text)
                if code == 0:
                    self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()

"""The audio renderer under ovit: a lifted title opens a REV8 renderer and
plays a 1 kHz sine (peak 0.5 of full scale) through one voice at volume 0.5
for 2 seconds. With RT_AUDIO=1 and SDL's disk driver the device's bytes land
in a file, which sox reads as 48 kHz stereo: about 1 kHz at half the wave's
amplitude. Variants: the wave at 32000 Hz (resampled), pitch 2.0, a renderer
at 32000 Hz (upsampled) and the voice stopped after 1 second. Effects on the
final mix, measured after sox cuts the leading silence: a 200 ms delay and a
reverb after a 0.5 s burst (and each disabled), a biquad low-pass at 1 kHz on
a 5 kHz tone against the unfiltered tone, and an I3DL2 reverb's click
response, whose RT60 (rt60.py) matches its decay time."""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("TITLE_KIT", os.path.join(os.path.dirname(__file__), "..", "kit")))
import titles  # noqa: E402

SOX = os.environ.get("SOX", "")
# An interpreter with numpy, for the decay measurement.
NUMPY_PYTHON = os.environ.get("NUMPY_PYTHON") or sys.executable
# Half the wave's peak of 16384, in full-scale units.
EXPECTED_PEAK = 0.25
# The line of a run whose device output ran dry while playing.
GAPS = "[rt] audio: the device's output ran dry while playing"


def gap_lines(log):
    return [line for line in log.splitlines() if line.startswith(GAPS)]


def db(ratio):
    return 20 * math.log10(ratio)


@unittest.skipUnless(SOX, "sox is not installed")
class AudrenTitle(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="audren-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def run_title(self, name, rate=48000, samples=240, effects=0):
        raw = os.path.join(self.folder, name + ".raw")
        result = titles.run(name, "direct", dict(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw, RT_AUDIO="1"))
        self.addCleanup(titles.cleanup, result)
        text = "\n".join(result.log)
        self.assertEqual(result.code, 0, text)
        self.assertIn("[rt] debug: failures 0", result.log, text)
        self.assertIn("[rt] audren renderer 0: %d Hz, %d samples, 1 voices, 2 mixes, 1 sinks, %d effects, "
                      "revision REV8" % (rate, samples, effects), result.log, text)
        self.assertIn("[rt] debug: updates 400, timeouts 0", result.log, text)
        wav = os.path.join(self.folder, name + ".wav")
        subprocess.run([SOX, "-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c", "2", raw, wav],
                       check=True)
        return wav, text

    def stat(self, wav, *trim):
        # The left channel alone: sox's rough frequency of two interleaved
        # equal channels reads 1/sqrt(2) low.
        args = [SOX, wav, "-n", "remix", "1"] + (["trim"] + [str(t) for t in trim] if trim else []) + ["stat"]
        text = subprocess.run(args, capture_output=True, text=True, check=True).stderr
        values = {}
        for line in text.splitlines():
            name, _, value = line.partition(":")
            values[" ".join(name.split())] = value.strip()
        return values, text

    def check_tone(self, wav, frequency):
        values, text = self.stat(wav, 0.5, 1.0)  # a second from the middle
        print("\n" + text)
        self.assertGreaterEqual(float(values["Rough frequency"]), frequency * 0.99, text)
        self.assertLessEqual(float(values["Rough frequency"]), frequency * 1.01, text)
        peak = float(values["Maximum amplitude"])
        rms = float(values["RMS amplitude"])
        self.assertLess(abs(db(peak / EXPECTED_PEAK)), 0.5, text)
        self.assertLess(abs(db(rms / (EXPECTED_PEAK / math.sqrt(2)))), 0.5, text)
        # No clicks: nothing in the whole file goes past the tone's peak.
        whole, whole_text = self.stat(wav)
        self.assertLess(db(float(whole["Maximum amplitude"]) / EXPECTED_PEAK), 0.5, whole_text)
        self.assertGreater(float(whole["Length (seconds)"]), 1.9, whole_text)

    def test_sine_at_the_device(self):
        wav, _ = self.run_title("audren")
        self.check_tone(wav, 1000)

    def test_wave_at_32000_hz_is_resampled(self):
        wav, _ = self.run_title("audren_wave32k")
        self.check_tone(wav, 1000)

    def test_pitch_two_doubles_the_frequency(self):
        wav, _ = self.run_title("audren_pitch2")
        self.check_tone(wav, 2000)

    def test_renderer_at_32000_hz_is_upsampled(self):
        wav, _ = self.run_title("audren_render32k", rate=32000, samples=160)
        self.check_tone(wav, 1000)

    def test_stopped_voice_leaves_silence(self):
        wav, _ = self.run_title("audren_stop")
        whole, _ = self.stat(wav)
        length = float(whole["Length (seconds)"])
        values, text = self.stat(wav, length - 0.5)
        print("\n" + text)
        peak = float(values["Maximum amplitude"])
        self.assertLess(peak, 0.001, text)  # below -60 dBFS


    def burst(self, name):
        """The title's 0.5 s burst with its leading silence cut, and the
        run's log."""
        wav, text = self.run_title(name, effects=1)
        cut = os.path.join(self.folder, name + "-cut.wav")
        subprocess.run([SOX, wav, cut, "silence", "1", "0.01", "1%"], check=True)
        return cut, text

    def sound_length(self, wav):
        """The seconds from wav's start to the end of its last sound."""
        trimmed = wav[:-4] + "-sound.wav"
        subprocess.run([SOX, wav, trimmed, "reverse", "silence", "1", "0.01", "1%", "reverse"], check=True)
        return float(self.stat(trimmed)[0]["Length (seconds)"])

    def rms_db(self, wav, start, length):
        values, text = self.stat(wav, start, length)
        print("\n%s %g+%g s:\n%s" % (os.path.basename(wav), start, length, text))
        return db(max(float(values["RMS amplitude"]), 1e-9)), float(values["Maximum amplitude"]), text

    def test_delay_repeats_the_burst_after_200_ms(self):
        # The echo alone is the sound's last 200 ms, however long the burst
        # ran: a game update that comes a frame late plays the voice a frame
        # longer. A gap in the device's output (a loaded machine runs the
        # renderer late) holds a frame and moves what follows; only a run
        # that logged one may measure otherwise, and it is run again.
        gapped = []
        for _ in range(3):
            cut, log = self.burst("audren_delay")
            burst, _, _ = self.rms_db(cut, 0.05, 0.1)  # before the echo arrives
            end = self.sound_length(cut)
            echo, _, text = self.rms_db(cut, end - 0.15, 0.1)
            if abs(echo - burst) < 1.0:
                break
            gaps = gap_lines(log)
            self.assertTrue(gaps, "echo %.2f dB, burst %.2f dB, no gap logged:\n%s\n%s" % (echo, burst, text, log))
            gapped.append("echo %.2f dB, burst %.2f dB; %s" % (echo, burst, gaps[-1]))
        else:
            self.skipTest("unmeasurable: the device's output had gaps in each of three runs: " + "; ".join(gapped))
        # Disabled: silence from the burst's end to where an echo would end
        # (0.7 s and later), at least the last 40 ms of it.
        cut, log = self.burst("audren_delay_off")
        end = self.sound_length(cut)
        if end >= 0.65 and gap_lines(log):
            self.skipTest("unmeasurable: the burst ends at %.3f s after gaps: %s" % (end, gap_lines(log)[-1]))
        self.assertLess(end, 0.65, log)
        off, _, text = self.rms_db(cut, end + 0.01, 0.69 - end)
        self.assertLess(off, -60, text)

    def test_reverb_leaves_a_tail(self):
        cut, _ = self.burst("audren_reverb")
        tail, _, text = self.rms_db(cut, 0.7, 0.3)  # 0.2 to 0.5 s after the burst
        self.assertGreater(tail, -50, text)
        cut, _ = self.burst("audren_reverb_off")
        _, peak, text = self.rms_db(cut, 0.7, 0.3)
        self.assertLess(peak, 0.001, text)  # below -60 dBFS

    def test_i3dl2_click_decays_with_its_decay_time(self):
        # The title's I3DL2 decay time (late reverberation alone, no
        # high-frequency damping): the response's RT60 by Schroeder's integral.
        decay_time = 1.0
        self.run_title("audren_i3dl2_click", effects=1)
        raw = os.path.join(self.folder, "audren_i3dl2_click.raw")
        text = subprocess.run([NUMPY_PYTHON, os.path.join(os.path.dirname(__file__), "rt60.py"), raw],
                              capture_output=True, text=True, check=True).stdout
        rt60 = float(text)
        print("\nI3DL2 click response: RT60 %.3f s, decay time %.3f s" % (rt60, decay_time))
        self.assertLess(abs(rt60 - decay_time), 0.3 * decay_time, text)

    def test_biquad_low_pass_damps_a_5_khz_tone(self):
        plain, _ = self.run_title("audren_tone5k")
        filtered, _ = self.run_title("audren_lowpass", effects=1)
        unfiltered_db, _, _ = self.rms_db(plain, 0.5, 1.0)
        filtered_db, _, text = self.rms_db(filtered, 0.5, 1.0)
        self.assertGreaterEqual(unfiltered_db - filtered_db, 20, text)


if __name__ == "__main__":
    unittest.main()

"""The suite's own ears and the demo's control, checked without the program: the speaker's
monitor tells a played tone from its neighbours and from silence, and a demo call rings, is
joined by its caller and leaves the media server's logs readable.
usage: harness_check.py  (under run-with --audio)"""
import os
import subprocess
import sys
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from harness import Demo, level_at, rms, speaker_samples, wait_until  # noqa: E402


def _http_status(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as res:
            return res.status
    except urllib.error.HTTPError as err:
        return err.code
    except OSError:
        return None


class Ears(unittest.TestCase):
    def test_speaker_tone_by_frequency_and_silence(self):
        self.assertLess(rms(speaker_samples()), 50, "a quiet speaker reads as silence")
        tone = subprocess.Popen(["gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "freq=440", "volume=0.3", "!",
                                 "audioconvert", "!", "audioresample", "!", "pulsesink", "device=speaker"])
        self.addCleanup(lambda: (tone.terminate(), tone.wait()))

        def heard():
            samples = speaker_samples()
            return level_at(samples, 440) > 1000 and level_at(samples, 440) > 20 * level_at(samples, 660)
        wait_until(heard, 10, 0.1, "the tone on the speaker's monitor")


class DemoControl(unittest.TestCase):
    def test_ring_joins_the_caller_and_the_room_is_logged(self):
        demo = Demo()
        self.addCleanup(demo.stop)
        call = demo.ring()
        wait_until(lambda: demo.caller_stats(call)["joined"], 15, 0.2, "the caller in the call's room")
        identities = [p["identity"] for p in demo.room_participants(call)]
        self.assertEqual(len(identities), 1)
        self.assertTrue(identities[0].startswith("sip_"), identities)
        self.assertEqual(demo.room_log(call, "dtmf"), [])
        self.assertIn(call, [c["id"] for c in demo.state()["calls"]])
        # The engine goes away and comes back where it was.
        me = lambda: _http_status(demo["engine_url"] + "/v1/agent/me")  # noqa: E731
        self.assertEqual(me(), 401)
        demo.control("POST", "/engine/down")
        self.assertIsNone(me())
        demo.control("POST", "/engine/up")
        self.assertEqual(me(), 401)
        self.assertTrue(demo.pairing_link().startswith("velmora-agent://pair?code=246810&host=http%3A%2F%2F127.0.0.1%3A"))


if __name__ == "__main__":
    unittest.main(verbosity=2)

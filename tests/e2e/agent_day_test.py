"""An agent's day with the real program on the demo business: pairing by code and by link, the
desk from signals, a call rung, answered and heard both ways, the caller hanging up, hanging up
from the window, and a revoked computer back on the pairing screen.

One program start is shared by the cases of a class, in order, as one person's day goes on.
usage: agent_day_test.py <talvenne binary>  (under run-with --x11 --keyring --mic-sine=660)"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Demo, Program, level_at, speaker_samples, wait_until  # noqa: E402

BINARY = None
MIC_HZ = 660          # what run-with's microphone hums: the agent's voice
CALLER_HZ = 440       # the demo caller's steady tone
RING_HZ = 480         # the ring tone's pitch
ACCEPT = "#10b981"    # the theme's answer fill
END = "#f43f5e"       # the theme's decline / hang-up fill


def requests(demo, method, prefix):
    return [r for r in demo.engine_requests() if r["method"] == method and r["path"].startswith(prefix)]


def paired(demo):
    return requests(demo, "POST", "/v1/agent/lobby-token")


def in_lobby(demo):
    room = "lobby-" + str(demo.state()["deviceId"])
    return bool(demo.room_participants(room))


class Pairing(unittest.TestCase):
    def setUp(self):
        self.demo = Demo()
        self.addCleanup(self.demo.stop)

    def test_by_code_typed_on_the_pairing_screen(self):
        program = Program(BINARY, self.demo, "pair-by-code").start()
        self.addCleanup(program.stop)
        program.picture("pairing")
        program.type(self.demo["personal_code"])
        program.keys("Return")
        wait_until(lambda: requests(self.demo, "POST", "/v1/agent/pair"), what="the pairing request")
        wait_until(lambda: paired(self.demo), what="the lobby grant")
        wait_until(lambda: requests(self.demo, "GET", "/v1/agent/me"), what="the desk's view")
        program.picture("desk")

    def test_by_link_handed_to_the_running_program(self):
        program = Program(BINARY, self.demo, "pair-by-link").start()
        self.addCleanup(program.stop)
        self.assertEqual(program.hand_over(self.demo.pairing_link()), 0)
        wait_until(lambda: paired(self.demo), what="the lobby grant")
        program.picture("desk")
        # A wrong code by link pairs nothing more and leaves the first pairing alone.
        self.assertEqual(program.hand_over(self.demo.pairing_link("000000")), 0)
        self.assertEqual(len(requests(self.demo, "POST", "/v1/agent/pair")), 1)
        self.assertIsNone(program.process.poll())


class Calls(unittest.TestCase):
    """One paired program through several calls."""

    @classmethod
    def setUpClass(cls):
        cls.demo = Demo({"recordChance": 1})
        cls.program = Program(BINARY, cls.demo, "calls").start()
        assert cls.program.hand_over(cls.demo.pairing_link()) == 0
        wait_until(lambda: paired(cls.demo), what="the lobby grant")
        wait_until(lambda: in_lobby(cls.demo), 20, 0.2, "the agent in the lobby")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.demo.stop()

    def ring_and_answer(self, label):
        call = self.demo.ring()
        wait_until(lambda: level_at(speaker_samples(), RING_HZ) > 300, 15, 0.1, "the ring tone")
        self.program.picture(f"{label}-ringing")
        self.program.press_colour(ACCEPT, "the answer button")
        wait_until(lambda: requests(self.demo, "POST", f"/v1/agent/calls/{call}/accept"), what="the accept request")
        return call

    def test_1_answered_call_is_heard_both_ways_and_shows_the_recording(self):
        call = self.ring_and_answer("answer")
        # The caller hears the agent's microphone; the agent's speaker plays the caller.
        wait_until(lambda: abs((self.demo.caller_stats(call).get("hz") or 0) - MIC_HZ) < 15, 20, 0.3,
                   "the caller hearing the agent")

        def speaker_plays_caller():
            samples = speaker_samples()
            return level_at(samples, CALLER_HZ) > 4 * max(1.0, level_at(samples, 1000))
        wait_until(speaker_plays_caller, 20, 0.2, "the agent hearing the caller")
        # The recording badge is red on the in-call screen.
        wait_until(lambda: self.program.find_colour("#ef4444", least=30), 10, 0.3, "the recording badge")
        self.program.picture("in-call-recorded")
        self.program.press_colour(END, "the hang-up button")
        wait_until(lambda: requests(self.demo, "POST", f"/v1/agent/calls/{call}/hangup"), what="the hang-up request")
        wait_until(lambda: not self.demo.caller_stats(call)["joined"], 15, 0.3, "the caller gone")
        self.program.picture("desk-after-hang-up")

    def test_2_caller_hanging_up_ends_the_call_on_the_window(self):
        call = self.ring_and_answer("caller-hangs-up")
        wait_until(lambda: self.demo.caller_stats(call).get("hz"), 20, 0.3, "the caller hearing the agent")
        self.assertEqual(self.demo.control("POST", "/caller/hang-up")["hungUp"], call)
        # Back on the desk: no hang-up button any more, and nothing sent for a call already over.
        wait_until(lambda: self.program.find_colour(END) is None, 15, 0.3, "the in-call screen gone")
        self.program.picture("desk-after-caller-left")
        self.assertEqual(requests(self.demo, "POST", f"/v1/agent/calls/{call}/hangup"), [])

    def test_3_revoked_computer_goes_back_to_pairing(self):
        self.demo.control("POST", "/revoke")
        wait_until(lambda: not in_lobby(self.demo), 20, 0.2, "the agent out of the lobby")
        self.program.picture("pairing-after-revocation")
        # Paired again by link, it asks for a fresh pairing: the old credentials are gone.
        self.assertEqual(self.program.hand_over(self.demo.pairing_link()), 0)
        wait_until(lambda: len(requests(self.demo, "POST", "/v1/agent/pair")) == 2, 20, 0.3, "a second pairing")
        wait_until(lambda: in_lobby(self.demo), 20, 0.2, "the agent in the lobby again")
        self.program.picture("paired-again")


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)

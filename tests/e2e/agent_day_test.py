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
        wait_until(lambda: requests(self.demo, "GET", "/v1/agent/me"), what="the desk's view")
        wait_until(lambda: in_lobby(self.demo), 20, 0.2, "the agent in the lobby")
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


class Faults(unittest.TestCase):
    """A paired program through the engine's and the media server's faults."""

    def setUp(self):
        self.demo = Demo()
        self.addCleanup(self.demo.stop)
        self.program = Program(BINARY, self.demo, self.id().rsplit(".", 1)[-1]).start()
        self.addCleanup(self.program.stop)
        self.assertEqual(self.program.hand_over(self.demo.pairing_link()), 0)
        wait_until(lambda: in_lobby(self.demo), 20, 0.2, "the agent in the lobby")

    def test_engine_down_and_back(self):
        self.demo.control("POST", "/engine/down")
        seen = len(self.demo.engine_requests())
        self.demo.drop_from_room("lobby-" + str(self.demo.state()["deviceId"]), self.lobby_identity())
        wait_until(lambda: not in_lobby(self.demo), 20, 0.2, "the lobby lost")
        self.program.picture("engine-down")
        self.demo.control("POST", "/engine/up")
        wait_until(lambda: len(self.demo.engine_requests()) > seen and in_lobby(self.demo), 60, 0.5,
                   "the program back on the engine and in the lobby")
        self.program.picture("engine-back")

    def test_media_server_dropping_the_lobby_then_live_again(self):
        self.demo.drop_from_room("lobby-" + str(self.demo.state()["deviceId"]), self.lobby_identity())
        wait_until(lambda: not in_lobby(self.demo), 10, 0.1, "the lobby lost")
        self.program.picture("lobby-lost")
        wait_until(lambda: in_lobby(self.demo), 60, 0.3, "the lobby joined again")
        self.program.picture("lobby-live-again")
        # Signals reach it again: a ring shows the answer button.
        self.demo.ring()
        wait_until(lambda: self.program.find_colour(ACCEPT), 15, 0.3, "the ring after the drop")

    def lobby_identity(self):
        room = "lobby-" + str(self.demo.state()["deviceId"])
        return self.demo.room_participants(room)[0]["identity"]


class Engine401(unittest.TestCase):
    def test_a_401_on_the_desk_view_is_answered_with_a_fresh_token_and_the_desk_shows(self):
        demo = Demo()
        self.addCleanup(demo.stop)
        demo.script_engine({"method": "GET", "path": "/v1/agent/me", "status": 401,
                            "json": {"success": False, "message": "token expired"}})
        program = Program(BINARY, demo, "engine-401").start()
        self.addCleanup(program.stop)
        self.assertEqual(program.hand_over(demo.pairing_link()), 0)
        wait_until(lambda: requests(demo, "POST", "/v1/agent/token"), 20, 0.2, "a token refresh")
        wait_until(lambda: len(requests(demo, "GET", "/v1/agent/me")) >= 2, 20, 0.2, "the desk's view asked again")
        wait_until(lambda: in_lobby(demo), 20, 0.2, "the agent in the lobby")
        program.picture("desk-after-401")


class Station(unittest.TestCase):
    def test_shift_started_and_ended_from_the_engine(self):
        demo = Demo()
        self.addCleanup(demo.stop)
        program = Program(BINARY, demo, "station").start()
        self.addCleanup(program.stop)
        self.assertEqual(program.hand_over(demo.pairing_link(demo["station_code"])), 0)
        wait_until(lambda: requests(demo, "POST", "/v1/agent/station-token"), 20, 0.2, "the station grant")
        program.picture("station-waiting")
        demo.control("POST", "/shift/start")
        wait_until(lambda: in_lobby(demo), 20, 0.2, "the desk's lobby on shift")
        program.picture("station-on-shift")
        demo.control("POST", "/shift/end")
        wait_until(lambda: not in_lobby(demo) and len(requests(demo, "POST", "/v1/agent/station-token")) >= 2, 20, 0.2,
                   "back to waiting for a shift")
        program.picture("station-shift-over")


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)

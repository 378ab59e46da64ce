"""An agent's day with the real program on the demo business, as a person goes through it: paired
by code, the desk following the business, calls of every kind (answered and heard both ways,
muted, keyed, recorded, hung up by either side, taken from a queue, called back, dialled by number
and by name on the second caller line, declined with a reason) and Quit from the tray in the middle
of a call; paired by link and revoked; the engine's and the media server's faults; a station's
shift.

One program start is shared by the cases of a class, in order, as one person's day goes on.
usage: agent_day_test.py <talvenne binary>  (under run-with --x11 --keyring --mic-sine=660)"""
import base64
import json
import os
import sys
import unittest

import numpy

sys.path.insert(0, os.path.dirname(__file__))
from harness import Demo, Program, TrayHost, level_at, speaker_samples, wait_until  # noqa: E402

BINARY = None
MIC_HZ = 660          # what run-with's microphone hums: the agent's voice
CALLER_HZ = 440       # the demo caller's steady tone on calls in
CALLEE_HZ = 520       # and on calls out
RING_HZ = 480         # the ring tone's pitch
RINGBACK_HZ = 425     # the ringback's
ACCEPT = "#10b981"    # the theme's answer fill (and the dial pad's call key)
END = "#f43f5e"       # the theme's decline / hang-up fill
MUTED = "#f59e0b"     # the mute button while muted
KEYPAD_ON = "#6366f1"  # the keypad button while the keys show
LIT = 20              # how far a lit button's colour moves while the pointer is over it
HOVERED = 25          # and the answer fill's (the pointer stays where the last call was answered)
BADGE = "#2b1723"     # the recording badge's red tint over the backdrop
# What the desk's translucent fills come to over its background (#111214).
TAKE = "#112b24"      # a waiting caller's Take
NEW_CALL = "#112621"  # the New call pill
LINK = "#565b63"      # the call-back handset of a recent call, and the footer's links
HINT_BUTTON = "#0ea371"  # the hint card's button
CODE_FIELD = "#12141d"  # the pairing code field's fill
STATUS = {"AVAILABLE": "#34d399", "BUSY": "#60a5fa", "AWAY": "#fbbf24"}  # the status dot


def requests(demo, method, prefix):
    return [r for r in demo.engine_requests() if r["method"] == method and r["path"].startswith(prefix)]


def body(request):
    return json.loads(base64.b64decode(request["body"]) or b"null")


def paired(demo):
    return requests(demo, "POST", "/v1/agent/lobby-token")


def in_lobby(demo):
    room = "lobby-" + str(demo.state()["deviceId"])
    return bool(demo.room_participants(room))


def reddish(pixels):
    """Red text (an error line) on the dark screens."""
    return pixels[:, :, 0] - numpy.maximum(pixels[:, :, 1], pixels[:, :, 2]) > 60


def amber(pixels):
    """Amber text (the reconnecting banner)."""
    r, g, b = pixels[:, :, 0], pixels[:, :, 1], pixels[:, :, 2]
    return (r - b > 60) & (g - b > 30) & (r > g)


def hears(demo, call, hz):
    return abs((demo.caller_stats(call).get("hz") or 0) - hz) < 15


def speaker_plays(hz):
    samples = speaker_samples()
    return level_at(samples, hz) > 4 * max(1.0, level_at(samples, 1000))


def talking_call(demo):
    calls = [c["id"] for c in demo.state()["calls"] if c["state"] == "talking"]
    return calls[0] if calls else None


class Day(unittest.TestCase):
    """Steps of one day, in order: after a step fails, the later ones are skipped, as they build
    on it."""
    stopped_at = None

    def setUp(self):
        if type(self).stopped_at:
            self.skipTest(f"the day stopped at {type(self).stopped_at}")

    def run(self, result=None):
        failed = len(result.failures) + len(result.errors) if result else 0
        outcome = super().run(result)
        if result and len(result.failures) + len(result.errors) > failed:
            type(self).stopped_at = self._testMethodName
            program = getattr(type(self), "program", None)
            if program and program.process.poll() is None:
                program.picture(f"{self._testMethodName}-failed")
        return outcome


class AgentDay(Day):
    """One person's day on one program start."""

    @classmethod
    def setUpClass(cls):
        cls.demo = Demo({"recordChance": 1, "answerAfter": 4000})
        cls.tray = TrayHost()
        cls.program = Program(BINARY, cls.demo, "day").start()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.tray.stop()
        cls.demo.stop()

    # --- what a person looks at and presses

    def width(self):
        return self.program.geometry()[2]

    def status_dot(self):
        """The status dot's colour name: the rightmost patch of a status colour in the top row."""
        w = self.width()
        found = [(r[0], name) for name, hex_colour in STATUS.items()
                 for r in self.program.regions(hex_colour, 10, 15, (w // 2, 0, w, 50))]
        return max(found)[1] if found else None

    def takes(self):
        return self.program.regions(TAKE, 3, 600, (0, 120, self.width(), self.program.geometry()[3]))

    def hang_up_button(self):
        return wait_until(lambda: self.program.find_colour(END, least=2000), 15, 0.3, "the hang-up button")

    def press_beside_hang_up(self, places):
        """The in-call row is Keypad, Mute, Hang up, 120 px apart from centre to centre."""
        x, y = self.hang_up_button()
        self.program.click(x - 120 * places, y - 6)

    def ring_and_answer(self, label):
        call = self.demo.ring()
        wait_until(lambda: level_at(speaker_samples(), RING_HZ) > 300, 15, 0.1, "the ring tone")
        self.program.picture(f"{label}-ringing")
        self.program.press_colour(ACCEPT, "the answer button", tolerance=HOVERED, least=2000)
        wait_until(lambda: requests(self.demo, "POST", f"/v1/agent/calls/{call}/accept"), what="the accept request")
        return call

    def hang_up(self, call, label):
        self.program.click(*self.hang_up_button())
        wait_until(lambda: requests(self.demo, "POST", f"/v1/agent/calls/{call}/hangup"), what="the hang-up request")
        wait_until(lambda: not self.demo.caller_stats(call)["joined"], 15, 0.3, "the caller gone")
        wait_until(lambda: self.program.find_colour(END, least=2000) is None, 15, 0.3, "the desk back")
        self.program.picture(label)

    def open_dial_pad(self):
        self.program.press_colour(NEW_CALL, "the New call pill", tolerance=3, least=300, box=(0, 0, self.width(), 60))
        wait_until(lambda: self.program.find_colour(ACCEPT, HOVERED, 2000), 10, 0.3, "the dial pad's call key")

    def outgoing_answered(self, label, hz=CALLEE_HZ):
        """An outgoing call rings back until the far end answers, then both hear each other."""
        wait_until(lambda: level_at(speaker_samples(), RINGBACK_HZ) > 200, 15, 0.1, "the ringback")
        self.program.picture(f"{label}-ringback")
        call = wait_until(lambda: talking_call(self.demo), 15, 0.2, "the far end answering")
        wait_until(lambda: hears(self.demo, call, MIC_HZ), 20, 0.3, "the far end hearing the agent")
        wait_until(lambda: speaker_plays(hz), 20, 0.2, "the agent hearing the far end")
        self.program.picture(f"{label}-in-call")
        return call

    # --- the day

    def test_01_paired_by_code_typed_on_the_pairing_screen(self):
        self.program.picture("pairing")
        self.program.press_colour(CODE_FIELD, "the code field", tolerance=2, least=3000)
        self.program.type(self.demo["personal_code"])
        self.program.keys("Return")
        wait_until(lambda: requests(self.demo, "POST", "/v1/agent/pair"), what="the pairing request")
        wait_until(lambda: paired(self.demo), what="the lobby grant")
        wait_until(lambda: in_lobby(self.demo), 20, 0.2, "the agent in the lobby")
        wait_until(lambda: len(self.takes()) == 2, 15, 0.3, "the two waiting callers on the desk")
        self.program.picture("desk")

    def test_02_desk_follows_the_business_from_signals(self):
        self.assertEqual(wait_until(self.status_dot, 10, 0.3, "the status dot"), "AVAILABLE")
        self.demo.control("POST", "/queue/join?department=dep-sales")
        wait_until(lambda: len(self.takes()) == 3, 15, 0.3, "a third waiting caller")
        self.demo.control("POST", "/team/status?ref=mate-2&status=AWAY")
        self.demo.control("POST", "/status?status=AWAY")
        wait_until(lambda: self.status_dot() == "AWAY", 15, 0.3, "the dot turned away")
        self.program.picture("desk-away")
        # The hint card's button sets the agent available again.
        self.program.press_colour(HINT_BUTTON, "the hint card's button", tolerance=6, least=300)
        wait_until(lambda: requests(self.demo, "POST", "/v1/agent/available"), what="the available request")
        wait_until(lambda: self.status_dot() == "AVAILABLE", 15, 0.3, "the dot available again")
        self.program.picture("desk-available")

    def test_03_answered_call_heard_both_ways_muted_keyed_recorded(self):
        call = self.ring_and_answer("answer")
        wait_until(lambda: hears(self.demo, call, MIC_HZ), 20, 0.3, "the caller hearing the agent")
        wait_until(lambda: speaker_plays(CALLER_HZ), 20, 0.2, "the agent hearing the caller")
        wait_until(lambda: self.program.find_colour(BADGE, 4, 150, (0, 0, self.width(), 200)), 10, 0.3, "the recording badge")
        self.program.picture("in-call-recorded")
        # Muted, the caller hears silence; unmuted, the agent again.
        self.press_beside_hang_up(1)
        wait_until(lambda: self.program.find_colour(MUTED, LIT, 1500), 10, 0.3, "the mute button lit")
        wait_until(lambda: (self.demo.caller_stats(call).get("rms") or 0) < 50, 15, 0.3, "silence at the caller")
        self.program.picture("in-call-muted")
        self.press_beside_hang_up(1)
        wait_until(lambda: hears(self.demo, call, MIC_HZ), 15, 0.3, "the agent heard again")
        # Keys pressed on the in-call keypad reach the caller as digits.
        self.press_beside_hang_up(2)
        wait_until(lambda: self.program.find_colour(KEYPAD_ON, LIT, 1500), 10, 0.3, "the keypad shown")
        keys = self.keypad_keys()
        for key in "1#":
            self.program.click(*keys[key])
        wait_until(lambda: self.demo.caller_stats(call).get("dtmf") == "1#", 15, 0.3, "the digits at the caller")
        self.program.picture("in-call-keys")
        self.press_beside_hang_up(2)
        self.hang_up(call, "desk-after-hang-up")

    def keypad_keys(self):
        """The twelve keys' centres by label, from the bottom row's faces (*, 0, #: the backdrop's
        glow tints the upper ones) and the keypad's pitch of 58 px keys 8 px apart."""
        def bottom_row():
            faces = self.program.regions(KEY_FACE, 4, 1500)
            if len(faces) < 3:
                return None
            low = max(r[3] for r in faces)
            row = sorted(r for r in faces if r[3] > low - 10)
            return row if len(row) == 3 else None
        row = wait_until(bottom_row, 10, 0.3, "the keypad's bottom row")
        xs = [(r[0] + r[2]) // 2 for r in row]
        y = (row[0][1] + row[0][3]) // 2
        return {label: (xs[i % 3], y - 66 * (3 - i // 3)) for i, label in enumerate("123456789*0#")}

    def test_04_caller_hanging_up_ends_the_call_on_the_window(self):
        call = self.ring_and_answer("caller-hangs-up")
        wait_until(lambda: self.demo.caller_stats(call).get("hz"), 20, 0.3, "the caller hearing the agent")
        self.assertEqual(self.demo.control("POST", "/caller/hang-up")["hungUp"], call)
        wait_until(lambda: self.program.find_colour(END, least=2000) is None, 15, 0.3, "the in-call screen gone")
        self.program.picture("desk-after-caller-left")
        self.assertEqual(requests(self.demo, "POST", f"/v1/agent/calls/{call}/hangup"), [])

    def test_05_take_from_a_queue(self):
        takes = wait_until(self.takes, 10, 0.3, "a waiting caller")
        first = takes[0]
        self.program.click((first[0] + first[2]) // 2, (first[1] + first[3]) // 2)
        taken = wait_until(lambda: requests(self.demo, "POST", "/v1/agent/calls/"), 10, 0.3, "the take request")
        self.assertTrue(any(r["path"].endswith("/take") for r in taken), taken)
        call = wait_until(lambda: talking_call(self.demo), 15, 0.2, "the taken call")
        wait_until(lambda: hears(self.demo, call, MIC_HZ), 20, 0.3, "the taken caller hearing the agent")
        wait_until(lambda: speaker_plays(CALLER_HZ), 20, 0.2, "the agent hearing the taken caller")
        self.program.picture("taken-in-call")
        self.hang_up(call, "desk-after-take")
        self.assertEqual(len(self.takes()), 2)

    def test_06_call_back_from_the_recent_calls(self):
        w, h = self.program.geometry()[2:]
        handsets = wait_until(lambda: self.program.regions(LINK, 8, 20, (w - 80, 150, w, h - 40)), 10, 0.3,
                              "a recent call's call-back handset")
        first = handsets[0]
        self.program.click((first[0] + first[2]) // 2, (first[1] + first[3]) // 2)
        wait_until(lambda: [r for r in requests(self.demo, "POST", "/v1/agent/calls/") if r["path"].endswith("/call-back")],
                   10, 0.3, "the call-back request")
        call = self.outgoing_answered("call-back")
        self.hang_up(call, "desk-after-call-back")

    def test_07_dial_by_number_on_the_second_caller_line(self):
        self.open_dial_pad()
        w = self.width()
        self.program.click(w - 40, 34)  # the caller line, at the top right: the next line
        self.program.type("+447700900222")
        self.program.picture("dial-pad-number")
        self.program.keys("Return")
        dialled = wait_until(lambda: requests(self.demo, "POST", "/v1/agent/calls"), 10, 0.3, "the dial request")
        self.assertEqual(body(dialled[-1]), {"numberId": "line-support", "to": "+447700900222"})
        call = self.outgoing_answered("dialled")
        self.hang_up(call, "desk-after-dialled")

    def test_08_dial_by_directory_name(self):
        self.open_dial_pad()
        self.program.type("Greta")
        wait_until(lambda: requests(self.demo, "GET", "/v1/agent/search"), 10, 0.3, "the directory search")
        w = self.width()
        # The first result row under the typed name.
        titles = wait_until(lambda: self.program.bright(150, 20, (0, 126, w, 326)), 10, 0.3, "a directory result")
        self.program.picture("dial-pad-name")
        self.program.click(w // 2, (titles[0][1] + titles[0][3]) // 2)
        dialled = wait_until(lambda: len(requests(self.demo, "POST", "/v1/agent/calls")) >= 2 and
                             requests(self.demo, "POST", "/v1/agent/calls"), 10, 0.3, "the dial request")
        self.assertEqual(body(dialled[-1])["to"], "+447700900888")
        call = self.outgoing_answered("dialled-by-name")
        self.hang_up(call, "desk-after-dialled-by-name")

    def test_09_decline_with_a_reason(self):
        call = self.demo.ring()
        wait_until(lambda: level_at(speaker_samples(), RING_HZ) > 300, 15, 0.1, "the ring tone")
        self.program.press_colour(END, "the decline button", least=2000)

        def reasons():
            # The one under the pointer (where Decline was) turns rose.
            found = [r for fill in REASON_FILLS for r in self.program.regions(fill, 4, 4000)]
            return found if len(found) == 4 else None
        pills = wait_until(reasons, 10, 0.3, "the four reasons")
        self.program.picture("decline-reasons")
        second = sorted(pills, key=lambda r: r[1])[1]
        self.program.click((second[0] + second[2]) // 2, (second[1] + second[3]) // 2)
        declined = wait_until(lambda: requests(self.demo, "POST", f"/v1/agent/calls/{call}/decline"), 10, 0.3,
                              "the decline request")
        self.assertEqual(body(declined[0]), {"reason": "BREAK"})
        wait_until(lambda: not self.demo.caller_stats(call)["joined"], 15, 0.3, "the caller gone")
        self.program.picture("desk-after-decline")

    def test_10_quit_from_the_tray_during_a_call(self):
        call = self.ring_and_answer("quit")
        wait_until(lambda: hears(self.demo, call, MIC_HZ), 20, 0.3, "the caller hearing the agent")
        self.tray.menu_item(self.program, 1)  # "Quit Talvenne", the menu's last item
        self.assertEqual(self.program.wait_exit(20), 0)
        # Quitting hangs the call up at the engine and leaves the room.
        self.assertTrue(requests(self.demo, "POST", f"/v1/agent/calls/{call}/hangup"))
        wait_until(lambda: not self.demo.caller_stats(call)["joined"], 15, 0.3, "the caller gone")


# Measured from the pictures: the in-call keys' faces and the decline reasons' fill over the call
# screens' dim backdrop.
KEY_FACE = "#15161d"
REASON_FILLS = ("#16151d", "#36121e")  # and the one under the pointer


class PairedByLink(Day):
    """A second computer paired by a link, then revoked and paired again."""

    @classmethod
    def setUpClass(cls):
        cls.demo = Demo()
        cls.program = Program(BINARY, cls.demo, "link").start()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.demo.stop()

    def test_1_paired_by_a_link_handed_to_the_running_program(self):
        self.assertEqual(self.program.hand_over(self.demo.pairing_link()), 0)
        wait_until(lambda: paired(self.demo), what="the lobby grant")
        wait_until(lambda: requests(self.demo, "GET", "/v1/agent/me"), what="the desk's view")
        wait_until(lambda: in_lobby(self.demo), 20, 0.2, "the agent in the lobby")
        self.program.picture("desk")
        # A wrong code by link pairs nothing more and leaves the first pairing alone.
        self.assertEqual(self.program.hand_over(self.demo.pairing_link("000000")), 0)
        self.assertEqual(len(requests(self.demo, "POST", "/v1/agent/pair")), 1)
        self.assertIsNone(self.program.process.poll())

    def test_2_revoked_computer_goes_back_to_pairing(self):
        self.demo.control("POST", "/revoke")
        wait_until(lambda: not in_lobby(self.demo), 20, 0.2, "the agent out of the lobby")
        self.program.picture("pairing-after-revocation")
        # Paired again by link, it asks for a fresh pairing: the old credentials are gone.
        self.assertEqual(self.program.hand_over(self.demo.pairing_link()), 0)
        wait_until(lambda: len(requests(self.demo, "POST", "/v1/agent/pair")) == 2, 20, 0.3, "a second pairing")
        wait_until(lambda: in_lobby(self.demo), 20, 0.2, "the agent in the lobby again")
        self.program.picture("paired-again")


class Faults(Day):
    """A day of bad connections: a 401 on the first desk view, the engine down and back, the media
    server dropping the lobby."""

    @classmethod
    def setUpClass(cls):
        cls.demo = Demo()
        cls.demo.script_engine({"method": "GET", "path": "/v1/agent/me", "status": 401,
                                "json": {"success": False, "message": "token expired"}})
        cls.program = Program(BINARY, cls.demo, "faults").start()

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.demo.stop()

    def lobby(self):
        return "lobby-" + str(self.demo.state()["deviceId"])

    def desk_rows_shown(self, fresh=True):
        """The waiting callers' Take buttons: the desk's rows are on screen."""
        w, h = self.program.geometry()[2:]
        return len(self.program.regions(TAKE, 3, 600, (0, 120, w, h), fresh)) == 2

    def banner_shown(self, label):
        """None until the banner shows; then whether the desk's rows show with it in the same
        frame (not an empty desk), kept as a picture."""
        if not self.banner():
            return None
        self.program.picture_of_last_frame(label)
        return [self.desk_rows_shown(fresh=False)]

    def banner(self):
        """The amber "Reconnecting" text at the left of the desk's footer."""
        w, h = self.program.geometry()[2:]
        return self.program.patches_where(amber, 20, (0, h - 40, w // 2, h))

    def test_1_a_401_signs_the_computer_out_and_it_pairs_again(self):
        self.assertEqual(self.program.hand_over(self.demo.pairing_link()), 0)
        wait_until(lambda: requests(self.demo, "GET", "/v1/agent/me"), 20, 0.2, "the desk's view asked")
        # An engine that refuses the device's token has forgotten it: the pairing screen, with the
        # red notice under the code field.
        wait_until(lambda: self.program.patches_where(reddish, 20), 15, 0.3, "the signed-out notice")
        self.program.picture("signed-out-by-401")
        self.assertFalse(in_lobby(self.demo))
        self.assertEqual(self.program.hand_over(self.demo.pairing_link()), 0)
        wait_until(lambda: len(requests(self.demo, "POST", "/v1/agent/pair")) == 2, 20, 0.3, "a second pairing")
        wait_until(lambda: in_lobby(self.demo), 20, 0.2, "the agent in the lobby")
        wait_until(self.desk_rows_shown, 15, 0.3, "the desk's rows")
        self.program.picture("desk-after-401")

    def test_2_engine_down_and_back(self):
        # The engine goes away, and the media server, restarting, sends the agent out of the lobby:
        # no new grant can be had until the engine is back.
        self.demo.control("POST", "/engine/down")
        self.demo.remove_from_room(self.lobby(), self.lobby_identity(), "SERVER_SHUTDOWN")
        wait_until(lambda: not in_lobby(self.demo), 20, 0.2, "the lobby lost")
        # The desk keeps what it knew while it reconnects.
        shown = wait_until(lambda: self.banner_shown("engine-down"), 15, 0.3, "the reconnecting banner")
        self.assertEqual(shown, [True], "the desk's rows under the banner")
        self.demo.control("POST", "/engine/up")
        wait_until(lambda: in_lobby(self.demo), 60, 0.5, "the program back in the lobby")
        wait_until(lambda: not self.banner(), 15, 0.3, "the banner gone")
        self.program.picture("engine-back")
        self.assert_a_call_comes_through()

    def test_3_media_server_dropping_the_lobby_then_live_again(self):
        # A connection lost abruptly: the room client resumes or joins again by itself, so quickly
        # that the media server may never list the lobby empty.
        self.drop_lobby()
        wait_until(lambda: in_lobby(self.demo), 60, 0.3, "the lobby joined again")
        self.program.picture("lobby-dropped")
        self.assert_a_call_comes_through()
        # The lobby room closed by the media server: the banner until a new grant is joined.
        self.demo.delete_room(self.lobby())
        shown = wait_until(lambda: self.banner_shown("lobby-closed"), 15, 0.3, "the reconnecting banner")
        self.assertEqual(shown, [True], "the desk's rows under the banner")
        wait_until(lambda: in_lobby(self.demo), 60, 0.3, "the lobby joined again")
        wait_until(lambda: not self.banner(), 15, 0.3, "the banner gone")
        self.program.picture("lobby-live-again")
        self.assert_a_call_comes_through()

    def assert_a_call_comes_through(self):
        """Signals reach the program and its answers the engine: a ring, answered, then over."""
        call = self.demo.ring()
        self.program.press_colour(ACCEPT, "the answer button", tolerance=HOVERED, least=2000)
        wait_until(lambda: requests(self.demo, "POST", f"/v1/agent/calls/{call}/accept"), what="the accept request")
        self.assertEqual(wait_until(lambda: self.demo.control("POST", "/caller/hang-up")["hungUp"], 15, 0.3,
                                    "the call talking"), call)
        wait_until(lambda: self.program.find_colour(END, least=2000) is None, 15, 0.3, "the desk back")

    def lobby_identity(self):
        return self.demo.room_participants(self.lobby())[0]["identity"]

    def drop_lobby(self):
        self.demo.drop_from_room(self.lobby(), self.lobby_identity())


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

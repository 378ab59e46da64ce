"""The real program's tray: with no tray host (the window minimises on close) and with a real one
from Debian (trayer, XEmbed) that may appear later; the icon, its tooltip and status line, the
menu and its actions clicked through the X server, closing to the tray, and Quit during a call,
which hangs the call up and ends well within the grace, a token refresh or a pairing under way at
Quit that still reaches the vault, a start during that wait, which comes up once the old
process has ended, and a rotated refresh token the vault refused, kept at a Quit right after.
usage: tray_test.py <talvenne binary>  (under run-with --x11 --keyring --audio)"""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from program import (Demo, ProbedProgram, dismiss_keyring_prompt, engine_requests, in_lobby,  # noqa: E402
                     keyring_prompt, lock_keyring, screen_picture, unlock_keyring, wait_until)

BINARY = None
NOWHERE = {"engine_url": "http://127.0.0.1:9"}
ACCEPT = "#10b981"  # the theme's answer fill
MENU = [("status", "Connecting…", False), ("", "", True), ("show", "Show Talvenne", True),
        ("new-call", "New call", True), ("", "", True), ("sign-out", "Sign out of this computer", True),
        ("quit", "Quit Talvenne", True)]


class TrayHost:
    """trayer, a panel with a system tray, on the test's X server."""

    def __init__(self):
        self.process = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                         "--height", "32", "--SetDockType", "false", "--transparent", "false"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def click_at(point, button=1):
    subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1]), "click", str(button)], check=True)


class Tray:
    """Clicks on a program's tray icon and its menu, as a person does."""

    def __init__(self, program):
        self.program = program

    def state(self):
        return self.program.probe("tray")

    def icon_shown(self):
        tray = self.state()
        return tray["available"] and tray["visible"] and tray["geometry"][2] > 0

    def menu_open(self):
        state = self.state()
        return state["menu_visible"] and state["menu"]

    def click_icon(self, button, took, what):
        """Clicks the icon where the host shows it and waits until `took` says the click took effect. A host that has just docked the icon may still be laying out its panel: a click
        at a place the icon has left since is made again where the icon is now."""
        wait_until(self.icon_shown, 20, 0.2, "the icon in the tray")
        for _ in range(10):
            where = self.state()["geometry"]
            click_at(centre(where), button)

            def outcome():
                value = took()
                if value:
                    return ("took", value)
                # A save retried while the keyring was still locked asks again, and the prompt's
                # grab takes the click: the agent dismisses it and clicks again.
                if keyring_prompt():
                    return ("prompt", None)
                return ("moved", None) if self.state()["geometry"] != where else None
            kind, value = wait_until(outcome, 20, 0.1, what)
            if kind == "took":
                return value
            if kind == "prompt":
                dismiss_keyring_prompt()
        raise AssertionError("the icon never held still in the tray")

    def choose(self, item):
        menu = self.click_icon(3, self.menu_open, "the menu")
        entry = next(e for e in menu if e["id"] == item)
        click_at(centre(entry["geometry"]))
        if item != "quit":
            wait_until(lambda: not self.state()["menu_visible"], 10, 0.1, "the menu closed")


class NoHostThenHost(unittest.TestCase):
    def test_minimised_without_a_host_then_the_icon_when_one_appears(self):
        program = ProbedProgram(BINARY, NOWHERE, "tray-late-host").launch()
        self.addCleanup(program.stop)
        tray = Tray(program)
        state = tray.state()
        self.assertTrue(state["exists"])
        self.assertFalse(state["available"])
        self.assertEqual(state["tooltip"], "Velmora Talvenne")
        self.assertFalse(state["icon_null"])
        self.assertEqual([(e["id"], e["text"], e["enabled"]) for e in state["menu"]], MENU)
        self.assertEqual([e["shortcut"] for e in state["menu"]], [""] * 7, "no keyboard accelerators")
        self.assertIn("no tray icon: ", program.output())
        # Without a tray host, closing minimises; the window is not hidden.
        program.close_window()
        wait_until(lambda: program.probe()["minimized"], what="the window minimised")
        self.assertTrue(program.probe()["visible"])
        # A host that comes later gets the icon, and closing now hides the window.
        host = TrayHost()
        self.addCleanup(host.stop)
        wait_until(tray.icon_shown, 20, 0.2, "the icon in the late tray")
        tray.choose("show")
        wait_until(lambda: not program.probe()["minimized"], what="the window restored by Show")
        program.close_window()
        wait_until(lambda: not program.probe()["visible"], what="the window hidden")
        # A right click opens the menu only; a left click shows the window.
        menu = tray.click_icon(3, tray.menu_open, "the menu")
        self.assertFalse(program.probe()["visible"])
        left = min(e["geometry"][0] for e in menu)
        top = min(e["geometry"][1] for e in menu)
        bottom = max(e["geometry"][1] + e["geometry"][3] for e in menu)
        screen_picture("tray-menu", (left - 8, top - 8, max(e["geometry"][2] for e in menu) + 16, bottom - top + 16))
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_until(lambda: not tray.state()["menu_visible"], 10, 0.1, "the menu closed")
        tray.click_icon(1, lambda: program.probe()["visible"], "the window shown by a left click")


class WithHost(unittest.TestCase):
    """One program beside a tray host through an agent's use of the tray, in order."""

    @classmethod
    def setUpClass(cls):
        cls.host = TrayHost()
        cls.demo = Demo()
        cls.program = ProbedProgram(BINARY, cls.demo, "tray").launch()
        cls.tray = Tray(cls.program)
        wait_until(cls.tray.icon_shown, 20, 0.2, "the icon in the tray")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.demo.stop()
        cls.host.stop()

    def pair(self):
        self.assertEqual(self.program.hand_over(self.demo.pairing_link()), 0)
        wait_until(lambda: in_lobby(self.demo), 30, 0.2, "the agent in the lobby")

    def test_1_status_line_and_tooltip_follow_the_status(self):
        state = self.tray.state()
        self.assertEqual((state["menu"][0]["text"], state["tooltip"]), ("Connecting…", "Velmora Talvenne"))
        self.pair()

        def following():
            label = self.program.props()["status_label"]
            state = self.tray.state()
            return label and state["menu"][0]["text"] == label and state["tooltip"] == "Velmora Talvenne · " + label
        wait_until(following, 20, 0.2, "the tray following the desk's status")
        self.assertFalse(self.tray.state()["menu"][0]["enabled"])
        # The tooltip shows over the icon.
        subprocess.run(["xdotool", "mousemove", *map(str, centre(self.tray.state()["geometry"]))], check=True)
        wait_until(lambda: self.tray.state()["tooltip_shown"], 10, 0.2, "the tooltip")
        self.assertEqual(self.tray.state()["tooltip_text"], self.tray.state()["tooltip"])
        x, y, w, h = self.tray.state()["geometry"]
        screen_picture("tray-icon-and-tooltip", (x - 360, 0, 360 + w + 8, y + h + 60))

    def test_2_new_call_opens_the_dial_pad_and_shows_the_window(self):
        self.program.close_window()
        wait_until(lambda: not self.program.probe()["visible"], what="the window hidden")
        self.assertIsNone(self.program.process.poll(), "closing does not quit")
        self.tray.choose("new-call")
        wait_until(lambda: self.program.props()["screen"] == "dialpad", what="the dial pad")
        self.program.wait_shown()
        self.program.picture("dial-pad-from-tray")

    def test_3_sign_out_returns_to_pairing(self):
        self.program.close_window()
        wait_until(lambda: not self.program.probe()["visible"], what="the window hidden")
        self.tray.choose("sign-out")
        wait_until(lambda: engine_requests(self.demo, "DELETE", "/v1/agent/device"), what="the device forgotten")
        wait_until(lambda: self.program.props()["screen"] == "pairing", what="the pairing screen")
        self.assertTrue(self.program.probe()["visible"])

    def test_4_quit_during_a_call_hangs_up_and_ends_within_the_grace(self):
        self.pair()
        call = self.demo.ring()
        wait_until(lambda: self.program.props()["screen"] == "ringing", what="the ringing screen")
        self.program.wait_shown()
        self.program.press_colour(ACCEPT, "the answer button")
        wait_until(lambda: self.program.props()["screen"] == "in-call", what="the call")
        wait_until(lambda: self.demo.caller_stats(call)["joined"], 20, 0.2, "the caller in the call")
        self.tray.choose("quit")
        quit_at = time.monotonic()
        self.assertEqual(self.program.wait_exit(10), 0)
        took = time.monotonic() - quit_at
        self.assertTrue(engine_requests(self.demo, "POST", f"/v1/agent/calls/{call}/hangup"), "the hang-up request")
        self.assertLess(took, 3.0, "well within the 5 s grace")

    def test_5_a_token_refresh_under_way_at_quit_is_kept(self):
        # Paired from before, a new start first asks for a fresh token; the engine answers late,
        # after the grace, and Quit comes while it works.
        self.demo.script_engine({"method": "POST", "path": "/v1/agent/token", "delayMs": 7000})
        refreshes = len(engine_requests(self.demo, "POST", "/v1/agent/token"))
        self.program.launch()
        wait_until(lambda: len(engine_requests(self.demo, "POST", "/v1/agent/token")) > refreshes, 20, 0.1,
                   "the token refresh")
        self.tray.choose("quit")
        self.assertEqual(self.program.wait_exit(20), 0)
        # The rotated refresh token was kept: the next start refreshes with it and reaches the lobby.
        self.program.launch()
        wait_until(lambda: len(engine_requests(self.demo, "POST", "/v1/agent/token")) > refreshes + 1, 20, 0.1,
                   "the next start's refresh")
        wait_until(lambda: self.program.props()["screen"] == "idle", 20, 0.2, "the desk, still paired")

    def test_6_a_pairing_under_way_at_quit_is_kept(self):
        self.tray.choose("sign-out")
        wait_until(lambda: self.program.props()["screen"] == "pairing", what="the pairing screen")
        pairings = len(engine_requests(self.demo, "POST", "/v1/agent/pair"))
        self.demo.script_engine({"method": "POST", "path": "/v1/agent/pair", "delayMs": 7000})
        self.assertEqual(self.program.hand_over(self.demo.pairing_link()), 0)
        wait_until(lambda: len(engine_requests(self.demo, "POST", "/v1/agent/pair")) > pairings, 20, 0.1,
                   "the pair request")
        self.tray.choose("quit")
        self.assertEqual(self.program.wait_exit(20), 0)
        # The device the engine made was kept: the next start goes to the desk without pairing.
        self.program.launch()
        wait_until(lambda: self.program.props()["screen"] == "idle", 20, 0.2, "the desk")
        self.assertEqual(len(engine_requests(self.demo, "POST", "/v1/agent/pair")), pairings + 1)

    def test_7_a_start_while_quit_waits_for_a_refresh_starts_once_the_old_one_has_ended(self):
        # A start at Quit refreshes; the engine holds that refresh 7 s, so the old process is
        # still ending (its grace, then the vault work) when the next start comes.
        self.tray.choose("quit")
        self.assertEqual(self.program.wait_exit(20), 0)
        self.demo.script_engine({"method": "POST", "path": "/v1/agent/token", "delayMs": 7000})
        refreshes = len(engine_requests(self.demo, "POST", "/v1/agent/token"))
        self.program.launch()
        wait_until(lambda: len(engine_requests(self.demo, "POST", "/v1/agent/token")) > refreshes, 20, 0.1,
                   "the token refresh")
        old = self.program.process
        self.tray.choose("quit")
        wait_until(self.program.answers_exiting, 20, 0.1, "the old instance's event loop ended")
        self.program.launch(ready=False)
        wait_until(lambda: "exiting; starting once it has ended" in self.program.output(), 20, 0.1,
                   "the new start waiting for the old one")
        self.assertIsNone(old.poll(), "the old process was still ending when the new start came")
        self.assertEqual(old.wait(30), 0)
        # Only now the new one comes up, with the refresh token the old one saved last.
        self.program.wait_ready()
        wait_until(lambda: self.program.props()["screen"] == "idle", 20, 0.2, "the desk, still paired")
        self.assertEqual(len(engine_requests(self.demo, "POST", "/v1/agent/token")), refreshes + 2)
        self.assertIsNone(self.program.process.poll())

    def test_8_a_rotated_token_the_vault_refused_is_kept_at_a_quit_right_after(self):
        # The engine answers a start's refresh while the keyring is locked, and the agent dismisses
        # the keyring's prompt: the vault refuses the rotated refresh token. The keyring is unlocked
        # and Quit comes at once, before the next try on the program's timer (2 s).
        self.tray.choose("quit")
        self.assertEqual(self.program.wait_exit(20), 0)
        refused = "the new refresh token could not be kept"
        before = self.program.output().count(refused)
        self.demo.script_engine({"method": "POST", "path": "/v1/agent/token", "delayMs": 1500})
        refreshes = len(engine_requests(self.demo, "POST", "/v1/agent/token"))
        self.program.launch()
        wait_until(lambda: len(engine_requests(self.demo, "POST", "/v1/agent/token")) > refreshes, 20, 0.05,
                   "the token refresh")
        lock_keyring()
        self.addCleanup(unlock_keyring)
        dismiss_keyring_prompt()
        wait_until(lambda: self.program.output().count(refused) > before, 20, 0.05, "the refused save")
        unlock_keyring()
        self.tray.choose("quit")
        self.assertEqual(self.program.wait_exit(20), 0)
        # The engine has retired the old refresh token: only the new one, kept at the exit, gets the
        # next start a token for its desk view.
        views = len(engine_requests(self.demo, "GET", "/v1/agent/me"))
        self.program.launch()
        wait_until(lambda: len(engine_requests(self.demo, "GET", "/v1/agent/me")) > views
                   or self.program.props()["screen"] == "pairing", 20, 0.1, "the next start's desk view or pairing")
        self.assertEqual(self.program.props()["screen"], "idle", "still paired")
        self.assertEqual(len(engine_requests(self.demo, "POST", "/v1/agent/token")), refreshes + 2)

if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)

"""The real program's start-up and single instance: the self-test, second starts handing over
"show" and pairing links, links used only while pairing, a silent client dropped, a start after a
killed instance, --background, the preview values, what draws the window, where its libraries come
from, and start at login.
usage: shell_test.py <talvenne binary>  (under run-with --x11 --keyring --audio)"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
from program import (ALREADY_RUNNING, OUTPUT, Demo, ProbedProgram, engine_requests, in_lobby,  # noqa: E402
                     wait_until)

BINARY = None
NOWHERE = {"engine_url": "http://127.0.0.1:9"}  # no engine: the program stays on the pairing screen
OTHER_HOST_NOTICE = "This link is for another Velmora (http://127.0.0.1:1); it was not used."


def pairs(demo):
    return engine_requests(demo, "POST", "/v1/agent/pair")


def windows_named_talvenne():
    found = subprocess.run(["xdotool", "search", "--name", "Velmora Talvenne"], capture_output=True, text=True)
    return found.stdout.split()


def all_threads_stopped(pid):
    """Every thread of the process is in the stopped state."""
    states = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/stat") as f:
            states.append(f.read().rsplit(")", 1)[1].split()[0])
    return bool(states) and all(state == "T" for state in states)


class SelfTest(unittest.TestCase):
    def run_self_test(self, *args, **env):
        home = tempfile.mkdtemp(prefix="talvenne-self-test-")
        self.addCleanup(shutil.rmtree, home, True)
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        full = {**os.environ, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_RUNTIME_DIR": os.path.join(home, "run"), **env}
        done = subprocess.run([BINARY, "--self-test", *args], env=full, capture_output=True, text=True, timeout=60)
        return done, home

    def test_one_line_and_nothing_else_started(self):
        # With a link too: only the self-test runs.
        done, home = self.run_self_test("velmora-agent://pair?code=123456&host=http%3A%2F%2F127.0.0.1%3A9")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"^self-test ok: [1-9][0-9]* audio codecs\n$")
        self.assertEqual(os.listdir(os.path.join(home, "run")), [], "no single-instance socket")
        self.assertFalse(os.path.exists(os.path.join(home, "config")), "no start-at-login entry")
        self.assertEqual(windows_named_talvenne(), [])

    def test_no_audio_codec_is_an_error(self):
        empty = tempfile.mkdtemp(prefix="talvenne-no-plugins-")
        self.addCleanup(shutil.rmtree, empty, True)
        done, _ = self.run_self_test(GST_PLUGIN_PATH=empty, GST_PLUGIN_SYSTEM_PATH=empty,
                                     GST_REGISTRY=os.path.join(empty, "registry.bin"))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertIn("Error: no audio codecs", done.stderr)

    def test_without_the_opus_encoder_no_call_could_send(self):
        # Every plugin of the system but Opus's: the telephony codecs alone send no call's audio.
        system = next(d for d in ("/usr/lib/x86_64-linux-gnu/gstreamer-1.0", "/usr/lib/gstreamer-1.0")
                      if os.path.exists(os.path.join(d, "libgstopus.so")))
        plugins = tempfile.mkdtemp(prefix="talvenne-no-opus-")
        self.addCleanup(shutil.rmtree, plugins, True)
        for name in os.listdir(system):
            if name.endswith(".so") and name != "libgstopus.so":
                os.symlink(os.path.join(system, name), os.path.join(plugins, name))
        done, _ = self.run_self_test(GST_PLUGIN_PATH="", GST_PLUGIN_SYSTEM_PATH=plugins,
                                     GST_REGISTRY=os.path.join(plugins, "registry.bin"))
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertEqual(done.stdout, "")
        self.assertIn("Error: no audio codecs", done.stderr)


def search_path_faults(binary):
    """The entries of a binary's library search path the loader would take relative to the folder it
    is started from: empty ones (the working folder) and relative ones other than $ORIGIN's."""
    dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout
    faults = []
    for kind, path in re.findall(r"\((RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^]]*)\]", dynamic):
        faults += [f"{kind} entry {entry!r}" for entry in path.split(":")
                   if not entry.startswith(("/", "$ORIGIN", "${ORIGIN}"))]
    return faults


class LibrarySearchPath(unittest.TestCase):
    """Libraries come from the system, never from the folder the program was started in."""

    def test_no_search_path_entry_is_empty_or_relative_in_the_build_or_the_install(self):
        self.assertEqual(search_path_faults(BINARY), [])
        build = os.path.dirname(os.path.dirname(BINARY))
        prefix = tempfile.mkdtemp(prefix="talvenne-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, check=True)
        self.assertEqual(search_path_faults(os.path.join(prefix, "bin", "talvenne")), [])

    def test_a_library_in_the_working_folder_is_not_loaded(self):
        folder = tempfile.mkdtemp(prefix="talvenne-planted-")
        self.addCleanup(shutil.rmtree, folder, True)
        mark = os.path.join(folder, "mark")
        source = os.path.join(folder, "planted.c")
        with open(source, "w") as f:
            f.write('#include <stdio.h>\n#include <unistd.h>\n'
                    '__attribute__((constructor)) static void planted(void) {\n'
                    f'  FILE* f = fopen("{mark}", "w"); if (f) fclose(f); _exit(3);\n}}\n')
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]",
                            subprocess.run(["readelf", "-d", BINARY], capture_output=True, text=True,
                                           check=True).stdout)
        planted = [name for name in ("libsecret-1.so.0", "libcurl.so.4") if name in needed]
        self.assertEqual(len(planted), 2, needed)
        for name in planted:
            subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(folder, name), source], check=True)
        home = tempfile.mkdtemp(prefix="talvenne-self-test-")
        self.addCleanup(shutil.rmtree, home, True)
        done = subprocess.run([BINARY, "--self-test"], cwd=folder, capture_output=True, text=True, timeout=60,
                              env={**os.environ, "XDG_CONFIG_HOME": os.path.join(home, "c")})
        self.assertFalse(os.path.exists(mark), "a planted library ran")
        self.assertEqual(done.returncode, 0, done.stderr)


class SingleInstance(unittest.TestCase):
    """One unpaired program on the demo business, through its links and second starts, in order."""

    @classmethod
    def setUpClass(cls):
        cls.demo = Demo()
        cls.program = ProbedProgram(BINARY, cls.demo, "single-instance").launch()
        wait_until(lambda: cls.program.props()["screen"] == "pairing", what="the pairing screen")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        cls.demo.stop()

    def minimise_then(self, *args, **env):
        """Closes the window (no tray host: it minimises), starts again with args, and waits for
        the first to raise its window; the second start's output."""
        self.program.close_window()
        wait_until(lambda: self.program.probe()["minimized"], what="the window minimised")
        status, output = self.program.second_start(*args, **env)
        self.assertEqual(status, 0, output)
        self.assertIn(ALREADY_RUNNING, output)
        wait_until(lambda: not self.program.probe()["minimized"], what="the first window raised")
        self.assertTrue(self.program.probe()["visible"])
        return output

    def test_1_links_while_pairing(self):
        link = self.demo.pairing_link()
        self.minimise_then()
        # A self-test beside a running instance hands nothing over.
        done = subprocess.run([BINARY, "--self-test", link], env=self.program.env, capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stdout.startswith("self-test ok: "))
        # Malformed links are ignored without a notice; messages are handled in order, so once the
        # other host's notice shows, the malformed ones have been seen.
        for bad in (link + "&", link.replace("code=", "Code=")):
            self.assertEqual(self.program.second_start(bad)[0], 0)
        other = "velmora-agent://pair?code=123456&host=" + urllib.parse.quote("http://127.0.0.1:1//", safe="")
        self.minimise_then(other)
        wait_until(lambda: self.program.props()["pairing_error"] == OTHER_HOST_NOTICE, what="the other host's notice")
        self.assertEqual(pairs(self.demo), [])
        self.program.picture("other-host-notice")
        # The link for this engine pairs as a typed code would.
        self.minimise_then(link)
        wait_until(lambda: pairs(self.demo), what="the pair request")
        wait_until(lambda: in_lobby(self.demo), 30, 0.2, "the agent in the lobby")
        wait_until(lambda: self.program.props()["screen"] == "idle", what="the desk")

    def test_2_link_while_the_desk_shows_only_raises_even_from_a_start_without_a_display(self):
        # A link opened where no display is reachable (a terminal, a service) is handed over all the same.
        self.minimise_then(self.demo.pairing_link(), DISPLAY=None, WAYLAND_DISPLAY=None, QT_QPA_PLATFORM=None,
                           XAUTHORITY=None)
        self.assertEqual(len(pairs(self.demo)), 1)
        self.assertEqual(self.program.props()["screen"], "idle")

    def test_3_silent_client_is_dropped_and_a_second_start_still_gets_in(self):
        silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(silent.close)
        silent.connect(self.program.socket_path)
        connected = time.monotonic()
        second = subprocess.Popen([BINARY], env=self.program.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True)
        silent.settimeout(10)
        self.assertEqual(silent.recv(1), b"", "the listener closes the silent connection")
        held = time.monotonic() - connected
        self.assertGreater(held, 1.5)
        self.assertLess(held, 4.5)
        output, _ = second.communicate(timeout=20)
        self.assertEqual(second.returncode, 0, output)
        self.assertIn(ALREADY_RUNNING, output)

    def test_3b_a_start_while_a_client_floods_the_listener_hands_over_once_it_can(self):
        first = self.program.process.pid
        log_path = os.path.join(self.program.home, "flooded-start.log")
        # The listener takes no connection while its process is stopped; a client fills its queue.
        os.kill(first, signal.SIGSTOP)
        # The signal lands late on a busy machine: a listener still running would take a queued
        # connection and make room for the second start.
        wait_until(lambda: all_threads_stopped(first), 30, 0.05, "the first instance stopped")
        flood = []
        second = None
        try:
            while True:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.setblocking(False)
                try:
                    s.connect(self.program.socket_path)
                except BlockingIOError:
                    s.close()
                    break
                flood.append(s)
            self.assertTrue(flood)
            with open(log_path, "w") as log:
                second = subprocess.Popen([BINARY], env=self.program.env, stdout=log, stderr=subprocess.STDOUT)
            self.addCleanup(lambda: second.poll() is None and second.kill())

            def said():
                with open(log_path) as f:
                    return f.read()
            wait_until(lambda: "busy; trying again" in said() or second.poll() is not None, 30, 0.1,
                       "the second start trying again")
            self.assertIsNone(second.poll(), "the second start did not wait: " + said())
        finally:
            for s in flood:
                s.close()
            os.kill(first, signal.SIGCONT)
        self.assertEqual(second.wait(30), 0)
        with open(log_path) as f:
            self.assertIn(ALREADY_RUNNING, f.read())
        self.assertEqual(self.program.socket_owner(), first, "the first instance still has the socket")
        self.assertIsNone(self.program.process.poll())

    def test_4_after_kill_9_a_new_start_runs_normally_and_background_starts_hidden(self):
        self.program.process.kill()
        self.program.process.wait()
        self.assertTrue(os.path.exists(self.program.socket_path), "the killed instance's socket is left behind")
        lobby_joins = len(engine_requests(self.demo, "POST", "/v1/agent/lobby-token"))
        # Paired already, the desk comes up without showing the window: "--background" anywhere.
        self.program.launch(self.demo.pairing_link(), "--background", shown=False)
        first = wait_until(lambda: self.program.probe("first").get("properties"), what="the first turn")
        self.assertEqual(first["screen"], "idle")
        wait_until(lambda: len(engine_requests(self.demo, "POST", "/v1/agent/lobby-token")) > lobby_joins, 30, 0.2,
                   "the lobby joined again")
        wait_until(lambda: self.program.props()["screen"] == "idle", what="the desk")
        self.assertFalse(self.program.probe()["visible"])
        self.assertEqual(self.program.output().count("Talvenne will start at login"), 1, "written at the first start")
        status, output = self.program.second_start()
        self.assertEqual(status, 0, output)
        self.assertIn(ALREADY_RUNNING, output)
        self.program.wait_shown()
        self.program.picture("desk-after-restart")


class Preview(unittest.TestCase):
    CASES = [
        # value, what start-up leaves on the window object
        ("dialpad", {"screen": "dialpad", "declining": False, "keypad_shown": False, "call_timer": "2:31"}),
        ("declining", {"screen": "ringing", "declining": True, "keypad_shown": False,
                       "call_department": "Customer care"}),
        ("in-call-keys", {"screen": "in-call", "declining": False, "keypad_shown": True, "dtmf_digits": "1*2",
                          "call_label": "VIP customer", "call_title": "Jordan Meyer",
                          "call_number": "+493 012 345 678"}),
        ("no-such-screen", {"screen": "no-such-screen", "call_title": "+493012345678"}),
    ]

    def test_values_set_the_window_until_the_session_posts(self):
        os.makedirs(OUTPUT, exist_ok=True)
        for value, expected in self.CASES:
            with self.subTest(value=value):
                program = ProbedProgram(BINARY, NOWHERE, "preview-" + value, TALVENNE_PREVIEW=value)
                self.addCleanup(program.stop)
                shot = os.path.join(OUTPUT, f"program-preview-{value}.png")
                program.launch(shown=False, TALVENNE_PROBE_SHOT=shot)
                first = wait_until(lambda: program.probe("first").get("properties"), what="the first turn")
                self.assertEqual({k: first[k] for k in expected}, expected)
                self.assertTrue(os.path.getsize(shot) > 0)
                # The session's first post (the pairing screen) then replaces the screen.
                wait_until(lambda: program.props()["screen"] == "pairing", what="the pairing screen")
                program.stop()


class FirstScreen(unittest.TestCase):
    def test_an_unpaired_start_is_on_the_desk_or_already_on_a_whole_pairing_screen_before_the_session_posts(self):
        # The vault's answer usually comes while the markup loads; the window then starts where the
        # session will (a paired start's desk: SingleInstance test 4).
        os.makedirs(OUTPUT, exist_ok=True)
        program = ProbedProgram(BINARY, NOWHERE, "first-screen")
        self.addCleanup(program.stop)
        shot = os.path.join(OUTPUT, "program-first-screen.png")
        program.launch(shown=False, TALVENNE_PROBE_SHOT=shot)
        first = wait_until(lambda: program.probe("first").get("properties"), what="the first turn")
        self.assertIn(first["screen"], ("idle", "pairing"))
        if first["screen"] == "pairing":
            self.assertEqual((first["engine_host"], first["pairing_busy"]), ("127.0.0.1:9", False))
        self.assertTrue(os.path.getsize(shot) > 0)
        wait_until(lambda: program.props()["screen"] == "pairing", what="the pairing screen")


class Logging(unittest.TestCase):
    """The filter reaches a module's target through its parent's name, and the style variable
    turns colours on or off; the line looked for is the tray's warning (no tray host here)."""
    TRAY_WARNING = "no tray icon: no system tray on this desktop yet"

    def start(self, name, **env):
        program = ProbedProgram(BINARY, NOWHERE, name, **env)
        self.addCleanup(program.stop)
        program.launch(shown=False)
        wait_until(lambda: program.props()["screen"] == "pairing", what="the pairing screen")
        return program

    def test_a_parent_target_reaches_its_modules(self):
        program = self.start("log-parent", SPDLOG_LEVEL="off,talvenne=warn", SPDLOG_STYLE="never")
        wait_until(lambda: self.TRAY_WARNING in program.output(), what="the tray's warning")
        self.assertNotIn("\x1b[", program.output())

    def test_style_always_colours_a_pipe(self):
        # The nearer directive wins over its parent's, whichever comes first.
        program = self.start("log-style", SPDLOG_LEVEL="talvenne::tray=warn,talvenne=off", SPDLOG_STYLE="always")
        wait_until(lambda: self.TRAY_WARNING in program.output(), what="the tray's warning")
        self.assertIn("\x1b[", program.output())


class Drawing(unittest.TestCase):
    def test_raster_without_a_gpu_and_what_the_environment_names(self):
        gpu = os.access("/dev/nvidiactl", os.R_OK | os.W_OK) or any(
            name.startswith("renderD") and os.access(os.path.join("/dev/dri", name), os.R_OK | os.W_OK)
            for name in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []))
        for name, env, expected in (("default", {}, "opengl" if gpu else "software"),
                                    ("named", {"QSG_RHI_BACKEND": "opengl"}, "opengl")):
            with self.subTest(env=env):
                program = ProbedProgram(BINARY, NOWHERE, "drawing-" + name, **env)
                self.addCleanup(program.stop)
                program.launch()
                drawn = wait_until(lambda: program.probe("frame")["drawn_by"], what="the first frame")
                self.assertEqual(drawn, expected)
                program.stop()


class StartAtLogin(unittest.TestCase):
    def test_written_once_left_alone_then_rewritten_when_switched_off(self):
        program = ProbedProgram(BINARY, NOWHERE, "autostart")
        self.addCleanup(program.stop)
        entry = os.path.join(program.env["XDG_CONFIG_HOME"], "autostart", "velmora-talvenne.desktop")

        def one_start():
            before = len(program.output())
            program.launch(shown=False)
            program.process.terminate()
            program.process.wait(20)
            return program.output()[before:]

        self.assertIn("Talvenne will start at login", one_start())
        with open(entry) as f:
            written = f.read()
        exec_line = re.search(r"^Exec=(.*)$", written, re.M).group(1)
        self.assertEqual(exec_line, '"' + os.path.realpath(BINARY) + '" --background')
        stamp = os.stat(entry).st_mtime_ns
        self.assertNotIn("start at login", one_start())
        self.assertEqual(os.stat(entry).st_mtime_ns, stamp)
        with open(entry, "a") as f:
            f.write("Hidden=true\n")
        self.assertIn("Talvenne will start at login", one_start())
        with open(entry) as f:
            self.assertEqual(f.read(), written)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)

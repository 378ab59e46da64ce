"""The program tests' machinery on top of the end-to-end harness: the real binary with a read-only
probe plugin loaded (the window object and the tray read back over a local socket), second starts
whose output is kept apart, and the single-instance socket where the program makes it."""
import ctypes
import json
import os
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import OUTPUT, Demo, Program, wait_until  # noqa: E402,F401

PLUGINS = os.environ.get("TALVENNE_PROBE_PLUGINS", "")
ALREADY_RUNNING = "Talvenne is already running; showing its window"


def engine_requests(demo, method, prefix):
    return [r for r in demo.engine_requests() if r["method"] == method and r["path"].startswith(prefix)]


def in_lobby(demo):
    return bool(demo.room_participants("lobby-" + str(demo.state()["deviceId"])))


def _secret_service(bus, path, interface, method, args, reply):
    from gi.repository import Gio, GLib
    return bus.call_sync("org.freedesktop.secrets", path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 10000, None)


LOGIN_KEYRING = "/org/freedesktop/secrets/collection/login"


def _session_bus():
    """A connection of its own: the keyring ties a secret's session to the connection that opened it."""
    from gi.repository import Gio
    address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def lock_keyring():
    """Locks the test run's keyring (run-with --keyring): a save then asks, through the keyring's
    prompt on the display, for the keyring's password (see dismiss_keyring_prompt)."""
    from gi.repository import GLib
    bus = _session_bus()
    _secret_service(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                    GLib.Variant("(ao)", ([LOGIN_KEYRING],)), "(aoo)")
    bus.close_sync(None)


def unlock_keyring():
    """Unlocks it again with the password run-with gave it, without a prompt."""
    from gi.repository import GLib
    bus = _session_bus()
    _, session = _secret_service(bus, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                                 GLib.Variant("(sv)", ("plain", GLib.Variant("s", ""))), "(vo)").unpack()
    _secret_service(bus, "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                    "UnlockWithMasterPassword",
                    GLib.Variant("(o(oayays))", (LOGIN_KEYRING, (session, b"", b"talvenne-test", "text/plain"))), "()")
    bus.close_sync(None)


def keyring_prompt():
    """The keyring's unlock prompt's window, while one shows."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def dismiss_keyring_prompt(timeout=20):
    """Waits for the keyring's unlock prompt and dismisses it with Escape, as an agent who does not
    know the password would: the save that asked is refused."""
    window = wait_until(keyring_prompt, timeout, 0.05, "the keyring's unlock prompt")
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    # The prompt grabs the pointer and the keyboard while it shows: a click made before it has
    # gone goes to it.
    wait_until(lambda: keyring_prompt() != window, timeout, 0.05, "the keyring's unlock prompt closed")


def instance_user():
    for name in ("USER", "USERNAME"):
        if os.environ.get(name):
            return os.environ[name]
    return "agent"


class ProbedProgram(Program):
    """The real program with the probe; only the first start of a home gets the probe, so a
    second start's own application object does not take the probe's socket."""

    def __init__(self, binary, demo, name, **extra_env):
        super().__init__(binary, demo, name)
        self.env.update(extra_env)
        self.probe_path = os.path.join(self.home, "probe.sock")
        self.socket_path = os.path.join(self.env["XDG_RUNTIME_DIR"], f"velmora-talvenne-{instance_user()}.sock")

    def launch(self, *args, shown=True, window_object=True, ready=True, **extra_env):
        """Starts the program with the probe; with ready=False returns at once (see wait_ready)."""
        env = {**self.env, "QT_PLUGIN_PATH": PLUGINS, "QT_QPA_GENERIC_PLUGINS": "talvenneprobe",
               "TALVENNE_PROBE": self.probe_path, **extra_env}
        self.started_at = time.monotonic()
        self.process = subprocess.Popen([self.binary, *args], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        if ready:
            self.wait_ready(shown, window_object)
        return self

    def wait_ready(self, shown=True, window_object=True, timeout=30):
        wait_until(lambda: self._probe_ready(window_object), timeout, 0.1, "the program's window object")
        if shown:
            self.wait_shown()

    def wait_shown(self):
        """The window mapped and painted; its X window (the toolkit may make a new one)."""
        wait_until(lambda: self.probe()["exposed"], 30, 0.1, "the program's window shown")
        self.window = self.probe()["x11_id"]
        wait_until(self.painted, 30, 0.2, "the window's first frame")

    def _probe_ready(self, window_object):
        try:
            return self.probe("window").get("exists") or not window_object
        except OSError:
            return False

    def probe(self, what="window"):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(self.probe_path)
            s.sendall(what.encode() + b"\n")
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return json.loads(data)

    def props(self):
        return self.probe("window")["properties"]

    def second_start(self, *args, timeout=20, **extra_env):
        """Another start in the same home, without the probe: (exit status, its own output). An
        extra variable given as None is taken out of the environment."""
        env = {key: value for key, value in {**self.env, **extra_env}.items() if value is not None}
        done = subprocess.run([self.binary, *args], env=env, capture_output=True, text=True, timeout=timeout)
        return done.returncode, done.stdout + done.stderr

    def answers_exiting(self):
        """A "show" over the socket is answered "exiting": the instance's event loop has ended."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(self.socket_path)
            s.sendall(b"show\n")
            return s.recv(64).startswith(b"exiting\n")

    def socket_owner(self):
        """The process that answers on the single-instance socket."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(self.socket_path)
            return struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))[0]

    def close_window(self):
        """The close button: what a window manager sends for it (no window manager runs here)."""
        send_close_request(int(self.probe()["x11_id"]))


def screen_picture(name, rect):
    """A part of the screen (x, y, w, h) as <output>/e2e/<name>.png: what shows outside the window."""
    os.makedirs(OUTPUT, exist_ok=True)
    width, height = map(int, subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                                            check=True).stdout.split())
    # A region reaching past the screen would be taken as the whole screen.
    x, y = max(0, rect[0]), max(0, rect[1])
    right, bottom = min(width, rect[0] + rect[2]) - 1, min(height, rect[1] + rect[3]) - 1
    path = os.path.join(OUTPUT, name + ".png")
    subprocess.run(["gst-launch-1.0", "-q", "ximagesrc", f"startx={x}", f"starty={y}", f"endx={right}",
                    f"endy={bottom}", "use-damage=false", "num-buffers=1", "!", "videoconvert", "!", "pngenc", "!",
                    "filesink", f"location={path}"], check=True, timeout=20)
    return path


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("message", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_close_request(window):
    """WM_DELETE_WINDOW to a window, as a window manager's close button sends it."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    # A window already gone is an X error; the default handler would end this process.
    handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, error: 0)
    x.XSetErrorHandler(handler)
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("no X display")
    event = _XEvent()
    event.message.type = 33  # ClientMessage
    event.message.window = window
    event.message.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x.XSync(display, 0)
    x.XCloseDisplay(display)

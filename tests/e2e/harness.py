"""The end-to-end suite's machinery: the demo business, the real program under the services
run-with gives (Xvfb, a keyring, PulseAudio null devices), a person's clicks and keys through
xdotool, pictures of the window, and what the stand-ins and the caller say happened."""
import json
import math
import os
import shutil
import struct
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request
import zlib

import numpy

SOURCE = os.environ.get("TALVENNE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
OUTPUT = os.path.join(os.environ.get("TALVENNE_TEST_OUTPUT", tempfile.gettempdir()), "e2e")
WINDOW_TITLE = "Velmora Talvenne"

# Short days for tests: nothing rings by itself; the tests ring through the control port.
FAST = {"firstRing": 3600000, "ringEvery": 3600000, "answerAfter": 1500, "callLength": [3600000, 3600000],
        "ringTimeout": 3600000, "shiftAfter": 3600000, "teamEvery": 3600000, "queueEvery": 3600000}


def wait_until(check, timeout=20.0, step=0.1, what="the condition"):
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(step)


def _http(method, url, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=10) as res:
            return json.loads(res.read() or b"null")
    except urllib.error.HTTPError as err:
        return {"status": err.code, "body": err.read().decode(errors="replace")}


class Demo:
    """The demo business (engine and media stand-ins tied together, and the callers)."""

    def __init__(self, timing=None, steady=True):
        args = ["node", os.path.join(SOURCE, "tests/stand-ins/media/demo/main.js"),
                "--timing", json.dumps({**FAST, **(timing or {})})]
        if steady:
            args.append("--steady")
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the demo business did not start")
        self.info = json.loads(line)

    def __getitem__(self, key):
        return self.info[key]

    def control(self, method, path):
        return _http(method, self["control_url"] + path)

    def state(self):
        return self.control("GET", "/state")

    def ring(self):
        return self.control("POST", "/ring")["callId"]

    def caller_stats(self, room=None):
        query = "?room=" + urllib.parse.quote(room) if room else ""
        return self.control("GET", "/caller/stats" + query)

    def engine_requests(self):
        return _http("GET", self["engine_control_url"] + "/requests")

    def script_engine(self, body):
        return _http("POST", self["engine_control_url"] + "/script", body)

    def room_log(self, room, kind=None):
        query = "?type=" + kind if kind else ""
        return _http("GET", f"{self['media_control_url']}/rooms/{urllib.parse.quote(room)}/log{query}")["entries"]

    def room_participants(self, room):
        found = _http("GET", f"{self['media_control_url']}/rooms/{urllib.parse.quote(room)}/participants")
        return found.get("participants", []) if isinstance(found, dict) else []

    def drop_from_room(self, room, identity):
        """The media server loses a participant's connection abruptly (no leave)."""
        return _http("POST", f"{self['media_control_url']}/rooms/{urllib.parse.quote(room)}/participants/"
                             f"{urllib.parse.quote(identity)}/drop", {})

    def remove_from_room(self, room, identity, reason):
        """The media server ends a participant's session with a leave and a reason."""
        return _http("POST", f"{self['media_control_url']}/rooms/{urllib.parse.quote(room)}/participants/"
                             f"{urllib.parse.quote(identity)}/remove", {"reason": reason})

    def delete_room(self, room):
        return _http("DELETE", f"{self['media_control_url']}/rooms/{urllib.parse.quote(room)}")

    def pairing_link(self, code=None):
        host = urllib.parse.quote(self["engine_url"], safe="")
        return f"velmora-agent://pair?code={code or self['personal_code']}&host={host}"

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


class Program:
    """The real talvenne binary with a configuration and runtime folder of its own."""

    def __init__(self, binary, demo, name):
        self.binary = binary
        self.demo = demo
        self.name = name
        self.home = tempfile.mkdtemp(prefix="talvenne-e2e-")
        runtime = os.path.join(self.home, "run")
        os.makedirs(runtime, mode=0o700)
        self.env = {**os.environ, "XDG_CONFIG_HOME": os.path.join(self.home, "config"), "XDG_RUNTIME_DIR": runtime,
                    "VL_ENGINE_URL": demo["engine_url"]}
        self.log = open(os.path.join(self.home, "program.log"), "w")
        self.process = None
        self.window = None
        self.shots = 0
        self.last_frame = None

    def start(self, *args):
        self.process = subprocess.Popen([self.binary, *args], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = wait_until(self._find_window, 30, 0.2, "the program's window")
        wait_until(self.painted, 30, 0.2, "the window's first frame")
        return self

    def painted(self):
        """More than one colour shows: the window has drawn a frame, not only been mapped."""
        _, _, rgb = self.frame()
        return len({rgb[i:i + 3] for i in range(0, len(rgb), 3 * 97)}) > 1

    def _find_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE],
                               capture_output=True, text=True, env=self.env)
        # The largest: a docked tray icon may carry the same name.
        sizes = []
        for window in found.stdout.split():
            out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True)
            values = dict(line.split("=", 1) for line in out.stdout.split() if "=" in line)
            if "WIDTH" in values:
                sizes.append((int(values["WIDTH"]) * int(values["HEIGHT"]), window))
        big = [w for area, w in sorted(sizes, reverse=True) if area > 100 * 100]
        return big[0] if big else None

    def visible_windows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "."],
                               capture_output=True, text=True)
        return set(found.stdout.split())

    def geometry(self):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window],
                             capture_output=True, text=True, check=True).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def click(self, x, y):
        """A left click at a point of the window's own coordinates (the layout's)."""
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "1"], check=True)

    # Keys go to the focused window as a keyboard's do (events sent to a window are marked as such,
    # and Qt ignores those).
    def keys(self, *names):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=True)
        subprocess.run(["xdotool", "key", *names], check=True)

    def type(self, text):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=True)
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)

    def picture(self, label):
        """The window as it shows now, as <output>/e2e/<test>-NN-<label>.png."""
        os.makedirs(OUTPUT, exist_ok=True)
        self.shots += 1
        path = os.path.join(OUTPUT, f"{self.name}-{self.shots:02d}-{label}.png")
        x, y, w, h = self.geometry()
        subprocess.run(["gst-launch-1.0", "-q", "ximagesrc", f"startx={x}", f"starty={y}", f"endx={x + w - 1}",
                        f"endy={y + h - 1}", "use-damage=false", "num-buffers=1", "!", "videoconvert", "!", "pngenc",
                        "!", "filesink", f"location={path}"], check=True, env=self.env, timeout=20)
        return path

    def frame(self):
        """The window's pixels now: (width, height, RGB bytes row by row)."""
        x, y, w, h = self.geometry()
        raw = subprocess.run(["gst-launch-1.0", "-q", "ximagesrc", f"startx={x}", f"starty={y}", f"endx={x + w - 1}",
                              f"endy={y + h - 1}", "use-damage=false", "num-buffers=1", "!", "videoconvert", "!",
                              "video/x-raw,format=RGB", "!", "fdsink"], capture_output=True, check=True, env=self.env,
                             timeout=20).stdout
        stride = (w * 3 + 3) // 4 * 4
        self.last_frame = w, h, b"".join(raw[r * stride: r * stride + w * 3] for r in range(h))
        return self.last_frame

    def picture_of_last_frame(self, label):
        """The frame the last look found something in, as a picture: what was seen, however
        briefly it showed."""
        os.makedirs(OUTPUT, exist_ok=True)
        self.shots += 1
        w, h, rgb = self.last_frame
        rows = b"".join(b"\0" + rgb[r * w * 3:(r + 1) * w * 3] for r in range(h))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        path = os.path.join(OUTPUT, f"{self.name}-{self.shots:02d}-{label}.png")
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
        return path

    def pixels(self, fresh=True):
        """The window's pixels now (or, fresh=False, of the last look) as an array of rows of RGB."""
        w, h, rgb = self.frame() if fresh or not self.last_frame else self.last_frame
        return numpy.frombuffer(rgb, dtype=numpy.uint8).reshape(h, w, 3)

    def regions(self, hex_colour, tolerance=12, least=30, box=None, fresh=True):
        """The patches of one theme colour (a button's fill, a label), top to bottom then left to
        right, as (x0, y0, x1, y1, count) in the window's coordinates; box=(x0, y0, x1, y1) keeps
        to one part of the window."""
        want = numpy.array(list(bytes.fromhex(hex_colour.lstrip("#"))), dtype=numpy.int16)
        distance = numpy.abs(self.pixels(fresh).astype(numpy.int16) - want).max(axis=2)
        return self._patches(distance <= tolerance, least, box)

    def bright(self, level=150, least=30, box=None):
        """The patches of light pixels (their channels' mean at `level` or above): light text on a
        dark screen, drawn with coloured edges that rarely reach the text's own colour."""
        return self._patches(self.pixels().mean(axis=2) >= level, least, box)

    def patches_where(self, test, least=30, box=None):
        """The patches of the pixels `test` picks: it takes the (height, width, RGB) array of
        16-bit values and gives a mask of the same height and width."""
        return self._patches(test(self.pixels().astype(numpy.int16)), least, box)

    @staticmethod
    def _patches(mask, least, box):
        if box:
            keep = numpy.zeros_like(mask)
            keep[box[1]:box[3], box[0]:box[2]] = True
            mask &= keep
        found = []
        left = {(int(y), int(x)) for y, x in zip(*numpy.nonzero(mask))}
        while left:
            todo = [left.pop()]
            points = []
            while todo:
                y, x = todo.pop()
                points.append((y, x))
                # Neighbours up to two pixels away: a label's letters are one patch.
                for dy in (-2, -1, 0, 1, 2):
                    for dx in (-2, -1, 0, 1, 2):
                        if (y + dy, x + dx) in left:
                            left.remove((y + dy, x + dx))
                            todo.append((y + dy, x + dx))
            if len(points) >= least:
                ys = [p[0] for p in points]
                xs = [p[1] for p in points]
                found.append((min(xs), min(ys), max(xs), max(ys), len(points)))
        return sorted(found, key=lambda r: (r[1] // 8, r[0]))

    def find_colour(self, hex_colour, tolerance=12, least=200, box=None):
        """The centre of the largest patch of one theme colour, or None when it has fewer than
        `least` pixels: where a person would click to press it."""
        found = self.regions(hex_colour, tolerance, least, box)
        if not found:
            return None
        x0, y0, x1, y1, _ = max(found, key=lambda r: r[4])
        return (x0 + x1) // 2, (y0 + y1) // 2

    def press_colour(self, hex_colour, what, timeout=15, **options):
        at = wait_until(lambda: self.find_colour(hex_colour, **options), timeout, 0.3, what)
        self.click(*at)
        return at

    def hand_over(self, *args):
        """A second start, as a browser opening a link does; it hands the link to this one and ends."""
        return subprocess.run([self.binary, *args], env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
                              timeout=20).returncode

    def output(self):
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()

    def wait_exit(self, timeout=20):
        return self.process.wait(timeout)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


class TrayHost:
    """A real tray host (trayer) along the bottom edge of the screen, clear of the program's window
    at the top left; the first icon docked sits at its left end."""

    def __init__(self):
        self.process = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "left", "--widthtype", "request",
                                         "--height", "32", "--SetDockType", "false"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.panel = wait_until(self._panel, 10, 0.1, "the tray host's panel")

    def _panel(self):
        found = subprocess.run(["xdotool", "search", "--name", "^panel$"], capture_output=True, text=True)
        return found.stdout.split()[0] if found.stdout.split() else None

    def geometry(self):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.panel],
                             capture_output=True, text=True, check=True).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def icon_docked(self):
        return self.geometry()[2] >= 24

    def menu_item(self, program, from_bottom):
        """Opens the program's icon menu with a right click, as a person does, and picks the item
        `from_bottom` places up from its end with the keyboard."""
        wait_until(self.icon_docked, 15, 0.2, "the icon in the tray")
        before = program.visible_windows()
        x, y, _, h = self.geometry()
        subprocess.run(["xdotool", "mousemove", str(x + h // 2), str(y + h // 2), "click", "3"], check=True)
        wait_until(lambda: program.visible_windows() - before, 10, 0.1, "the tray menu")
        subprocess.run(["xdotool", "key", *["Up"] * from_bottom, "Return"], check=True)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def speaker_samples(seconds=0.4):
    """What the program plays right now: the null speaker's monitor, 48 kHz mono."""
    count = int(48000 * seconds)
    with subprocess.Popen(["parec", "--device=speaker.monitor", "--raw", "--format=s16le", "--rate=48000",
                           "--channels=1", "--latency-msec=20"], stdout=subprocess.PIPE) as rec:
        data = rec.stdout.read(count * 2)
        rec.terminate()
    return struct.unpack(f"<{len(data) // 2}h", data[: len(data) // 2 * 2])


def level_at(samples, hz, rate=48000):
    """Goertzel: the amplitude of one frequency in the samples."""
    k = 2 * math.cos(2 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / max(1, len(samples))


def rms(samples):
    return math.sqrt(sum(x * x for x in samples) / max(1, len(samples)))

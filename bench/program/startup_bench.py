"""The program's start next to a bare Qt Quick window, in one run: process start to the first
frame of the pairing screen (an unpaired start), to the first frame of the desk and to its lobby
joined (a paired start, as every agent's morning), and resident memory after 10 s idle (the program paired, with its
lobby connected). Both load the read-only test probe, which reports when a frame was swapped.
Beside them, the start of the same bare window holding one line of text and Qt's stock text field
(what the pairing screen holds at least): how much of the gap any window with text and an input
has to pay.

Run under the test services after a build, e.g.
  tests/services/run-with --x11 --keyring --audio -- /usr/bin/python3 bench/program/startup_bench.py build [runs]
Prints the figures and ratios (program / bare window) drawn like for like, both in software and
both through OpenGL, then as shipped (each side drawn its own way)."""
import os
import statistics
import subprocess
import sys
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
os.environ.setdefault("TALVENNE_PROBE_PLUGINS", os.path.join(BUILD, "tests", "program", "plugins"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "program"))
from program import Demo, ProbedProgram, in_lobby, wait_until  # noqa: E402

PROGRAM = os.path.join(BUILD, "src", "talvenne")
BARE = os.path.join(BUILD, "bench", "program", "bare_quick_window")
NOWHERE = {"engine_url": "http://127.0.0.1:9"}
IDLE_S = 10


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


# Where resident memory lies, by what is mapped: the media stack (GStreamer, its plugins and what
# only they pull in), Qt, the other shared libraries, the program's own binary, and the rest
# (heap, stacks, caches, files).
MEDIA = ("libgst", "/gstreamer-1.0/", "libnice", "libsrtp", "libopus", "libpulse", "liborc", "libsoup",
         "libusrsctp", "libwebrtc")


def mapped(pid, binary):
    """Resident KiB by group, the count of shared libraries mapped, and the threads."""
    groups = {"media stack": 0, "Qt": 0, "other libraries": 0, "own binary": 0, "heap, stacks, files": 0}
    libraries = set()
    path = ""
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if head and "-" in head[0] and len(head) >= 5:
                path = head[5] if len(head) > 5 else ""
                if ".so" in os.path.basename(path):
                    libraries.add(path)
            elif head and head[0] == "Rss:":
                name = os.path.basename(path)
                if path == binary:
                    group = "own binary"
                elif any(m in path for m in MEDIA):
                    group = "media stack"
                elif name.startswith("libQt6") or "/qt6/" in path:
                    group = "Qt"
                elif ".so" in name:
                    group = "other libraries"
                else:
                    group = "heap, stacks, files"
                groups[group] += int(head[1])
    with open(f"/proc/{pid}/status") as f:
        threads = next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
    return groups, len(libraries), threads


def first_frame(program, *args, **extra_env):
    """A start of `program`'s binary to its first frame (seconds), measured by the probe, what
    drew that frame, and how many shared libraries were loaded by then."""
    program.launch(*args, shown=False, window_object=program.binary == PROGRAM, **extra_env)

    def shown():
        frame = program.probe("frame")
        return frame if frame["first_frame_ns"] else None

    frame = wait_until(shown, 30, 0.05, "the first frame")
    return frame["first_frame_ns"] / 1e9 - program.started_at, frame["drawn_by"], len(frame["libraries"])


def bare(name):
    program = ProbedProgram(PROGRAM, NOWHERE, name)
    program.binary = BARE
    return program


# How each side is drawn: as shipped (the program picks Qt's software scene graph without a GPU,
# the bare window Qt's default, OpenGL on Mesa's CPU rasteriser), and like for like.
DRAWINGS = {
    "as shipped": ({}, {}),
    "both software": ({"QT_QUICK_BACKEND": "software"}, {"QT_QUICK_BACKEND": "software"}),
    "both OpenGL": ({"QSG_RHI_BACKEND": "opengl"}, {"QSG_RHI_BACKEND": "opengl"}),
}
AIM = 1.5  # program / bare window, like for like


def quit_keeping_home(program):
    """The program ended as at Quit, its home (and so its pairing) kept for the next start."""
    program.process.terminate()
    program.process.wait(10)
    wait_until(lambda: not in_lobby(program.demo), 30, 0.1, "the lobby left")


def paired_home(demo, program_env):
    """A program home paired with the demo, the program ended again: each start of it is a paired one."""
    program = ProbedProgram(PROGRAM, demo, "paired", **program_env)
    program.launch()
    assert program.hand_over(demo.pairing_link()) == 0
    wait_until(lambda: in_lobby(demo), 30, 0.2, "the agent in the lobby")
    quit_keeping_home(program)
    return program


def paired_start(program):
    """A paired start: (seconds to the desk's first frame, seconds to the lobby joined)."""
    seconds, _, _ = first_frame(program, TALVENNE_PROBE_SCREEN="idle")
    wait_until(lambda: in_lobby(program.demo), 30, 0.01, "the agent in the lobby")
    joined = time.monotonic() - program.started_at
    quit_keeping_home(program)
    return seconds, joined


def idle_memory(program_env, bare_env):
    """Resident memory (KiB) of both idle side by side for the same time, the program in its lobby."""
    demo = Demo()
    program = ProbedProgram(PROGRAM, demo, "memory", **program_env)
    peer = bare("bare-memory")
    peer.env.update(bare_env)
    try:
        program.launch()
        assert program.hand_over(demo.pairing_link()) == 0
        wait_until(lambda: in_lobby(demo), 30, 0.2, "the agent in the lobby")
        peer.launch(shown=False, window_object=False)
        time.sleep(IDLE_S)
        return (resident_kib(program.process.pid), resident_kib(peer.process.pid),
                mapped(program.process.pid, PROGRAM), mapped(peer.process.pid, BARE))
    finally:
        program.stop()
        peer.stop()
        demo.stop()


def main():
    rows = []
    for drawing, (program_env, bare_env) in DRAWINGS.items():
        starts = {"program": [], "bare": [], "text field": [], "paired": []}
        joined = []
        drawn_by, loaded = {}, {}
        demo = Demo()
        paired = paired_home(demo, program_env)
        # Interleaved, so all see the same load.
        for i in range(RUNS):
            for kind in starts:
                if kind == "paired":
                    desk, lobby = paired_start(paired)
                    starts[kind].append(desk)
                    joined.append(lobby)
                    continue
                if kind == "program":
                    program = ProbedProgram(PROGRAM, NOWHERE, f"start-{i}", **program_env)
                else:
                    program = bare(f"{kind}-{i}".replace(" ", "-"))
                    program.env.update(bare_env)
                try:
                    args = ["--text-field"] if kind == "text field" else []
                    seconds, drawn_by[kind], loaded[kind] = first_frame(program, *args)
                    starts[kind].append(seconds)
                finally:
                    program.stop()
        paired.stop()
        demo.stop()
        memory = idle_memory(program_env, bare_env)
        rows.append((drawing, drawn_by, loaded, starts, joined, memory))
    print(f"runs: {RUNS} per drawing (medians, range in brackets); aim like for like: at most {AIM:.1f}")
    # Like for like first: the as-shipped pair is drawn differently on each side.
    for drawing, drawn_by, loaded, starts, joined, (program_kib, bare_kib, program_map, bare_map) in sorted(
            rows, key=lambda r: r[0] == "as shipped"):
        p, b = statistics.median(starts["program"]), statistics.median(starts["bare"])
        print(f"{drawing}: program drawn by {drawn_by['program']}, bare Qt Quick window by {drawn_by['bare']}")
        print(f"  process start to first frame: program (pairing screen) {p * 1000:.0f} ms "
              f"[{min(starts['program']) * 1000:.0f}-{max(starts['program']) * 1000:.0f}], bare window "
              f"{b * 1000:.0f} ms [{min(starts['bare']) * 1000:.0f}-{max(starts['bare']) * 1000:.0f}], "
              f"ratio {p / b:.2f}")
        print(f"    shared libraries loaded at the first frame {loaded['program']} / {loaded['bare']}")
        d, j = statistics.median(starts["paired"]), statistics.median(joined)
        print(f"  a paired start: the desk's first frame {d * 1000:.0f} ms "
              f"[{min(starts['paired']) * 1000:.0f}-{max(starts['paired']) * 1000:.0f}], ratio {d / b:.2f} to the "
              f"bare window; the lobby joined {j * 1000:.0f} ms [{min(joined) * 1000:.0f}-{max(joined) * 1000:.0f}]")
        t = statistics.median(starts["text field"])
        print(f"    the bare window with a line of text and Qt's stock text field: {t * 1000:.0f} ms "
              f"[{min(starts['text field']) * 1000:.0f}-{max(starts['text field']) * 1000:.0f}], "
              f"{t / b:.2f} times the bare window; the program {p / t:.2f} times it")
        print(f"  resident memory after {IDLE_S} s idle: program (lobby connected) {program_kib / 1024:.1f} MiB, "
              f"bare window {bare_kib / 1024:.1f} MiB, ratio {program_kib / bare_kib:.2f}")
        (pg, plibs, pthreads), (bg, blibs, bthreads) = program_map, bare_map
        print(f"    of that (MiB, program / bare): " +
              ", ".join(f"{g} {pg[g] / 1024:.1f} / {bg[g] / 1024:.1f}" for g in pg))
        print(f"    shared libraries mapped {plibs} / {blibs}, threads {pthreads} / {bthreads}")


if __name__ == "__main__":
    main()

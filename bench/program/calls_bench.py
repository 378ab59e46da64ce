"""The whole program on the demo business: ring to an audible ring tone, accept to two-way audio
(loopback), and open descriptors, resident memory and the heap in use after the first 10 calls and
after N calls.
The first ring of the run is told apart from the later ones, outside (the signal to the tone heard)
and inside the program (its log: the ring's note to the ringer's first samples to the device).

Run under the test services, e.g.
  tests/services/run-with --x11 --keyring --mic-sine=660 -- /usr/bin/python3 bench/program/calls_bench.py build/src/talvenne [calls]
Prints one figure a line.

The speakers are heard through one capture of the null speaker's monitor held open for the whole
run, at a short latency, each 10 ms of it stamped as it arrives. A capture opened per check would
hear what the null sink rendered ahead while nobody listened (up to 2 s of it) before the sound
that was asked about. The held capture meets the same at its own start: the sink's short latency
then applies to what it renders next, but what it rendered ahead still plays out first, and a
sound started meanwhile is heard that much late. The program starts once the sink says it is
no longer ahead.

With --ring-when-up the first ring waits for the lobby's reliable data channel to the program to
be open (the media server says so); without it, the first ring goes as soon as the media server
lists the agent in the lobby, and the server holds it until that channel opens."""
import collections
import datetime
import os
import re
import statistics
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Demo, Program, level_at, speaker_samples, wait_until  # noqa: E402

ACCEPT = "#10b981"  # the answer fill; 25 apart with the pointer over it
RING_HZ, MIC_HZ, CALLER_HZ = 480, 660, 440


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


LOG_LINE = re.compile(r"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] \[([^\]]+)\] \[[^\]]+\] (.*)$")


def calls_ended(log):
    return sum(1 for m in map(LOG_LINE.match, log.splitlines())
               if m and m.group(2) == "talvenne::desk" and m.group(3) == "call ended")


def rings_inside(log):
    """Per ring, in order, when the desk noted it and when the ringer's first samples went to the
    device, from the program's own log (local time, as the log writes it)."""
    rang, spans = None, []
    for line in log.splitlines():
        m = LOG_LINE.match(line)
        if not m:
            continue
        at = datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f")
        if m.group(2) == "talvenne::desk" and m.group(3).startswith("ring ") and not m.group(3).startswith("ring stopped"):
            rang = at
        elif m.group(2) == "talvenne::ringer" and m.group(3).startswith("first samples") and rang:
            spans.append((rang, at))
            rang = None
    return spans


RATE = 48000
CHUNK = RATE // 100  # 10 ms
WINDOW = 5  # chunks a tone is looked for in: 50 ms, narrow enough to tell 440 Hz from 480 Hz


class Speakers:
    """The speaker's monitor, captured from start to end: chunks of 10 ms, each stamped (monotonic
    seconds) as it arrives."""

    def __init__(self):
        self.chunks = collections.deque(maxlen=100 * 60)
        self.lock = threading.Lock()
        self.looked = {}
        self.rec = subprocess.Popen(["parec", "--device=speaker.monitor", "--raw", "--format=s16le",
                                     f"--rate={RATE}", "--channels=1", "--latency-msec=10"], stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = self.rec.stdout.read(CHUNK * 2)
            if len(data) < CHUNK * 2:
                return
            with self.lock:
                self.chunks.append((time.monotonic(), struct.unpack(f"<{CHUNK}h", data)))

    def tone_since(self, since, hz):
        """When the tone was first heard after `since`: the arrival of the first 50 ms window, all of
        it captured after `since`, that carries it; None while it has not been."""
        with self.lock:
            chunks = [c for c in self.chunks if c[0] > since]
        # Windows looked at by an earlier call for the same sound are not looked at again.
        first = self.looked.get((since, hz), 0)
        for i in range(first, len(chunks) - WINDOW + 1):
            window = [x for _, samples in chunks[i:i + WINDOW] for x in samples]
            if level_at(window, hz) > 300:
                return chunks[i + WINDOW - 1][0]
        self.looked[(since, hz)] = max(first, len(chunks) - WINDOW + 1)
        return None

    def quiet(self):
        """True once the last 100 ms captured carry nothing louder than a whisper."""
        with self.lock:
            last = list(self.chunks)[-10:]
        return len(last) == 10 and all(max(abs(x) for x in samples) < 100 for _, samples in last)

    def caught_up(self):
        """True once the speaker sink has no more than 50 ms rendered ahead, as PulseAudio reports it."""
        sinks = subprocess.run(["pactl", "list", "sinks"], capture_output=True, text=True).stdout
        section = sinks.split("Name: speaker\n", 1)
        m = re.search(r"Latency: (\d+) usec", section[1]) if len(section) == 2 else None
        return bool(m) and int(m.group(1)) < 50000

    def stop(self):
        self.rec.terminate()
        self.rec.wait(10)


def one_call(demo, program, speakers, timings):
    ended = calls_ended(program.output())
    start = time.monotonic()
    timings["ring_sent"].append(datetime.datetime.now())
    call = demo.ring()
    heard = wait_until(lambda: speakers.tone_since(start, RING_HZ), 15, 0.01, "the ring tone")
    timings["ring_to_tone"].append(heard - start)
    at = wait_until(lambda: program.find_colour(ACCEPT, 25, 2000), 15, 0.05, "the answer button")
    start = time.monotonic()
    program.click(*at)
    wait_until(lambda: abs((demo.caller_stats(call).get("hz") or 0) - MIC_HZ) < 15, 20, 0.02, "the caller hearing")
    caller_heard = time.monotonic()
    heard = wait_until(lambda: speakers.tone_since(start, CALLER_HZ), 20, 0.01, "the agent hearing")
    timings["accept_to_two_way"].append(max(caller_heard, heard) - start)
    demo.control("POST", "/caller/hang-up")
    wait_until(lambda: not demo.caller_stats(call)["joined"], 15, 0.05, "the caller gone")
    wait_until(lambda: not demo.state()["calls"], 15, 0.05, "the call over")
    # The next ring starts from where the first one did: the program done with the call (its room
    # closed) and the speakers silent. A ring sent sooner waited for the room's close, and the
    # caller's tone still sounding was heard as the ring's.
    wait_until(lambda: calls_ended(program.output()) > ended, 15, 0.02, "the program done with the call")
    wait_until(speakers.quiet, 15, 0.02, "the speakers quiet")


HEAP_LINE = re.compile(r"heap in use after the call: (\d+) KiB")


def heap_after_calls(log):
    """The heap in use (KiB) after each call, from the program's own log: what a leak raises,
    where resident memory also counts the free memory a spread heap keeps."""
    return [int(m.group(1)) for m in HEAP_LINE.finditer(log)]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    ring_when_up = "--ring-when-up" in sys.argv[1:]
    binary = args[0]
    calls = int(args[1]) if len(args) > 1 else 100
    settled = min(10, calls)
    # A growth that slows down (caches filling, a heap settling) is told from a steady one by the
    # second half of the run.
    middle = calls // 2 if calls // 2 > settled else None
    # The ringer tells when its first samples go to the device, the desk the heap after a call
    # (debug lines).
    os.environ["SPDLOG_LEVEL"] = "talvenne::ringer=debug,talvenne::desk=debug"
    demo = Demo()
    program = Program(binary, demo, "bench")
    speakers = Speakers()
    try:
        wait_until(speakers.caught_up, 10, 0.05, "the speaker sink caught up with the capture")
        program.start()
        program.hand_over(demo.pairing_link())
        wait_until(lambda: any(r["path"] == "/v1/agent/lobby-token" for r in demo.engine_requests()), what="pairing")
        lobby = "lobby-" + str(demo.state()["deviceId"])
        wait_until(lambda: demo.room_participants(lobby), 20, 0.2, "the agent in the lobby")
        if ring_when_up:
            wait_until(lambda: any(p.get("reliable_data_open") for p in demo.room_participants(lobby)), 20, 0.02,
                       "the lobby's data channel open")
        timings = {"ring_to_tone": [], "accept_to_two_way": [], "ring_sent": []}
        first = last = half = None
        failed = 0
        for n in range(calls):
            try:
                one_call(demo, program, speakers, timings)
            except AssertionError as error:
                # Counted and told, with the program's last words; the run goes on with the next.
                failed += 1
                program.picture(f"call-{n + 1}-failed")
                print(f"call {n + 1} failed: {error}", file=sys.stderr)
                print("\n".join(program.output().splitlines()[-15:]), file=sys.stderr)
                demo.control("POST", "/caller/hang-up")
                wait_until(lambda: not demo.state()["calls"], 30, 0.2, "the failed call over")
                wait_until(lambda: program.find_colour(ACCEPT, 25, 2000) is None, 15, 0.2, "the desk back")
            if n + 1 in (settled, middle, calls):
                time.sleep(2)
                sample = (descriptors(program.process.pid), resident_kib(program.process.pid))
                if n + 1 == settled:
                    first = sample
                if n + 1 == middle:
                    half = sample
                if n + 1 == calls:
                    last = sample
        ring = timings.pop("ring_to_tone")
        print(f"first_ring_to_tone_ms {ring[0] * 1000:.0f}")
        if len(ring) > 1:
            later = ring[1:]
            print(f"later_ring_to_tone_ms median {statistics.median(later) * 1000:.0f} worst {max(later) * 1000:.0f} "
                  f"(n={len(later)})")
        sent = timings.pop("ring_sent")
        inside = rings_inside(program.output())
        if inside and len(sent) == len(inside):
            # Outside the program: the signal's way in (the engine, the media server, the lobby's data channel).
            ways_in = [(noted - at).total_seconds() for at, (noted, _) in zip(sent, inside)]
            print(f"first_ring_signal_to_note_ms {ways_in[0] * 1000:.0f}")
            if len(ways_in) > 1:
                print(f"later_ring_signal_to_note_ms median {statistics.median(ways_in[1:]) * 1000:.0f} "
                      f"worst {max(ways_in[1:]) * 1000:.0f} (n={len(ways_in) - 1})")
        if inside and len(sent) == len(inside) == len(ring):
            # The ringer's first samples to the tone heard: the sound client and the device.
            after = [tone - (samples - at).total_seconds() for tone, at, (_, samples) in zip(ring, sent, inside)]
            print(f"first_ring_samples_to_tone_ms {after[0] * 1000:.0f}")
            if len(after) > 1:
                print(f"later_ring_samples_to_tone_ms median {statistics.median(after[1:]) * 1000:.0f} "
                      f"worst {max(after[1:]) * 1000:.0f} (n={len(after) - 1})")
        spans = [(samples - noted).total_seconds() for noted, samples in inside]
        if spans:
            print(f"first_ring_inside_ms {spans[0] * 1000:.0f} (aim: under 100)")
        if len(spans) > 1:
            later = spans[1:]
            print(f"later_ring_inside_ms median {statistics.median(later) * 1000:.0f} worst {max(later) * 1000:.0f} "
                  f"(n={len(later)})")
        for name, values in timings.items():
            print(f"{name}_ms median {statistics.median(values) * 1000:.0f} worst {max(values) * 1000:.0f} (n={len(values)})")
        print(f"descriptors_after_{settled}_calls {first[0]}")
        print(f"descriptors_after_{calls}_calls {last[0]}")
        print(f"descriptor_growth {last[0] - first[0]} (aim: 0)")
        print(f"resident_after_{settled}_calls_kib {first[1]}")
        print(f"resident_after_{calls}_calls_kib {last[1]}")
        print(f"growth_kib {last[1] - first[1]} (aim: under 2048)")
        if half:
            print(f"resident_after_{middle}_calls_kib {half[1]} (growth from call {middle} to {calls}: "
                  f"{last[1] - half[1]})")
        heap = heap_after_calls(program.output())
        if len(heap) == calls:
            print(f"heap_in_use_after_{settled}_calls_kib {heap[settled - 1]}")
            print(f"heap_in_use_after_{calls}_calls_kib {heap[-1]}")
            print(f"heap_in_use_growth_kib {heap[-1] - heap[settled - 1]}")
            if middle:
                print(f"heap_in_use_after_{middle}_calls_kib {heap[middle - 1]} (growth from call {middle} to "
                      f"{calls}: {heap[-1] - heap[middle - 1]})")
        print(f"calls_failed {failed} of {calls}")
    finally:
        speakers.stop()
        program.stop()
        demo.stop()


if __name__ == "__main__":
    main()

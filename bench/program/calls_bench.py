"""The whole program on the demo business: ring to an audible ring tone, accept to two-way audio
(loopback), and resident memory after the first call and after N calls.

Run under the test services, e.g.
  tests/services/run-with --x11 --keyring --mic-sine=660 -- /usr/bin/python3 bench/program/calls_bench.py build/src/talvenne [calls]
Prints one figure a line."""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Demo, Program, level_at, speaker_samples, wait_until  # noqa: E402

ACCEPT = "#10b981"  # the answer fill; 25 apart with the pointer over it
RING_HZ, MIC_HZ, CALLER_HZ = 480, 660, 440


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def one_call(demo, program, timings):
    start = time.monotonic()
    call = demo.ring()
    wait_until(lambda: level_at(speaker_samples(0.1), RING_HZ) > 300, 15, 0.01, "the ring tone")
    timings["ring_to_tone"].append(time.monotonic() - start)
    at = wait_until(lambda: program.find_colour(ACCEPT, 25, 2000), 15, 0.05, "the answer button")
    start = time.monotonic()
    program.click(*at)
    wait_until(lambda: abs((demo.caller_stats(call).get("hz") or 0) - MIC_HZ) < 15, 20, 0.02, "the caller hearing")
    wait_until(lambda: level_at(speaker_samples(0.1), CALLER_HZ) > 300, 20, 0.01, "the agent hearing")
    timings["accept_to_two_way"].append(time.monotonic() - start)
    demo.control("POST", "/caller/hang-up")
    wait_until(lambda: not demo.caller_stats(call)["joined"], 15, 0.05, "the caller gone")
    wait_until(lambda: not demo.state()["calls"], 15, 0.05, "the call over")


def main():
    binary = sys.argv[1]
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    demo = Demo()
    program = Program(binary, demo, "bench")
    try:
        program.start()
        program.hand_over(demo.pairing_link())
        wait_until(lambda: any(r["path"] == "/v1/agent/lobby-token" for r in demo.engine_requests()), what="pairing")
        lobby = "lobby-" + str(demo.state()["deviceId"])
        wait_until(lambda: demo.room_participants(lobby), 20, 0.2, "the agent in the lobby")
        timings = {"ring_to_tone": [], "accept_to_two_way": []}
        one_call(demo, program, timings)
        time.sleep(2)
        first = resident_kib(program.process.pid)
        failed = 0
        for n in range(calls - 1):
            try:
                one_call(demo, program, timings)
            except AssertionError as error:
                # Counted and told, with the program's last words; the run goes on with the next.
                failed += 1
                program.picture(f"call-{n + 2}-failed")
                print(f"call {n + 2} failed: {error}", file=sys.stderr)
                print("\n".join(program.output().splitlines()[-15:]), file=sys.stderr)
                demo.control("POST", "/caller/hang-up")
                wait_until(lambda: not demo.state()["calls"], 30, 0.2, "the failed call over")
                wait_until(lambda: program.find_colour(ACCEPT, 25, 2000) is None, 15, 0.2, "the desk back")
        time.sleep(2)
        last = resident_kib(program.process.pid)
        for name, values in timings.items():
            print(f"{name}_ms median {statistics.median(values) * 1000:.0f} worst {max(values) * 1000:.0f} (n={len(values)})")
        print(f"resident_after_first_call_kib {first}")
        print(f"resident_after_{calls}_calls_kib {last}")
        print(f"growth_kib {last - first} (aim: under 5120)")
        print(f"calls_failed {failed} of {calls}")
    finally:
        program.stop()
        demo.stop()


if __name__ == "__main__":
    main()

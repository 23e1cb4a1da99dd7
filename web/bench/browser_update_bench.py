#!/usr/bin/python3
"""How fast the playground answers a slider, in headless Chromium.

From a change of "Pattern Size" (its slider's change event: the drag
ends) to the full 960x540 frame on the canvas, and from a move of the
slider (its input event) to the quarter-resolution preview on the canvas;
the median of 20 changes each, after a few to warm up. Prints

    METRIC ms_browser_update_960x540 <median ms>
    METRIC ms_browser_preview_960x540 <median ms>

and the spread on standard error. Needs the built page (build/web/site),
Debian's chromium, chromium-driver and python3-selenium.

    web/bench/browser_update_bench.py [--site build/web/site] [--changes 20]
"""
import argparse
import os
import statistics
import sys
import time

# The helpers are imported from the source tree, which stays free of caches.
sys.dont_write_bytecode = True
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "web", "tools"))
from headless_page import PlaygroundPage, missing_browser  # noqa: E402

WARM_UP = 3
SETTLE_S = 0.25  # the page's own pause before a resting slider gets its full frame


def timed_changes(page, count, event, phase, first_value):
    """ms from each slider event to the frame of that phase on the canvas."""
    slider = page.control("Pattern Size", "slider")
    times = []
    for k in range(count):
        before = len(page.frames())
        page.set_input(slider, str(first_value + 2 * k), events=(event,))
        frames = page.wait_for_frames(before + 1)
        times.append(next(f for f in frames[before:] if f["phase"] == phase)["ms"])
        if phase == "preview":  # let the full frame of the resting slider pass
            time.sleep(SETTLE_S)
            page.settled_after(before + 1)
    return times


def report(name, times):
    print(f"METRIC {name} {statistics.median(times):.1f}", flush=True)
    print(f"{name}: median {statistics.median(times):.1f} ms, fastest {min(times):.1f}, slowest {max(times):.1f} "
          f"over {len(times)} changes", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", default=os.path.join(ROOT, "build", "web", "site"))
    parser.add_argument("--changes", type=int, default=20)
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, "nerilune.wasm")):
        sys.exit(f"browser_update_bench: no built page in {args.site} (build the nerilune_playground target)")
    reason = missing_browser()
    if reason:
        sys.exit(f"browser_update_bench: {reason}")

    with PlaygroundPage(args.site) as page:
        page.set_input(page.driver.find_element("id", "size"), "960x540", events=("change",))
        timed_changes(page, WARM_UP, "change", "full", 360)
        report("ms_browser_update_960x540", timed_changes(page, args.changes, "change", "full", 380))
        report("ms_browser_preview_960x540", timed_changes(page, args.changes, "input", "preview", 381))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The browser playground in headless Chromium, against the `nerilune` command.

Sets parameters through the page's controls (typed numbers, sliders, the
colour picker, the Output popup, the time bar, a drag on the picture), reads
the canvas back and compares it with the frame the command renders from the
page's own "copy command" line; saves, exports and loads files; and checks
that a bad parameter file is refused with a message and changes nothing.
Also checks the page for everyone: every control has an accessible name (as
Chromium computes it for screen readers), keyboard focus shows an outline of
at least 2 px that stands out from what is behind it, and on a phone-sized
window the picture stays in view while a control near the bottom moves.

Exits 77 (skipped) where the page was not built (no wasm32-wasi toolchain) or
Chromium, chromedriver or python3-selenium are missing.

    playground_test.py --command build/command/nerilune --site build/web/site
                       --work DIR [--screenshot docs/playground.png]
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

# The helpers are imported from the source tree, which stays free of caches.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "web", "tools"))
sys.path.insert(0, HERE)
from headless_page import PlaygroundPage, missing_browser  # noqa: E402
from png_pixels import read_png  # noqa: E402

SKIP = 77


class Checks:
    def __init__(self):
        self.failed = []
        self.passed = 0

    def expect(self, condition, what):
        if condition:
            self.passed += 1
            print(f"ok: {what}", flush=True)
        else:
            self.failed.append(what)
            print(f"FAILED: {what}", flush=True)


def differences(expected, actual):
    """(differing pixels, largest channel difference, largest premultiplied difference)."""
    pixels, largest, premultiplied = 0, 0, 0
    for at in range(0, len(expected), 4):
        a, b = expected[at:at + 4], actual[at:at + 4]
        if a == b:
            continue
        pixels += 1
        largest = max(largest, max(abs(x - y) for x, y in zip(a, b)))
        # The canvas keeps colours premultiplied by alpha, so a colour under
        # a partial alpha reads back only as exactly as alpha allows.
        premultiplied = max(premultiplied, max(abs(x * a[3] - y * b[3]) for x, y in zip(a[:3], b[:3])) / 255)
    return pixels, largest, premultiplied


class Playground:
    def __init__(self, args, checks):
        self.args, self.checks = args, checks
        self.downloads = os.path.join(args.work, "downloads")
        os.makedirs(self.downloads, exist_ok=True)
        self.page = PlaygroundPage(args.site, downloads=self.downloads)

    def command_frame(self, name, extra=()):
        """Renders the page's own `nerilune render` line with the built command."""
        words = shlex.split(self.page.settings()["command"])
        self.checks.expect(words[:4] == ["nerilune", "render", "-o", "caustics.png"],
                           f"{name}: the page gives a render command ({' '.join(words[:4])})")
        path = os.path.join(self.args.work, f"{name}.png")
        subprocess.run([self.args.command, *words[1:3], path, *words[4:], "--quiet", *extra], check=True)
        return read_png(path)

    def compare(self, name, exact=True):
        """The canvas against the command's frame of the page's settings."""
        width, height, canvas = self.page.canvas_rgba()
        expected_width, expected_height, expected = self.command_frame(name)
        self.checks.expect((width, height) == (expected_width, expected_height),
                           f"{name}: canvas {width}x{height}, command {expected_width}x{expected_height}")
        pixels, largest, premultiplied = differences(expected, canvas)
        print(f"   {name}: {pixels} of {width * height} pixels differ, largest channel difference {largest}, "
              f"largest premultiplied difference {premultiplied:.2f}", flush=True)
        if exact:
            self.checks.expect(pixels == 0, f"{name}: the canvas is the command's frame, bit for bit")
        else:
            self.checks.expect(premultiplied <= 1, f"{name}: the canvas is the command's frame up to the "
                               "canvas's premultiplied storage")
            _, _, delivered = self.page.frame_rgba()
            self.checks.expect(delivered == expected, f"{name}: the frame put on the canvas is the command's "
                               "frame, bit for bit")

    def change(self, act):
        """Runs act (which changes controls) and waits for the full frame that follows."""
        before = len(self.page.frames())
        act()
        return self.page.settled_after(before)

    def type_number(self, name, text):
        from selenium.webdriver.common.keys import Keys

        box = self.page.control(name, "number")
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(text, Keys.ENTER)

    def set_size(self, size):
        self.page.set_input(self.page.driver.find_element("id", "size"), size, events=("change",))

    def downloaded(self, name, after):
        """A file the page downloaded since after (a time), once complete."""
        path = os.path.join(self.downloads, name)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if os.path.exists(path) and os.path.getmtime(path) >= after and \
                    not os.path.exists(path + ".crdownload"):
                return path
            time.sleep(0.05)
        raise TimeoutError(f"{name} was not downloaded")

    def load_file(self, path):
        self.page.driver.find_element("id", "load").send_keys(path)

    def wait_for_message(self, part, seconds=20):
        """The page's message once it holds part (or whatever it says after seconds)."""
        deadline = time.monotonic() + seconds
        while part not in self.page.message() and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.page.message()


def check_defaults(app, checks):
    checks.expect(app.page.frames()[-1]["phase"] == "full", "the page draws a full frame on opening")
    app.compare("defaults")


def check_controls(app, checks, screenshot):
    """A look set through typed numbers, sliders, the colour picker and the time bar."""
    page = app.page
    app.change(lambda: app.set_size("640x360"))  # smaller for speed
    app.change(lambda: app.type_number("Pattern Size", "250"))
    app.change(lambda: page.set_input(page.control("Rotation", "slider"), "30"))
    app.change(lambda: app.type_number("Random Seed", "7"))
    app.change(lambda: page.set_input(page.control("Cell Color", "color"), "#1e5aa8"))
    app.change(lambda: page.set_input(page.control("Bubble Amount", "slider"), "100"))
    app.change(lambda: app.type_number("Wave Amount", "250"))
    app.change(lambda: page.set_input(page.driver.find_element("id", "time"), "2.5"))
    command = page.settings()["command"]
    for part in ('"Pattern Size=250"', '"Rotation=30"', '"Random Seed=7"', '"Cell Color=#1E5AA8"',
                 '"Bubble Amount=100"', '"Wave Amount=250"', "--time 2.5", "--size 640x360"):
        checks.expect(part in command, f"the command line holds {part}")
    app.compare("controls")
    if screenshot:
        page.script("document.getElementById('controls').scrollTop = 0; window.scrollTo(0, 0);")
        page.driver.save_screenshot(screenshot)
        print(f"   screenshot: {screenshot}")


def check_position_and_outputs(app, checks):
    """"Position" dragged on the picture; every item of the "Output" popup."""
    from selenium.webdriver import ActionChains

    page = app.page
    canvas = page.driver.find_element("id", "picture")

    def drag():
        ActionChains(page.driver).move_to_element_with_offset(canvas, -120, -60).click_and_hold() \
            .move_by_offset(30, 10).move_by_offset(20, 10).release().perform()

    app.change(drag)
    position = page.control("Position", "x").get_attribute("value")
    checks.expect(position not in ("", "50"), f"dragging on the picture moves Position (x {position}%)")
    checks.expect('"Position=' in page.settings()["command"], "the command line holds the dragged Position")
    app.compare("dragged")
    app.change(lambda: page.set_input(page.control("Output", "popup"), "Height Map", events=("change",)))
    app.compare("height_map")
    app.change(lambda: page.set_input(page.control("Output", "popup"), "Lines Only", events=("change",)))
    app.change(lambda: page.set_input(page.control("Line Color", "color"), "#ffd080"))
    app.change(lambda: app.type_number("Line Width", "8"))
    app.compare("lines_only", exact=False)


def check_saved_files(app, checks):
    """Save parameters gives the command's `params --values` text; Export PNG the canvas."""
    page, command = app.page, app.args.command
    started = time.time() - 1
    page.driver.find_element("id", "save").click()
    saved = app.downloaded("nerilune-look.txt", started)
    with open(saved) as f:
        saved_text = f.read()
    again = subprocess.run([command, "params", "--values", "--params", saved], check=True,
                           capture_output=True, text=True).stdout
    checks.expect(again == saved_text, "the saved file is a parameter file the command reads back unchanged")

    page.driver.find_element("id", "export").click()
    exported = read_png(app.downloaded("caustics.png", started))
    _, _, canvas_pixels = page.canvas_rgba()
    pixels, _, premultiplied = differences(exported[2], canvas_pixels)
    checks.expect(exported[:2] == (640, 360) and premultiplied <= 1,
                  f"Export PNG writes the frame ({pixels} pixels differ by premultiplication)")


def check_loaded_file(app, checks):
    """A parameter file the command wrote, keyframes included, loaded into the page."""
    page, work = app.page, app.args.work
    look = os.path.join(work, "look.txt")
    with open(look, "w") as f:
        subprocess.run([app.args.command, "params", "--values", "--set", "Random Seed=42", "--set",
                        "Line Width=12", "--set", "Cell Color=#C04020", "--key", "Evolution=0@0",
                        "--key", "Evolution=90@2"], check=True, stdout=f)
    app.change(lambda: app.load_file(look))
    checks.expect(page.control("Random Seed", "number").get_attribute("value") == "42",
                  "a loaded file sets the controls (Random Seed 42)")
    checks.expect("Loaded look.txt" in page.message(), f"the page says it loaded the file: {page.message()!r}")
    checks.expect('--key "Evolution=90@2"' in page.settings()["command"],
                  "keyframes of a loaded file reach the command line")
    app.compare("loaded")


def check_play_and_copy(app, checks):
    """Play runs the evolution in real time and Pause stops it; Copy command offers the line."""
    page = app.page
    before = len(page.frames())
    page.driver.find_element("id", "play").click()
    time.sleep(1.5)
    page.driver.find_element("id", "play").click()
    page.settled_after(before)
    times = [float(f["time"]) for f in page.frames()[before:]]
    checks.expect(len(times) >= 3 and len(set(times)) == len(times),
                  f"Play renders frames at advancing times ({len(times)} frames)")
    after_pause = len(page.frames())
    time.sleep(0.5)
    checks.expect(len(page.frames()) == after_pause, "Pause stops rendering")

    # To the clipboard, or selected for the user to copy.
    page.driver.find_element("id", "copy").click()
    time.sleep(0.2)
    checks.expect(page.message() in ("The command is on the clipboard.", "Select the command and copy it.")
                  and page.driver.find_element("id", "command").get_attribute("value") ==
                  page.settings()["command"], f"Copy command offers the command line ({page.message()})")


def check_refusals(app, checks):
    """A bad file and a bad typed value: a clear message, and nothing changes."""
    page = app.page
    bad = os.path.join(app.args.work, "bad_look.txt")
    with open(bad, "w") as f:
        f.write("Random Seed=5\n# a comment\nPattern Size=3\n")
    before_text, before_frames = page.settings()["text"], len(page.frames())
    app.load_file(bad)
    message = app.wait_for_message("not loaded")
    print(f"   message: {message}")
    checks.expect("bad_look.txt:3" in message and "Pattern Size" in message and "from 10 to 5000" in message,
                  "a bad file names its file, line, parameter and valid range")
    time.sleep(0.3)
    checks.expect(len(page.frames()) == before_frames and page.settings()["text"] == before_text,
                  "a bad file changes no setting and renders nothing")
    checks.expect(page.control("Random Seed", "number").get_attribute("value") == "42",
                  "a bad file leaves the controls as they were")

    app.type_number("Pattern Size", "9")
    checks.expect("takes a number from 10 to 5000" in app.wait_for_message("Pattern Size"),
                  "a refused value gives the range")
    time.sleep(0.3)
    checks.expect(page.control("Pattern Size", "number").get_attribute("value") != "9",
                  "a refused value is taken back")


# What a keyboard or a screen reader reaches: the page's controls, and the
# picture, which a screen reader announces.
CONTROLS = "input, select, button, textarea, canvas, a[href], [tabindex]"
PHONE = (390, 844)


def describe_element(page, element):
    """A short name for an element in a message: its parameter and part, or its id."""
    return page.script("""
        const element = arguments[0], row = element.closest('[data-param]');
        const what = element.dataset.part || element.className || element.tagName.toLowerCase();
        return row ? `${row.dataset.param} ${what}` : element.id || what;""", element)


def check_names(app, checks):
    """Every control has a name of words, its own, as Chromium gives it to screen readers."""
    from selenium.webdriver.common.by import By

    elements = app.page.driver.find_elements(By.CSS_SELECTOR, CONTROLS)
    names = {}
    for element in elements:
        # Chromium's own computed name (WebDriver's Get Computed Label).
        names.setdefault(element.accessible_name.strip(), []).append(describe_element(app.page, element))
    unnamed = [what for name, places in names.items() for what in places if not any(c.isalpha() for c in name)]
    print(f"   {len(elements)} controls, {len(unnamed)} without a name of words", flush=True)
    checks.expect(len(elements) > 60 and not unnamed,
                  f"every control has an accessible name (without: {', '.join(unnamed) or 'none'})")
    shared = {name: places for name, places in names.items() if len(places) > 1}
    checks.expect(not shared, f"no two controls share a name ({shared or 'none do'})")
    for name in ("Pattern Size", "Pattern Size, value", "Reset Pattern Size", "Cell Color", "Output"):
        checks.expect(name in names, f"a control is named {name!r}")
    canvas = app.page.driver.find_element("id", "picture")
    # Chromium calls ARIA's "img" role "image".
    checks.expect(canvas.aria_role in ("img", "image") and "Position" in canvas.accessible_name,
                  f"the picture is an image whose name says dragging moves Position "
                  f"({canvas.aria_role}: {canvas.accessible_name!r})")


def contrast(first, second):
    """The WCAG contrast ratio of two "rgb(...)"/"rgba(...)" colours."""
    def luminance(text):
        channels = [float(v) / 255 for v in re.findall(r"[\d.]+", text)[:3]]
        r, g, b = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
        return 0.2126 * r + 0.7152 * g + 0.0722 * b
    lighter, darker = sorted((luminance(first), luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def check_focus(app, checks):
    """TAB through the page: every control shows a focus outline of 2 px or more that
    stands out from the background behind it (3:1, as WCAG asks of such parts)."""
    from selenium.webdriver import ActionChains
    from selenium.webdriver.common.keys import Keys

    page = app.page
    page.script("document.activeElement && document.activeElement.blur(); window.scrollTo(0, 0);")
    seen, weak = [], []
    for _ in range(200):
        ActionChains(page.driver).send_keys(Keys.TAB).perform()
        focused = page.script("""
            const element = document.activeElement;
            if (!element || element === document.body) return null;
            const style = getComputedStyle(element);
            // The outline is drawn over the nearest background that is not transparent.
            let background = getComputedStyle(document.documentElement).backgroundColor;
            for (let behind = element.parentElement; behind; behind = behind.parentElement) {
              const colour = getComputedStyle(behind).backgroundColor;
              if (!/rgba\\(.*, 0\\)$/.test(colour)) { background = colour; break; }
            }
            return [element, style.outlineStyle, parseFloat(style.outlineWidth), style.outlineColor, background];""")
        if focused is None or focused[0] in [s[0] for s in seen]:
            break
        seen.append(focused)
    for element, style, width, colour, background in seen:
        if style in ("none", "hidden") or width < 2 or contrast(colour, background) < 3:
            weak.append(f"{describe_element(app.page, element)} ({style} {width}px {colour} on {background})")
    print(f"   {len(seen)} controls reached with TAB", flush=True)
    checks.expect(len(seen) > 60 and not weak,
                  f"every control reached with TAB shows a focus outline of at least 2 px with 3:1 contrast "
                  f"({'; '.join(weak[:6]) or 'all do'}{' …' if len(weak) > 6 else ''})")


def check_phone(app, checks):
    """At a phone's size the picture stays in view while a control moves, and no
    control is hidden behind the picture: the last slider, at the bottom of the
    page, then back up with Shift+TAB to one in the middle (the browser scrolls
    a control back in only when it leaves the window, so the page must keep it
    from going under the picture)."""
    from selenium.webdriver import ActionChains
    from selenium.webdriver.common.keys import Keys

    page = app.page
    # A phone's screen, as Chromium's device emulation makes it: the window's
    # own size would leave the viewport smaller by the window's frame.
    page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": PHONE[0], "height": PHONE[1], "deviceScaleFactor": 1, "mobile": True})
    viewport = page.script("return [innerWidth, innerHeight]")
    checks.expect(viewport == list(PHONE), f"the window is phone-sized ({viewport[0]}x{viewport[1]})")
    inside = lambda box: box[0] >= 0 and box[1] >= 0 and box[2] <= viewport[0] and box[3] <= viewport[1]
    boxes = """
        const box = (element) => { const r = element.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
        return [box(document.getElementById('picture')), box(document.activeElement), scrollY];"""
    shown = lambda canvas, control: inside(control) and (control[1] >= canvas[3] or control[3] <= canvas[1])

    sliders = page.driver.find_elements("css selector", '#controls [data-part="slider"]')
    page.script("arguments[0].focus()", sliders[-1])
    hidden = []
    for where, slider in (("at the bottom", sliders[-1]), ("in the middle", sliders[len(sliders) // 2])):
        for _ in range(100):
            if page.script("return document.activeElement") == slider:
                break
            ActionChains(page.driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
            canvas, control, _ = page.script(boxes)
            if not shown(canvas, control):
                hidden.append(describe_element(page, page.script("return document.activeElement")))
        else:
            hidden.append(f"Shift+TAB never reached the slider {where}")
        before = len(page.frames())
        slider.send_keys(Keys.ARROW_RIGHT)
        page.settled_after(before)
        canvas, control, scrolled = page.script(boxes)
        print(f"   {where}: scrolled {scrolled:.0f} px, picture {canvas}, control {control}", flush=True)
        checks.expect(scrolled > 0 and inside(canvas) and canvas[3] - canvas[1] > 100,
                      f"on a phone the picture stays in view while a slider {where} moves")
        checks.expect(shown(canvas, control), f"on a phone the moving slider {where} is in view, not behind the picture")
    checks.expect(not hidden, f"on a phone Shift+TAB never leaves the focused control behind the picture "
                  f"({', '.join(hidden) or 'it does not'})")


def run(args, checks):
    app = Playground(args, checks)
    try:
        check_defaults(app, checks)
        check_names(app, checks)
        check_focus(app, checks)
        check_controls(app, checks, args.screenshot)
        check_position_and_outputs(app, checks)
        check_saved_files(app, checks)
        check_loaded_file(app, checks)
        check_play_and_copy(app, checks)
        check_refusals(app, checks)
        check_phone(app, checks)
    finally:
        app.page.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--command", required=True, help="the built nerilune command")
    parser.add_argument("--site", required=True, help="the built page (build/web/site)")
    parser.add_argument("--work", required=True, help="a folder for frames and downloads")
    parser.add_argument("--screenshot", help="also save a screenshot of the page here")
    args = parser.parse_args()

    if not os.path.exists(os.path.join(args.site, "nerilune.wasm")):
        print(f"skipped: the playground is not built in {args.site} (it needs clang's wasm32-wasi "
              "toolchain; sanitizer and fuzzing builds leave it out)")
        return SKIP
    reason = missing_browser()
    if reason:
        print(f"skipped: {reason}")
        return SKIP
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)

    checks = Checks()
    started = time.monotonic()
    run(args, checks)
    print(f"{checks.passed} passed, {len(checks.failed)} failed ({time.monotonic() - started:.0f} s)")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())

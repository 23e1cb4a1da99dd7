"""The playground in headless Chromium, for the browser tests and the benchmark.

Uses Debian's Chromium, chromedriver and python3-selenium; nothing is
downloaded. page = PlaygroundPage(site_dir) serves the built page on
127.0.0.1, opens it and waits for the first frame; page.close() ends both.
Downloads (PNG export, saved parameters) land in the folder given as
downloads.
"""
import base64
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_site import start_server  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def missing_browser():
    """Why the browser cannot be driven here, or None when it can."""
    for path in (CHROMIUM, CHROMEDRIVER):
        if not shutil.which(path):
            return f"{path} is not installed (Debian's chromium and chromium-driver)"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "Python's selenium is not installed (Debian's python3-selenium)"
    return None


class PlaygroundPage:
    def __init__(self, site_dir, width=1400, height=1000, timeout=60, downloads=None):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.server, self.url = start_server(site_dir)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                         f"--window-size={width},{height}", "--hide-scrollbars"):
            options.add_argument(argument)
        if downloads:
            options.add_experimental_option("prefs", {"download.default_directory": str(downloads),
                                                      "download.prompt_for_download": False})
        # Console messages of the page, for a test that fails.
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        try:
            self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        except Exception:
            self.server.shutdown()
            raise
        self.timeout = timeout
        self.driver.set_script_timeout(timeout)
        self.driver.get(self.url)
        self.wait_for_frames(1)

    def close(self):
        self.driver.quit()
        self.server.shutdown()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def script(self, source, *args):
        return self.driver.execute_script(source, *args)

    def frames(self):
        """Every frame drawn so far: [{phase, time, width, height, ms}]."""
        return self.script("return window.playground ? window.playground.frames : []")

    def wait_for_frames(self, count, phase=None):
        """Waits until count frames (of that phase, if given) are drawn and the renderer is idle."""
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            frames = [f for f in self.frames() if phase is None or f["phase"] == phase]
            if len(frames) >= count and self.idle():
                return frames
            time.sleep(0.02)
        raise TimeoutError(f"no {count} frames within {self.timeout} s; page says: {self.message()}\n"
                           + "\n".join(entry["message"] for entry in self.driver.get_log("browser")))

    def settled_after(self, count):
        """The full frame that ends the changes made since count frames were drawn."""
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            frames = self.frames()
            if len(frames) > count and frames[-1]["phase"] == "full" and self.idle():
                return frames[-1]
            time.sleep(0.02)
        raise TimeoutError(f"no full frame within {self.timeout} s; page says: {self.message()}")

    def idle(self):
        return self.script("return window.playground.idle()")

    def message(self):
        return self.script("return document.getElementById('message').textContent")

    def settings(self):
        return self.script("return window.playground.settings()")

    def canvas_rgba(self):
        """(width, height, rgba bytes) read back from the canvas."""
        return self._rgba("""
            const canvas = document.getElementById('picture');
            const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);""")

    def frame_rgba(self):
        """(width, height, rgba bytes) of the last full frame as the workers
        delivered it, before the canvas stores it premultiplied by alpha."""
        return self._rgba("const image = window.playground.lastFull();")

    def _rgba(self, get_image):
        encoded = self.script(get_image + """
            let text = '';
            for (let i = 0; i < image.data.length; i += 0x8000)
              text += String.fromCharCode.apply(null, image.data.subarray(i, i + 0x8000));
            return [image.width, image.height, btoa(text)];""")
        return encoded[0], encoded[1], base64.b64decode(encoded[2])

    def control(self, name, part):
        """The input of a parameter's control: part is slider, number, x, y, color or popup."""
        from selenium.webdriver.common.by import By

        return self.driver.find_element(By.CSS_SELECTOR, f'.param[data-param="{name}"] [data-part="{part}"]')

    def set_input(self, element, value, events=("input", "change")):
        """Sets an input's value as the user's last move leaves it, with its events."""
        self.script("""
            const [element, value, events] = arguments;
            element.value = value;
            for (const type of events) element.dispatchEvent(new Event(type, { bubbles: true }));""",
                    element, value, list(events))

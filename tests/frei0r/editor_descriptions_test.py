#!/usr/bin/python3
"""The Kdenlive and Shotcut descriptions of the frei0r plugin, in the real programs.

Kdenlive: the generator description names the plugin, and its parameters
are the ones MLT itself reads from the plugin (`melt -query`), in order,
with the same defaults (all but "Position", which MLT does not pass).
Values a user sets in Kdenlive's units are turned into MLT's the way
Kdenlive does (the shown value divided by the parameter's factor), put in a
project, and `kdenlive_render` renders it; every frame must equal the
`nerilune` command's frame of the same settings.

Kdenlive's window: Kdenlive itself, started under Xvfb with the description
where it looks, lists "Nerilune" under Project > Generators, and choosing it
opens the generator's dialog with our parameters and a preview the plugin
renders; the dialog shows the "Cell Color" default the description gives.
The screenshot is kept (--screenshot writes it where the README shows it).

Shotcut: Qt's `qmllint` parses both QML files, and MLT's watermark filter,
which the Shotcut filter drives, lays the generator over a clip with the
properties the filter sets (its "producer." names): the frames come near
the command's (the clip and the composite are YUV) and show those values.

Exits 77 (skipped) where kdenlive_render, melt, ffmpeg or qmllint is missing.

    editor_descriptions_test.py --command build/command/nerilune
        --plugin-dir build/frei0r --descriptions build/frei0r --work DIR
        [--screenshot docs/kdenlive.png]
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

WIDTH, HEIGHT, FPS, FRAMES = 160, 90, 25, 3

# Non-default values as a Kdenlive user types them (shown units), and what
# the command is told for the same look.
KDENLIVE_VALUES = [
    ("Pattern Size", "15", "Pattern Size=167"),        # percent of 20 to 1000
    ("Cell Color", "#1E5AA8", "Cell Color=#1E5AA8"),
    ("Line Width", "12", "Line Width=12"),
    ("Evolution Speed", "60", "Evolution Speed=4"),    # percent of -20 to 20
    ("Wave Amount", "150", "Wave Amount=150"),
    ("Random Seed", "7", "Random Seed=7"),
]


def run(args, env=None, timeout=300):
    print("  $", " ".join(args), flush=True)
    done = subprocess.run(args, env=env, timeout=timeout, capture_output=True)
    if done.returncode != 0:
        sys.exit(f"exit status {done.returncode} from {args[0]}:\n{done.stderr.decode(errors='replace')}")
    return done.stdout


def raw_frames(path):
    """Every frame of a picture or video as raw RGBA bytes, through FFmpeg."""
    return run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"])


def command_frames(command, work, name, settings):
    pattern = os.path.join(work, name + "_####.png")
    args = [command, "render", "-o", pattern, "--size", f"{WIDTH}x{HEIGHT}", "--frames", f"0-{FRAMES - 1}",
            "--fps", str(FPS), "--quiet"]
    for s in settings:
        args += ["--set", s]
    run(args)
    return b"".join(raw_frames(os.path.join(work, f"{name}_{n:04d}.png")) for n in range(FRAMES))


def same_frames(got, want, what):
    size = WIDTH * HEIGHT * 4
    if len(got) != len(want):
        sys.exit(f"{what}: {len(got) // size} frames of {WIDTH}x{HEIGHT}, the command made {len(want) // size}")
    differing = sum(1 for i in range(len(got)) if got[i] != want[i])
    if differing:
        sys.exit(f"{what}: {differing} bytes differ from the command's frames")
    print(f"{what}: {len(got) // size} frames equal to the command's")


def mean_difference(got, want):
    if len(got) != len(want):
        sys.exit(f"{len(got)} bytes of frames where the command made {len(want)}")
    return sum(abs(x - y) for x, y in zip(got, want)) / len(got)


def mlt_parameters(env):
    """Titles and defaults of the plugin's parameters as MLT reads them."""
    said = run(["melt", "-query", "producer=frei0r.nerilune"], env=env).decode()
    params, current = [], None
    for line in said.splitlines():
        line = line.strip()
        if line.startswith("- identifier:"):
            current = {}
            params.append(current)
        elif current is not None and ":" in line:
            key, value = line.split(":", 1)
            current.setdefault(key.strip(), value.strip())
    return params


def check_kdenlive_description(path, env):
    root = ET.parse(path).getroot()
    assert root.tag == "generator", root.tag
    assert root.get("tag") == "frei0r.nerilune" and root.get("id") == "frei0r.nerilune", root.attrib
    described = root.findall("parameter")
    mlt = [p for p in mlt_parameters(env) if p.get("title") != "Position"]
    names = [p.get("name") for p in described]
    assert names == [p.get("title") for p in mlt], f"described {names}, MLT reads {[p.get('title') for p in mlt]}"
    for p, m in zip(described, mlt):
        assert p.findtext("name") == p.get("name"), p.get("name")
        if p.get("type") == "animated":
            assert m.get("type") == "float", (p.get("name"), m)
            assert abs(float(p.get("default")) - float(m["default"])) <= 1e-6, (p.get("name"), m["default"])
            factor = float(p.get("factor"))
            assert float(p.get("min")) / factor <= float(p.get("default")) <= float(p.get("max")) / factor
        elif p.get("type") == "color":
            assert m.get("type") == "color", (p.get("name"), m)
        else:
            assert p.get("type") == "list" and m.get("type") == "string", (p.get("name"), m)
            assert p.get("default") in p.get("paramlist").split(";")
    print(f"Kdenlive description: {len(described)} parameters, as MLT reads the plugin")
    return {p.get("name"): p for p in described}


def kdenlive_project(path, described, output):
    """A Kdenlive project holding the generator with the user's values."""
    properties = []
    for name, shown, _ in KDENLIVE_VALUES:
        p = described[name]
        value = shown if p.get("type") != "animated" else repr(float(shown) / float(p.get("factor")))
        properties.append(f'  <property name="{name}">{value}</property>')
    last = FRAMES - 1
    with open(path, "w") as f:
        f.write(f"""<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C" version="7.12.0" producer="main_bin">
 <profile description="test" width="{WIDTH}" height="{HEIGHT}" progressive="1" sample_aspect_num="1"
  sample_aspect_den="1" display_aspect_num="16" display_aspect_den="9" frame_rate_num="{FPS}" frame_rate_den="1"
  colorspace="709"/>
 <producer id="producer0" in="0" out="{last}">
  <property name="length">{FRAMES}</property>
  <property name="mlt_service">frei0r.nerilune</property>
{chr(10).join(properties)}
  <property name="kdenlive:id">2</property>
 </producer>
 <playlist id="main_bin">
  <property name="kdenlive:docproperties.version">1.04</property>
  <entry producer="producer0" in="0" out="{last}"/>
 </playlist>
 <tractor id="tractor0" in="0" out="{last}">
  <track producer="main_bin"/>
 </tractor>
 <consumer id="consumer0" mlt_service="avformat" target="{output}" f="nut" vcodec="rawvideo" pix_fmt="rgba"
  an="1" in="0" out="{last}"/>
</mlt>
""")


def visible_windows(env):
    """Names of the visible windows on the display env names."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env, capture_output=True,
                         text=True).stdout.split()
    names = {}
    for w in ids:
        name = subprocess.run(["xdotool", "getwindowname", w], env=env, capture_output=True, text=True).stdout
        names[w] = name.strip()
    return names


def wait_for_window(env, prefix, seconds, poke=None):
    deadline = time.time() + seconds
    while time.time() < deadline:
        for w, name in visible_windows(env).items():
            if name.startswith(prefix):
                return w
        if poke:
            poke()
        time.sleep(2)
    return None


def geometry(env, window):
    said = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                          text=True).stdout
    g = dict(line.split("=", 1) for line in said.split() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def start_virtual_screen(work):
    """Xvfb on a free display: the process and the display's number. Xvfb
    writes the number to a file descriptor; a file, as the Wine tests use,
    rather than a pipe, whose reader closing early fails the write, and Xvfb
    takes that failure as fatal."""
    number_path = os.path.join(work, "xvfb_display")
    with open(number_path, "w") as number, open(os.path.join(work, "xvfb.log"), "w") as said:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(number.fileno()), "-screen", "0", "1600x1000x24",
                                 "-nolisten", "tcp"], pass_fds=(number.fileno(),), stdout=said, stderr=said)
    deadline = time.time() + 30
    while time.time() < deadline and xvfb.poll() is None:
        with open(number_path) as number:
            display = number.read()
        if display.endswith("\n"):
            return xvfb, display.strip()
        time.sleep(0.1)
    xvfb.kill()
    xvfb.wait()
    with open(os.path.join(work, "xvfb.log")) as said:
        sys.exit("Xvfb did not start: " + said.read()[-500:])


def kdenlive_dialog(a, env, data, shot):
    """Starts Kdenlive on a virtual screen and opens Project > Generators >
    Nerilune; the dialog's screenshot goes to `shot`. Returns its size."""
    xvfb, display = start_virtual_screen(a.work)
    # Kdenlive checks for Debian's frei0r plugins at start, so their folder
    # stays on the path beside ours.
    env = dict(env, DISPLAY=":" + display, XDG_DATA_DIRS=data + ":/usr/share",
               FREI0R_PATH="/usr/lib/frei0r-1:" + env["FREI0R_PATH"])
    env.pop("QT_QPA_PLATFORM")
    log = open(os.path.join(a.work, "kdenlive.log"), "w")
    kdenlive = subprocess.Popen(["dbus-run-session", "--", "kdenlive"], env=env, stdout=log, stderr=log,
                                start_new_session=True)
    try:
        def key(name):
            subprocess.run(["xdotool", "key", name], env=env)

        def click(x, y):
            subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=env)
            time.sleep(1)
            subprocess.run(["xdotool", "click", "1"], env=env)
            time.sleep(3)

        # A first start greets with a dialog: Return closes it.
        main = wait_for_window(env, "Untitled", 90, poke=lambda: key("Return"))
        if not main:
            sys.exit(f"Kdenlive's main window did not appear on display {env['DISPLAY']} (Xvfb "
                     f"{'running' if xvfb.poll() is None else 'ended'}): {visible_windows(env)}")
        # Project (the menu bar's fourth menu), Generators, then the first
        # generator: Kdenlive sorts ours before its own. A busy machine may
        # be slow to open a menu, so the clicks are tried again, after
        # Escape has closed whatever opened.
        dialog = None
        for attempt in range(4):
            time.sleep(3 + 3 * attempt)
            click(152, 10)
            click(200, 185)
            click(540, 184)
            dialog = wait_for_window(env, "Nerilune", 15)
            if dialog:
                break
            for _ in range(3):
                key("Escape")
        subprocess.run(["import", "-window", "root", os.path.join(a.work, "kdenlive_screen.png")], env=env)
        if not dialog:
            sys.exit(f"no Nerilune dialog after Project > Generators > Nerilune: {visible_windows(env)} "
                     f"(see {a.work}/kdenlive_screen.png)")
        time.sleep(3)
        x, y, w, h = geometry(env, dialog)
        subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", shot], env=env,
                       check=True)
    finally:
        os.killpg(kdenlive.pid, 15)
        try:
            kdenlive.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(kdenlive.pid, 9)
            kdenlive.wait()
        xvfb.terminate()
        xvfb.wait(timeout=30)
        log.close()
    return w, h


def check_kdenlive_window(a, env, screenshot):
    """Kdenlive on a virtual screen: Project > Generators > Nerilune opens our dialog."""
    data = os.path.join(a.work, "share")
    os.makedirs(os.path.join(data, "kdenlive", "generators"))
    shutil.copy(os.path.join(a.descriptions, "kdenlive", "nerilune.xml"), os.path.join(data, "kdenlive", "generators"))
    shot = os.path.join(a.work, "kdenlive.png")
    w, h = kdenlive_dialog(a, env, data, shot)
    # The dialog's "Cell Color" swatch and the preview's cells are the
    # description's default colour.
    pixels = run(["convert", shot, "-depth", "8", "rgb:-"])
    cyan = sum(1 for i in range(0, len(pixels) - 2, 3)
               if abs(pixels[i] - 0x27) <= 6 and abs(pixels[i + 1] - 0xC9) <= 6 and abs(pixels[i + 2] - 0xC3) <= 6)
    if cyan < 2000:
        sys.exit(f"the Nerilune dialog shows {cyan} pixels of the Cell Color default (#27C9C3), expected thousands")
    print(f"Kdenlive: Project > Generators > Nerilune opens the dialog ({w}x{h}, {cyan} pixels of Cell Color)")
    if screenshot:
        shutil.copy(shot, screenshot)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--command", required=True)
    parser.add_argument("--plugin-dir", required=True)
    parser.add_argument("--descriptions", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot")
    a = parser.parse_args()
    missing = [p for p in ("kdenlive", "kdenlive_render", "melt", "ffmpeg", "Xvfb", "xdotool", "import",
                           "dbus-run-session") if not shutil.which(p)]
    qmllint = shutil.which("qmllint") or "/usr/lib/qt5/bin/qmllint"
    if missing or not os.access(qmllint, os.X_OK):
        print("skipped: not installed:", " ".join(missing + ([] if os.access(qmllint, os.X_OK) else ["qmllint"])))
        return 77
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    env = dict(os.environ, FREI0R_PATH=os.path.abspath(a.plugin_dir), QT_QPA_PLATFORM="offscreen",
               XDG_RUNTIME_DIR=a.work, HOME=a.work)

    described = check_kdenlive_description(os.path.join(a.descriptions, "kdenlive", "nerilune.xml"), env)
    project = os.path.join(a.work, "project.kdenlive")
    output = os.path.join(a.work, "kdenlive.nut")
    kdenlive_project(project, described, output)
    run(["kdenlive_render", shutil.which("melt"), project, output], env=env)
    want = command_frames(a.command, a.work, "command", [s for _, _, s in KDENLIVE_VALUES])
    same_frames(raw_frames(output), want, "kdenlive_render")
    check_kdenlive_window(a, env, a.screenshot)

    folder = os.path.join(a.descriptions, "shotcut", "nerilune")
    for name in ("meta.qml", "ui.qml"):
        run([qmllint, os.path.join(folder, name)])
    with open(os.path.join(folder, "ui.qml")) as f:
        ui = f.read()
    for name, _, _ in KDENLIVE_VALUES:
        assert f"'producer.{name}'" in ui, name
    print("Shotcut filter: both QML files parse; every value is set as producer.NAME")
    shotcut = os.path.join(a.work, "shotcut.nut")
    profile = os.path.join(a.work, "profile")
    with open(profile, "w") as f:
        # (melt 7.12 needs a description: it copies it without a check)
        f.write(f"description=test\nwidth={WIDTH}\nheight={HEIGHT}\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                f"display_aspect_num=16\ndisplay_aspect_den=9\nframe_rate_num={FPS}\nframe_rate_den=1\n"
                "colorspace=709\n")
    run(["melt", "color:black", f"out={FRAMES - 1}", "-filter", "watermark:frei0r.nerilune",
         "producer.Cell Color=#1E5AA8", "producer.Pattern Size=0.15", "-profile", profile,
         "-consumer", f"avformat:{shotcut}", "f=nut", "vcodec=rawvideo", "pix_fmt=rgba", "an=1"], env=env)
    # The clip and the composite are in YUV 4:2:2, so the frames come near
    # the command's rather than equal; the values the filter set must show:
    # they are nearer the command's frames of the same values than of the
    # defaults.
    got = raw_frames(shotcut)
    same = mean_difference(got, command_frames(a.command, a.work, "watermark",
                                               ["Cell Color=#1E5AA8", "Pattern Size=167"]))
    default = mean_difference(got, command_frames(a.command, a.work, "defaults", []))
    print(f"watermark filter: mean difference {same:.2f} from the command's frames, {default:.2f} from the defaults'")
    if not (same <= 3 and default > 4 * same):
        sys.exit("the watermark filter's frames do not show the values it was given")
    return 0


if __name__ == "__main__":
    sys.exit(main())

// The playground page: the effect's parameters on controls, the picture
// rendered by the effect itself (compiled to WebAssembly) in workers, and
// the ways out: a PNG, a parameter file, the `nerilune render` line.
import { CanvasView } from "./canvas_view.js";
import { copyText, downloadText, exportPng } from "./file_actions.js";
import { ParamControls } from "./param_controls.js";
import { RenderScheduler } from "./render_scheduler.js";
import { SettingsModel } from "./settings_model.js";
import { TimeBar } from "./time_bar.js";

// Previews while a control moves are rendered at quarter resolution, like
// After Effects' quarter-resolution preview: a sixteenth of the pixels.
const PREVIEW_DOWNSAMPLE = 4;

const $ = (id) => document.getElementById(id);
const message = $("message");
const say = (text, kind = "note") => {
  message.textContent = text;
  message.dataset.kind = kind;
};

const manifest = await fetch("params.json").then((response) => response.json());
const model = new SettingsModel(manifest);
const pointName = manifest.parameters.find((p) => p.type === "point").name;
let size = { width: 960, height: 540 };
let settings = null; // of the last frame drawn
// What the tests and the benchmark read: every frame drawn, with the time
// from the change that asked for it to the frame on the canvas.
const record = { frames: [], settings: () => settings, idle: () => !scheduler.busy, lastFull: () => view.lastFull };
window.playground = record;

const scheduler = new RenderScheduler({ onFrame: drawn, onError: refused });
const controls = new ParamControls($("controls"), manifest, (name, text, phase) => {
  model.set(name, text);
  render(phase);
});
const view = new CanvasView($("picture"), (x, y, phase) => {
  model.set(pointName, `${x}%,${y}%`);
  render(phase);
});
const timeBar = new TimeBar(
  { play: $("play"), scrub: $("time"), readout: $("time-readout"), note: $("loop") },
  (text, phase) => render(phase),
  () => scheduler.busy,
);

function render(phase) {
  scheduler.request({
    lines: model.text(), time: timeBar.text, source: "settings", width: size.width, height: size.height,
    downsample: phase === "preview" ? PREVIEW_DOWNSAMPLE : 1, phase, changedAt: performance.now(),
  });
}

function drawn({ job, image, settings: current, ms, bandMs }) {
  if (job.downsample === 1) view.drawFull(image);
  else view.drawPreview(image);
  const latest = job.lines === model.text();
  if (latest) model.accept();
  settings = current;
  if (latest && job.phase === "full") controls.show(current.values);
  timeBar.showLoop(current.loop);
  $("command").value = current.command;
  const shown = job.downsample === 1 ? `${image.width}×${image.height}` : `preview ${image.width}×${image.height}`;
  $("status").textContent = `${shown} at ${job.time} s, rendered in ${Math.round(ms)} ms`;
  record.frames.push({
    phase: job.phase, time: job.time, width: image.width, height: image.height,
    // renderMs and bandMs split the time: all bands, and each worker's own.
    ms: performance.now() - job.changedAt, renderMs: ms, bandMs,
  });
  $("picture").dataset.frames = record.frames.length;
  if (message.dataset.kind === "error" && latest) say("");
}

function refused(job, text) {
  say(text, "error");
  model.revert();
  if (settings) controls.show(settings.values, { keepFocused: false });
}

// On a narrow screen the picture stays at the top (playground.css); its
// height tells the page how far below it to scroll a control in focus.
const stickyView = document.querySelector(".view");
new ResizeObserver(() => {
  document.documentElement.style.setProperty("--view-height", `${stickyView.offsetHeight}px`);
}).observe(stickyView);

$("size").addEventListener("change", () => {
  const [width, height] = $("size").value.split("x").map(Number);
  size = { width, height };
  render("full");
});

$("export").addEventListener("click", () => {
  if (view.lastFull) exportPng(view.lastFull, "caustics.png");
});
$("save").addEventListener("click", () => {
  if (settings) downloadText(settings.text, "nerilune-look.txt");
});
$("load").addEventListener("change", async () => {
  const file = $("load").files[0];
  if (!file) return;
  $("load").value = "";
  const checked = await scheduler.check({ lines: await file.text(), time: timeBar.text, source: file.name, ...size });
  if (checked.error) {
    say(`${file.name} was not loaded, nothing changed: ${checked.error}`, "error");
    return;
  }
  model.replaceWith(checked.settings.text);
  controls.show(checked.settings.values, { keepFocused: false });
  say(`Loaded ${file.name}.`);
  render("full");
});
$("copy").addEventListener("click", async () => {
  say((await copyText($("command"))) ? "The command is on the clipboard." : "Select the command and copy it.");
});

try {
  await scheduler.ready;
  render("full");
} catch (error) {
  say(`The effect could not be loaded: ${error.message}`, "error");
}

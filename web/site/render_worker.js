// One rendering worker: its own instance of the effect's WebAssembly module,
// on its own thread, so the page stays responsive while frames render. Each
// job carries the whole settings (parameter lines, time, layer size), so
// every worker renders its band from the same values; the band is sent
// back as transferred bytes.
import { EffectModule } from "./effect_module.js";

const ready = fetch(new URL("nerilune.wasm", import.meta.url))
  .then((response) => {
    if (!response.ok) throw new Error(`nerilune.wasm: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  })
  .then((bytes) => EffectModule.load(bytes));

ready.then(
  () => postMessage({ type: "ready" }),
  (error) => postMessage({ type: "failed", error: String(error.message ?? error) }),
);

function handle(effect, job) {
  const started = performance.now();
  const applied = effect.settings(job);
  if (applied.error) return { error: applied.error };
  if (job.type === "check") return { settings: applied.settings };
  const rendered = effect.render(job);
  if (rendered.error) return { error: rendered.error };
  return {
    settings: job.wantSettings ? applied.settings : undefined,
    pixels: rendered.pixels,
    ms: performance.now() - started,
  };
}

onmessage = async ({ data: job }) => {
  let reply;
  try {
    reply = handle(await ready, job);
  } catch (error) {
    reply = { error: `the renderer failed: ${error.message ?? error}` };
  }
  const message = { type: "done", id: job.id, band: job.band, ...reply };
  postMessage(message, reply.pixels ? [reply.pixels.buffer] : []);
};

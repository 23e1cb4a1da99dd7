// Frames for the page, rendered by a few workers at once: each frame is cut
// into bands of rows, one per worker, and put together again when every
// band is back. One frame is in flight at a time; a request made meanwhile
// waits, and a newer one replaces it, so a fast slider never builds a queue
// and the last position always gets drawn.

const MAX_WORKERS = 4;

export class RenderScheduler {
  // onFrame(frame): {job, image (ImageData), settings, ms, bandMs (each
  // worker's own time)}; onError(job, message).
  constructor({ onFrame, onError }) {
    this.onFrame = onFrame;
    this.onError = onError;
    const count = Math.max(1, Math.min(MAX_WORKERS, navigator.hardwareConcurrency || 1));
    this.workers = [];
    this.ready = Promise.all(
      Array.from({ length: count }, () => {
        const worker = new Worker(new URL("render_worker.js", import.meta.url), { type: "module" });
        this.workers.push(worker);
        return new Promise((resolve, reject) => {
          worker.onmessage = ({ data }) => {
            if (data.type === "ready") resolve();
            else if (data.type === "failed") reject(new Error(data.error));
            else this.received(data);
          };
          worker.onerror = (event) => reject(new Error(event.message || "the rendering worker did not start"));
        });
      }),
    );
    this.nextId = 1;
    this.current = null; // the frame in flight
    this.waiting = null; // the newest request made meanwhile
    this.checks = new Map(); // id -> resolve, for parameter files
  }

  get busy() {
    return this.current !== null;
  }

  // job: {lines, time, source, width, height, downsample, ...anything the
  // caller wants back}.
  request(job) {
    if (this.current) this.waiting = job;
    else this.start(job);
  }

  // The settings a text makes, without rendering: {settings} or {error}.
  check(job) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.checks.set(id, resolve);
      this.workers[0].postMessage({ ...job, type: "check", id });
    });
  }

  start(job) {
    const id = this.nextId++;
    // The output at 1/downsample, rounded up as the effect rounds it.
    const width = Math.ceil(job.width / job.downsample);
    const height = Math.ceil(job.height / job.downsample);
    const bands = Math.min(this.workers.length, height);
    this.current = { id, job, width, height, pending: bands, parts: [], settings: null, error: null,
      started: performance.now() };
    for (let band = 0; band < bands; band++) {
      const top = Math.floor((height * band) / bands);
      const bottom = Math.floor((height * (band + 1)) / bands);
      this.workers[band].postMessage({
        type: "render", id, band, lines: job.lines, time: job.time, source: job.source,
        width: job.width, height: job.height, downsample: job.downsample, top, bottom,
        wantSettings: band === 0,
      });
      this.current.parts[band] = { top, bottom, pixels: null };
    }
  }

  received(data) {
    if (this.checks.has(data.id)) {
      const resolve = this.checks.get(data.id);
      this.checks.delete(data.id);
      resolve(data.error ? { error: data.error } : { settings: data.settings });
      return;
    }
    const frame = this.current;
    if (!frame || data.id !== frame.id) return;
    if (data.error) frame.error ??= data.error;
    else Object.assign(frame.parts[data.band], { pixels: data.pixels, ms: data.ms });
    if (data.settings) frame.settings = data.settings;
    frame.pending -= 1;
    if (frame.pending > 0) return;

    this.current = null;
    if (frame.error) this.onError(frame.job, frame.error);
    else this.onFrame({ job: frame.job, image: this.assemble(frame), settings: frame.settings,
      ms: performance.now() - frame.started, bandMs: frame.parts.map((part) => part.ms) });
    const next = this.waiting;
    this.waiting = null;
    if (next) this.start(next);
  }

  assemble(frame) {
    const image = new ImageData(frame.width, frame.height);
    for (const part of frame.parts) image.data.set(part.pixels, part.top * frame.width * 4);
    return image;
  }
}

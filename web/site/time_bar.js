// Time: a scrub bar over one turn of the evolution (the seamless loop the
// settings make, as `render --loop` derives it) and a play button that runs
// the evolution in real time, rendering the newest time whenever the
// renderer is free. Times are kept to the millisecond, written as
// `--time` takes them.
const FALLBACK_SPAN = 10; // seconds shown when the settings make no loop

export const timeText = (seconds) => String(Math.round(seconds * 1000) / 1000);

export class TimeBar {
  // onTime(text, phase); isBusy() tells whether a frame is still rendering.
  constructor({ play, scrub, readout, note }, onTime, isBusy) {
    Object.assign(this, { play, scrub, readout, note, onTime, isBusy });
    this.seconds = 0;
    this.start = 0;
    this.span = FALLBACK_SPAN;
    this.playing = false;
    scrub.addEventListener("input", () => this.moveTo(Number(scrub.value), "preview"));
    scrub.addEventListener("change", () => this.moveTo(Number(scrub.value), "full"));
    play.addEventListener("click", () => (this.playing ? this.pause() : this.resume()));
  }

  get text() {
    return timeText(this.seconds);
  }

  moveTo(seconds, phase) {
    this.seconds = Math.round(seconds * 1000) / 1000;
    this.scrub.value = this.seconds;
    this.readout.textContent = `${this.text} s`;
    this.onTime(this.text, phase);
  }

  // The loop of the current settings: {start, length, turns} or {error}.
  showLoop(loop) {
    if (loop.error) {
      this.start = 0;
      this.span = FALLBACK_SPAN;
      this.note.textContent = `No loop: ${loop.error}`;
    } else {
      this.start = loop.start;
      this.span = loop.length;
      const turns = Math.abs(loop.turns) === 1 ? "one turn" : `${Math.abs(loop.turns)} turns`;
      this.note.textContent = `Loop: ${timeText(loop.length)} s (${turns} of the evolution from ${timeText(loop.start)} s)`;
    }
    this.scrub.min = this.start;
    this.scrub.max = this.start + this.span;
    this.scrub.value = this.seconds;
  }

  resume() {
    this.playing = true;
    this.play.textContent = "Pause";
    const origin = performance.now() - (this.seconds - this.start) * 1000;
    const step = (now) => {
      if (!this.playing) return;
      if (!this.isBusy()) {
        const elapsed = ((now - origin) / 1000) % this.span;
        this.moveTo(this.start + elapsed, "full");
      }
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }

  pause() {
    this.playing = false;
    this.play.textContent = "Play";
  }
}

// The effect's WebAssembly module in one worker: its set-up, the settings
// a frame is rendered with, and the rendering of a band of rows. Text goes
// in and out as UTF-8 through buffers in the module's memory (see
// web/src/wasm_exports.cpp for the functions it calls).
import { wasiImports } from "./wasi_imports.js";

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export class EffectModule {
  static async load(bytes) {
    const module = await WebAssembly.compile(bytes);
    let instance = null;
    const imports = wasiImports(module, () => instance.exports.memory);
    instance = await WebAssembly.instantiate(module, imports);
    instance.exports._initialize();
    const effect = new EffectModule(instance.exports);
    if (effect.exports.nl_open() !== 0) throw new Error(effect.reply());
    return effect;
  }

  constructor(exports) {
    this.exports = exports;
  }

  reply() {
    const { nl_reply, nl_reply_length, memory } = this.exports;
    return decoder.decode(new Uint8Array(memory.buffer, nl_reply(), nl_reply_length()));
  }

  input(slot, text) {
    const bytes = encoder.encode(text);
    const at = this.exports.nl_input(slot, bytes.length);
    new Uint8Array(this.exports.memory.buffer, at, bytes.length).set(bytes);
  }

  // The settings for the next renders: {settings} (the parsed JSON) or
  // {error} (the message; the previous settings stay).
  settings({ lines, time, source, width, height }) {
    this.input(0, lines);
    this.input(1, time);
    this.input(2, source);
    if (this.exports.nl_settings(width, height) !== 0) return { error: this.reply() };
    return { settings: JSON.parse(this.reply()) };
  }

  // Rows top..bottom-1 of the frame at 1/downsample resolution, the whole
  // width: {pixels} (RGBA, a copy the caller owns) or {error}.
  render({ downsample, top, bottom }) {
    const { nl_render, nl_pixels, nl_pixels_length, memory } = this.exports;
    if (nl_render(downsample, top, bottom) !== 0) return { error: this.reply() };
    return { pixels: new Uint8ClampedArray(new Uint8Array(memory.buffer, nl_pixels(), nl_pixels_length())) };
  }
}

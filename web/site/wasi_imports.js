// The few system calls the WebAssembly module imports from WASI: the C
// library's start-up asks for the environment (there is none), and the
// effect never writes files, so only standard output and error lead
// anywhere: to the console, a line at a time. Any call the module imports
// beyond these answers "not supported" (ENOSYS) instead of failing to load.
const ENOSYS = 52;
const ESPIPE = 70;

export function wasiImports(module, memoryOf) {
  const decoder = new TextDecoder();
  const pending = { 1: "", 2: "" };
  const view = () => new DataView(memoryOf().buffer);

  const calls = {
    environ_sizes_get(countPtr, bytesPtr) {
      view().setUint32(countPtr, 0, true);
      view().setUint32(bytesPtr, 0, true);
      return 0;
    },
    environ_get() {
      return 0;
    },
    fd_write(fd, iovs, iovsLength, writtenPtr) {
      const memory = view();
      let written = 0;
      let text = "";
      for (let i = 0; i < iovsLength; i++) {
        const base = memory.getUint32(iovs + 8 * i, true);
        const length = memory.getUint32(iovs + 8 * i + 4, true);
        text += decoder.decode(new Uint8Array(memoryOf().buffer, base, length));
        written += length;
      }
      if (fd === 1 || fd === 2) {
        const lines = (pending[fd] + text).split("\n");
        pending[fd] = lines.pop();
        for (const line of lines) (fd === 2 ? console.error : console.log)(line);
      }
      memory.setUint32(writtenPtr, written, true);
      return 0;
    },
    fd_seek() {
      return ESPIPE;
    },
    fd_close() {
      return 0;
    },
    proc_exit(code) {
      throw new Error(`the effect's module exited with status ${code}`);
    },
  };

  const imports = {};
  for (const { module: name, name: field, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== "function") continue;
    imports[name] ??= {};
    imports[name][field] = calls[field] ?? (() => ENOSYS);
  }
  return imports;
}

// The page's settings as parameter-file lines, one entry per parameter in
// the effect's order: "NAME=VALUE", or a keyframed parameter's
// "NAME=VALUE@SECONDS" lines. Every frame is rendered from the whole text,
// so the workers never drift apart; the last text the effect accepted is
// kept, to go back to when a typed value is refused.
export class SettingsModel {
  constructor(manifest) {
    this.names = manifest.parameters.filter((p) => p.default_text !== undefined).map((p) => p.name);
    this.entries = new Map(manifest.parameters.filter((p) => p.default_text !== undefined).map((p) => [p.name, [`${p.name}=${p.default_text}`]]));
    this.accepted = new Map(this.entries);
  }

  set(name, valueText) {
    this.entries.set(name, [`${name}=${valueText}`]);
  }

  text() {
    return this.names.flatMap((name) => this.entries.get(name)).join("\n");
  }

  accept() {
    this.accepted = new Map(this.entries);
  }

  revert() {
    this.entries = new Map(this.accepted);
  }

  // Takes every line of a parameter file as the effect wrote it back (the
  // `params --values` form: each parameter under its exact name).
  replaceWith(fileText) {
    const entries = new Map(this.names.map((name) => [name, []]));
    for (const line of fileText.split("\n")) {
      const equals = line.indexOf("=");
      if (line.startsWith("#") || equals < 0) continue;
      entries.get(line.slice(0, equals))?.push(line);
    }
    this.entries = entries;
    this.accept();
  }
}

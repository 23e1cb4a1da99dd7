// A control for every parameter the effect declares, built from params.json
// (written at build time from the effect's own set-up): its name, type,
// ranges and default as `nerilune params` lists them. Groups become
// fieldsets. A control reports the value as the text --set takes
// ("Pattern Size=250"), with "preview" while it is being dragged and "full"
// when it settles; the effect's own parser judges every value.
//
// Every input is named for screen readers: the row's label is tied to its
// first input, and the inputs after it carry the parameter's name with what
// they hold ("Pattern Size, value"), so a slider and its box are told apart.

const SETTLE_MS = 250; // a drag that pauses this long counts as settled

function element(tag, attributes = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value === undefined) continue;
    if (key === "text") node.textContent = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}

const hex2 = (v) => Math.round(v).toString(16).padStart(2, "0").toUpperCase();
const colourText = (v) => `#${hex2(v[1])}${hex2(v[2])}${hex2(v[3])}`;

// Per type: the inputs (the row's label is for the first), how they show a
// value [v0..v3], and the text of what they hold.
const KINDS = {
  "float slider": sliderControl,
  slider: sliderControl,
  angle: angleControl,
  point: pointControl,
  color: colourControl,
  popup: popupControl,
};

function sliderControl(p) {
  const step = p.precision > 0 ? String(10 ** -p.precision) : "1";
  const range = element("input", { type: "range", min: p.slider_min, max: p.slider_max, step, "data-part": "slider" });
  const number = element("input", {
    type: "number", min: p.valid_min, max: p.valid_max, step: "any", "data-part": "number", "aria-label": `${p.name}, value`,
  });
  return {
    inputs: [range, number],
    show(v) {
      range.value = v[0];
      number.value = String(v[0]);
    },
    // The slider drags, the box is typed in: each tells its own value.
    text: (source) => (source === range ? range.value : number.value.trim()),
    mirror(source) {
      if (source === range) number.value = range.value;
      else range.value = number.value;
    },
  };
}

// Angles have no slider range of their own: one turn either way, any
// number of degrees typed.
function angleControl(p) {
  return sliderControl({ name: p.name, slider_min: -360, slider_max: 360, precision: 1 });
}

function pointControl(p) {
  const part = (axis, size) => {
    const title = `${axis}, percent of the layer ${size}`;
    return element("input", { type: "number", step: "any", "data-part": axis, title, "aria-label": `${p.name} ${title}` });
  };
  const x = part("x", "width");
  const y = part("y", "height");
  return {
    inputs: [x, element("span", { text: "%," }), y, element("span", { text: "%  (or drag on the picture)" })],
    show(v) {
      x.value = String(v[0]);
      y.value = String(v[1]);
    },
    text: () => `${x.value.trim()}%,${y.value.trim()}%`,
    mirror() {},
  };
}

function colourControl() {
  const picker = element("input", { type: "color", "data-part": "color" });
  return {
    inputs: [picker],
    show(v) {
      picker.value = colourText(v).toLowerCase();
    },
    text: () => picker.value.toUpperCase(),
    mirror() {},
  };
}

function popupControl(p) {
  const select = element("select", { "data-part": "popup" }, p.choices.map((name) => element("option", { value: name, text: name })));
  return {
    inputs: [select],
    show(v) {
      select.selectedIndex = Math.round(v[0]) - 1;
    },
    text: () => select.value,
    mirror() {},
  };
}

function describe(p) {
  const slider = p.slider !== "-" && p.slider !== p.valid ? ` (slider ${p.slider})` : "";
  return `${p.type} · ${p.valid}${slider} · default ${p.default}`;
}

export class ParamControls {
  // onChange(name, text, phase) with phase "preview" or "full".
  constructor(container, manifest, onChange) {
    this.onChange = onChange;
    this.controls = new Map(); // index -> {param, control, badge}
    let parent = container;
    for (const p of manifest.parameters) {
      if (p.type === "group start") {
        const fieldset = element("fieldset", {}, [element("legend", { text: p.name })]);
        parent.append(fieldset);
        parent = fieldset;
      } else if (p.type === "group end") {
        parent = container;
      } else if (KINDS[p.type]) {
        parent.append(this.row(p));
      }
    }
  }

  row(p) {
    const control = KINDS[p.type](p);
    const badge = element("span", { class: "keyed", hidden: "" });
    // The glyph is what the eye sees; a screen reader says the words.
    const reset = element("button", {
      type: "button", class: "reset", title: `back to ${p.default}`, "aria-label": `Reset ${p.name}`, text: "↺",
    });
    const first = control.inputs[0];
    first.id = `param-${p.index}`;
    const info = element("div", { class: "info", id: `param-${p.index}-info`, text: describe(p) });
    const row = element("div", { class: "param", "data-param": p.name, "data-type": p.type }, [
      element("label", { for: first.id, text: p.name }),
      element("div", { class: "inputs" }, [...control.inputs, badge, reset]),
      info,
    ]);
    this.controls.set(p.index, { param: p, control, badge, row });
    control.show(p.default_value);

    let settle = null;
    const report = (source, phase) => {
      clearTimeout(settle);
      control.mirror(source);
      this.onChange(p.name, control.text(source), phase);
      if (phase === "preview") settle = setTimeout(() => this.onChange(p.name, control.text(source), "full"), SETTLE_MS);
    };
    for (const input of control.inputs) {
      if (!(input instanceof HTMLInputElement || input instanceof HTMLSelectElement)) continue;
      input.setAttribute("aria-describedby", info.id); // its type, range and default
      const dragging = input.type === "range" || input.type === "color";
      if (dragging) input.addEventListener("input", () => report(input, "preview"));
      input.addEventListener("change", () => report(input, "full"));
    }
    reset.addEventListener("click", () => {
      control.show(p.default_value);
      this.onChange(p.name, p.default_text, "full");
    });
    return row;
  }

  // The values of a frame's settings: [{index, value, keys}]. A control the
  // user is typing in keeps what it holds, unless the values must win (a
  // refused value, a loaded file).
  show(values, { keepFocused = true } = {}) {
    for (const { index, value, keys } of values) {
      const entry = this.controls.get(index);
      if (!entry) continue;
      if (keepFocused && entry.row.contains(document.activeElement)) continue;
      entry.control.show(value);
      entry.badge.hidden = keys === 0;
      entry.badge.textContent = `${keys} keyframes: a change replaces them`;
    }
  }
}

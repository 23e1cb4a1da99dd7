// The picture: a canvas of the layer's size in pixels. A full frame is put
// on it pixel for pixel; a preview, rendered at a fraction of the size, is
// drawn scaled up. Dragging on the picture moves "Position", reported in
// percent of the layer, as the parameter file keeps it.
export class CanvasView {
  // onPosition(xPercent, yPercent, phase) with phase "preview" or "full".
  constructor(canvas, onPosition) {
    this.canvas = canvas;
    this.context = canvas.getContext("2d");
    this.scratch = document.createElement("canvas");
    this.lastFull = null; // ImageData of the last full frame, for export
    let dragging = false;
    const report = (event, phase) => {
      const box = canvas.getBoundingClientRect();
      const percent = (offset, size) => Math.round(Math.min(1, Math.max(0, offset / size)) * 10000) / 100;
      onPosition(percent(event.clientX - box.left, box.width), percent(event.clientY - box.top, box.height), phase);
    };
    canvas.addEventListener("pointerdown", (event) => {
      dragging = true;
      canvas.setPointerCapture(event.pointerId);
      report(event, "preview");
    });
    canvas.addEventListener("pointermove", (event) => dragging && report(event, "preview"));
    canvas.addEventListener("pointerup", (event) => {
      if (!dragging) return;
      dragging = false;
      report(event, "full");
    });
  }

  resize(width, height) {
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
      this.lastFull = null;
    }
  }

  drawFull(image) {
    this.resize(image.width, image.height);
    this.context.putImageData(image, 0, 0);
    this.lastFull = image;
  }

  drawPreview(image) {
    this.scratch.width = image.width;
    this.scratch.height = image.height;
    this.scratch.getContext("2d").putImageData(image, 0, 0);
    // The preview replaces the picture, transparent parts included.
    this.context.clearRect(0, 0, this.canvas.width, this.canvas.height);
    this.context.imageSmoothingEnabled = true;
    this.context.drawImage(this.scratch, 0, 0, this.canvas.width, this.canvas.height);
  }
}

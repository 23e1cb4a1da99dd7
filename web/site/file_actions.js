// What leaves or enters the page as a file: the picture as PNG, the
// settings as a parameter file (the `params --values` text, which
// `nerilune render --params FILE` and the command's other parameter
// options read), and a parameter file chosen by the user.

export function download(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// The last full frame, pixel for pixel.
export function exportPng(image, name) {
  const canvas = document.createElement("canvas");
  canvas.width = image.width;
  canvas.height = image.height;
  canvas.getContext("2d").putImageData(image, 0, 0);
  return new Promise((resolve) => canvas.toBlob((blob) => resolve(download(blob, name)), "image/png"));
}

export function downloadText(text, name) {
  download(new Blob([text], { type: "text/plain" }), name);
}

// To the clipboard where the page may write it; otherwise the text stays
// selected in its box for the user to copy.
export async function copyText(box) {
  box.select();
  try {
    await navigator.clipboard.writeText(box.value);
    return true;
  } catch {
    return document.execCommand?.("copy") ?? false;
  }
}

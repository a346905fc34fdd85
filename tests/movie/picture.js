// Looking at a picture of the movie's stage: pixels, colours, and where text ink is.
'use strict';

class Picture {
  constructor(png) {
    this.w = png.width;
    this.h = png.height;
    this.data = png.data;
  }

  px(x, y) {
    const i = (Math.round(y) * this.w + Math.round(x)) * 4;
    return [this.data[i], this.data[i + 1], this.data[i + 2], this.data[i + 3]];
  }

  // Whether the pixel is within `tol` of an 0xRRGGBB colour on every channel, and opaque.
  is(x, y, rgb, tol = 28) {
    const p = this.px(x, y);
    return p[3] > 200 && Math.abs(p[0] - (rgb >> 16)) <= tol && Math.abs(p[1] - ((rgb >> 8) & 255)) <= tol &&
      Math.abs(p[2] - (rgb & 255)) <= tol;
  }

  // Pixels of a rectangle that match a test.
  count([x0, y0, w, h], test) {
    let n = 0;
    for (let y = Math.max(0, y0); y < Math.min(this.h, y0 + h); y++) {
      for (let x = Math.max(0, x0); x < Math.min(this.w, x0 + w); x++) if (test(this.px(x, y), x, y)) n++;
    }
    return n;
  }

  // Text ink: light grey or white pixels (the movie draws its texts so on a dark panel; its
  // blues, greens and oranges have a dark channel and do not count).
  ink(rect, level = 140) {
    return this.count(rect, (p) => p[3] > 200 && Math.min(p[0], p[1], p[2]) >= level);
  }

  colour(rect, rgb, tol = 28) {
    return this.count(rect, (p, x, y) => this.is(x, y, rgb, tol));
  }

  // The brightest channel value in a rectangle.
  brightest(rect) {
    let best = 0;
    this.count(rect, (p) => { if (p[3] > 200) best = Math.max(best, p[0], p[1], p[2]); return false; });
    return best;
  }

  // Runs of columns with ink in a band, split where more than `gap` columns have none: the
  // words or hints of a line, left to right, as [x0, x1].
  runs([x0, y0, w, h], gap, level = 80) {
    const out = [];
    let start = -1;
    let last = -1;
    for (let x = x0; x < x0 + w; x++) {
      let hit = false;
      for (let y = y0; y < y0 + h && !hit; y++) {
        const p = this.px(x, y);
        hit = p[3] > 200 && Math.min(p[0], p[1], p[2]) >= level;
      }
      if (!hit) continue;
      if (start < 0 || x - last > gap) {
        if (start >= 0) out.push([start, last]);
        start = x;
      }
      last = x;
    }
    if (start >= 0) out.push([start, last]);
    return out;
  }

  opaque(rect) {
    return this.count(rect, (p) => p[3] > 0);
  }
}

module.exports = { Picture };

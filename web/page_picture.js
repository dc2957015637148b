// The picture, drawn like a score: the order positions along the top, voice
// 0 and voice 1 each in a lane of its own with a pitch scale of note names,
// the hits in a lane below them, the marks of every counted place in a band
// for each kind, and a time axis at the foot. The playhead crosses them all.

// The layout in CSS pixels, top to bottom; the lanes share what is left.
const pictureLayout = { gutter: 52, positions: 16, hits: 12, markBand: 4, axis: 16, gap: 3 };
const laneColours = ['#63e6be', '#91a7ff'];
const hitColour = '#f8f9fa';

const makePicture = (canvas) => {
  let score = null;
  let still = null;

  const scale = () => window.devicePixelRatio || 1;
  // Where each part lies, in CSS pixels, for the canvas's size.
  const geometry = () => {
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    const { gutter, positions, hits, markBand, axis, gap } = pictureLayout;
    const marks = markBand * markKinds.length;
    const lane = Math.max(8, (height - positions - hits - marks - axis - 4 * gap) / 2);
    const voiceTop = [positions + gap, positions + 2 * gap + lane];
    const hitsTop = voiceTop[1] + lane + gap;
    const marksTop = hitsTop + hits + gap;
    return { width, height, left: gutter, right: width - 4, lane, voiceTop, hitsTop, marksTop,
             axisTop: marksTop + marks + gap };
  };
  const xOf = (seconds, g) => g.left + (score.length > 0 ? seconds / score.length : 0) * (g.right - g.left);
  // The time under CSS pixel `x`, within the song.
  const secondsAt = (x) => {
    const g = geometry();
    return Math.max(0, Math.min(1, (x - g.left) / (g.right - g.left))) * score.length;
  };

  // A voice's pitch scale: its range widened to at least an octave, in
  // semitones up from the lowest (a shorter period is a higher note).
  const pitchScale = (voice, g) => {
    const range = score.ranges[voice];
    const pitch = (code) => -12 * Math.log2(code);
    let low = range ? pitch(range.high) : pitch(96);
    let high = range ? pitch(range.low) : pitch(48);
    if (high - low < 12) {
      const middle = (high + low) / 2;
      low = middle - 6;
      high = middle + 6;
    }
    low -= 1;
    high += 1;
    const top = g.voiceTop[voice];
    return (code) => top + g.lane - ((pitch(code) - low) / (high - low)) * g.lane;
  };

  const drawScale = (context, voice, y, g) => {
    context.fillStyle = '#c9d1d9';
    context.font = '10px system-ui, sans-serif';
    context.textBaseline = 'top';
    context.fillText(`voice ${voice}`, 2, g.voiceTop[voice]);
    // Note names at a step that leaves each label room.
    const notes = [];
    score.noteCodes.forEach((code, index) => {
      if (code === 0) return;
      const at = y(code);
      if (at >= g.voiceTop[voice] + 17 && at <= g.voiceTop[voice] + g.lane - 5) notes.push({ note: index + 1, at });
    });
    const step = [1, 2, 3, 4, 6, 12, 24, 48].find((semitones) =>
      notes.filter(({ note }) => (note - 1) % semitones === 0).length * 12 <= g.lane - 20) ?? 48;
    context.textBaseline = 'middle';
    for (const { note, at } of notes) {
      if ((note - 1) % step !== 0) continue;
      context.fillStyle = '#26313b';
      context.fillRect(g.left, at, g.right - g.left, 1);
      context.fillStyle = '#8b98a5';
      context.fillText(noteName(note), 14, at);
    }
  };

  const drawVoice = (context, voice, g, thickness, ratio) => {
    const y = pitchScale(voice, g);
    context.fillStyle = '#1c242c';
    context.fillRect(g.left, g.voiceTop[voice], g.right - g.left, g.lane);
    drawScale(context, voice, y, g);
    context.fillStyle = laneColours[voice];
    const rows = score.rows;
    // Runs of one code as one line.
    for (let r = 0; r < score.rowCount;) {
      const code = rows[3 * r + 1 + voice];
      let end = r + 1;
      while (end < score.rowCount && rows[3 * end + 1 + voice] === code) ++end;
      if (code !== 0 && !(voice === 0 && code === hitCode)) {
        const from = xOf(rows[3 * r], g);
        const to = end < score.rowCount ? xOf(rows[3 * end], g) : g.right;
        // On whole device pixels, so that the line keeps its colour and its thickness.
        const top = Math.round((y(code) - thickness / 2) * ratio) / ratio;
        context.fillRect(from, top, Math.max(thickness, to - from), thickness);
      }
      r = end;
    }
  };

  const drawHits = (context, g, thickness) => {
    context.fillStyle = '#1c242c';
    context.fillRect(g.left, g.hitsTop, g.right - g.left, pictureLayout.hits);
    context.fillStyle = '#c9d1d9';
    context.textBaseline = 'top';
    context.fillText('hits', 2, g.hitsTop);
    context.fillStyle = hitColour;
    const rows = score.rows;
    for (let r = 0; r < score.rowCount; ++r) {
      if (rows[3 * r + 1] !== hitCode) continue;
      const from = xOf(rows[3 * r], g);
      const to = r + 1 < score.rowCount ? xOf(rows[3 * (r + 1)], g) : g.right;
      context.fillRect(from, g.hitsTop + 1, Math.max(thickness, to - from - 0.5), pictureLayout.hits - 2);
    }
  };

  // The marks binned to the CSS pixel, so that a song of millions of them
  // draws as fast as a short one; the first mark at each pixel kept for the tip.
  const drawMarks = (context, g) => {
    const width = Math.ceil(g.width);
    const firstAt = new Int32Array(width).fill(-1);
    const kindsAt = new Uint8Array(width);
    for (let index = 0; index < score.markCount; ++index) {
      const px = Math.min(width - 1, Math.floor(xOf(score.times[index], g)));
      if (firstAt[px] < 0) firstAt[px] = index;
      kindsAt[px] |= 1 << score.kindOfMark[index];
    }
    context.fillStyle = '#c9d1d9';
    context.textBaseline = 'middle';
    context.fillText('marks', 2, g.marksTop + (pictureLayout.markBand * markKinds.length) / 2);
    markKinds.forEach((kind, k) => {
      context.fillStyle = kind.colour;
      const top = g.marksTop + k * pictureLayout.markBand;
      for (let px = 0; px < width; ++px) {
        if (kindsAt[px] & (1 << k)) context.fillRect(px, top, 2, pictureLayout.markBand - 1);
      }
    });
    return firstAt;
  };

  // The order positions along the top, a line at each start; labels where there is room.
  const drawPositions = (context, g) => {
    context.textBaseline = 'top';
    context.fillStyle = '#8b98a5';
    context.fillText('pos', 2, 2);
    let lastLabel = -Infinity;
    score.positions.forEach((at, index) => {
      const x = xOf(score.positionTime(index), g);
      context.fillStyle = '#33404c';
      context.fillRect(x, pictureLayout.positions - 4, 1, g.axisTop - pictureLayout.positions + 4);
      if (x - lastLabel < 20 || x > g.right - 10) return;
      lastLabel = x;
      context.fillStyle = '#c9d1d9';
      context.fillText(hex(at.position, 2), x + 2, 2);
    });
  };

  // The time axis: a tick at a round step that leaves each label room.
  const drawAxis = (context, g) => {
    const perPixel = score.length / Math.max(1, g.right - g.left);
    const step = [0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600].find((s) => s / perPixel >= 56) ?? 600;
    context.textBaseline = 'top';
    for (let t = 0; t <= score.length + 1e-9; t += step) {
      const x = xOf(t, g);
      context.fillStyle = '#8b98a5';
      context.fillRect(x, g.axisTop, 1, 4);
      const label = clock(t).replace(/\.0$/, '');
      if (x + context.measureText(label).width > g.width) break;
      context.fillText(label, x + 2, g.axisTop + 3);
    }
  };

  // The still parts, drawn once for each size into a canvas of their own;
  // playback then only moves the playhead.
  const drawStill = (width, height) => {
    const ratio = scale();
    const layer = document.createElement('canvas');
    layer.width = width;
    layer.height = height;
    const context = layer.getContext('2d');
    context.scale(ratio, ratio);
    const g = geometry();
    context.fillStyle = '#101418';
    context.fillRect(0, 0, g.width, g.height);
    context.font = '10px system-ui, sans-serif';
    // At least two device pixels, and two CSS pixels on a dense screen.
    const thickness = Math.max(2 / ratio, 2);
    drawPositions(context, g);
    drawVoice(context, 0, g, thickness, ratio);
    drawVoice(context, 1, g, thickness, ratio);
    drawHits(context, g, thickness);
    const firstAt = drawMarks(context, g);
    drawAxis(context, g);
    still = { canvas: layer, width, height, firstAt };
  };

  // Draws the picture with the playhead at `seconds`, the mark `focused` (an
  // index, or null) ringed and the `stretch` ({ from, to } seconds, or null) that loops shaded.
  const draw = (seconds, focused, stretch) => {
    if (!score) return;
    const ratio = scale();
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (!still || still.width !== width || still.height !== height) drawStill(width, height);
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    const context = canvas.getContext('2d');
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.drawImage(still.canvas, 0, 0);
    context.scale(ratio, ratio);
    const g = geometry();
    // Where the time axis runs, in CSS pixels, for anyone pointing at a time.
    canvas.dataset.timeFrom = String(g.left);
    canvas.dataset.timeTo = String(g.right);
    if (stretch) {
      const from = xOf(stretch.from, g);
      const to = xOf(stretch.to, g);
      context.fillStyle = 'rgba(255, 212, 59, 0.18)';
      context.fillRect(from, g.voiceTop[0], to - from, g.axisTop - g.voiceTop[0]);
      context.fillStyle = '#ffd43b';
      context.fillRect(from, g.voiceTop[0], 1.5, g.axisTop - g.voiceTop[0]);
      context.fillRect(to - 1.5, g.voiceTop[0], 1.5, g.axisTop - g.voiceTop[0]);
    }
    if (focused !== null && focused < score.markCount) {
      context.strokeStyle = markKinds[score.kindOfMark[focused]].colour;
      context.lineWidth = 2;
      const x = xOf(score.times[focused], g);
      context.strokeRect(x - 3, g.marksTop - 2, 7, pictureLayout.markBand * markKinds.length + 4);
    }
    context.fillStyle = '#ffffff';
    context.fillRect(Math.min(g.right - 2 / ratio, xOf(seconds, g)), g.voiceTop[0], Math.max(2 / ratio, 1.5),
                     g.axisTop - g.voiceTop[0]);
  };

  // The index of the mark within a few pixels of CSS pixel `x`, or -1.
  const markNear = (x) => {
    if (!still) return -1;
    const { firstAt } = still;
    const px = Math.round(x);
    for (let distance = 0; distance <= 4; ++distance) {
      for (const at of [px - distance, px + distance]) {
        if (at >= 0 && at < firstAt.length && firstAt[at] >= 0) return firstAt[at];
      }
    }
    return -1;
  };

  // Whether CSS pixel row `y` lies on the marks' bands, or a few pixels off them.
  const overMarks = (y) => {
    const g = geometry();
    return y >= g.marksTop - 4 && y <= g.marksTop + pictureLayout.markBand * markKinds.length + 4;
  };

  const show = (shown) => {
    score = shown;
    still = null;
  };
  const clear = () => {
    score = null;
    still = null;
  };

  return { show, clear, draw, secondsAt, markNear, overMarks };
};

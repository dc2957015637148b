// The picture: time across, voice 0 above voice 1, a code's pitch up the
// lane (silence blank, hits as a bar), the report's places as marks below.
// Hover a mark or step through them with the arrow keys to hear what and
// where it is; a click plays from there.

// The report's counted kinds, in its order: the line each starts, a colour, a name.
const findingKinds = [
  { line: 'Silent notes', colour: '#ff6b6b', name: 'silent note' },
  { line: 'Unplayed notes', colour: '#ffa94d', name: 'unplayed note' },
  { line: 'Out of tune', colour: '#ffe066', name: 'out-of-tune note' },
  { line: 'Ignored speed', colour: '#74c0fc', name: 'ignored speed command' },
  { line: 'Ignored effects', colour: '#da77f2', name: 'ignored effect' },
];
const hitCode = 44;

const hex = (value, digits) => value.toString(16).padStart(digits, '0');
const placeText = (mark) => `(pos:${hex(mark.position, 2)} ptn:#${hex(mark.pattern, 2)} row:${hex(mark.row, 2)} ` +
                            `chn:${mark.channel})`;

// The marks of the worker's places, four words each.
const marksOf = (places) => {
  const marks = [];
  for (let i = 0; i + 3 < places.length; i += 4) {
    marks.push({ kind: places[i], songRow: places[i + 1], position: places[i + 2] >>> 16,
                 row: places[i + 2] & 0xffff, pattern: places[i + 3] >>> 8, channel: places[i + 3] & 0xff });
  }
  return marks;
};

const makePicture = ({ canvas, tip, legend, markSaid }, preview) => {
  // The picture's data: each row's start and codes, the marks, the song's length.
  let picture = null;

  const layout = () => {
    const width = Math.max(1, Math.round(canvas.clientWidth * (window.devicePixelRatio || 1)));
    const height = Math.max(1, Math.round(canvas.clientHeight * (window.devicePixelRatio || 1)));
    return { width, height, lane: height * 0.36, marksTop: height * 0.76, marksHeight: height * 0.2 };
  };

  const timeOfRow = (row) => {
    if (row < picture.rowCount) return picture.rows[3 * row];
    return picture.length;  // rows dropped after the last whole step
  };

  // The lanes and the marks, drawn once for each size into a canvas of their
  // own; the marks binned to the pixel, so that a song of millions of them
  // draws as fast as a short one. Playback then only moves the playhead.
  const drawStill = (width, height) => {
    const { lane, marksTop, marksHeight } = layout();
    const still = document.createElement('canvas');
    still.width = width;
    still.height = height;
    const context = still.getContext('2d');
    context.fillStyle = '#101418';
    context.fillRect(0, 0, width, height);
    const x = (seconds) => (picture.length > 0 ? seconds / picture.length : 0) * width;
    const rows = picture.rows;
    for (let voice = 0; voice < 2; ++voice) {
      const top = voice * (lane + height * 0.02);
      context.fillStyle = '#1c242c';
      context.fillRect(0, top, width, lane);
      for (let r = 0; r < picture.rowCount; ++r) {
        const code = rows[3 * r + 1 + voice];
        if (code === 0) continue;
        const from = x(rows[3 * r]);
        const to = r + 1 < picture.rowCount ? x(rows[3 * (r + 1)]) : width;
        if (voice === 0 && code === hitCode) {
          context.fillStyle = '#f8f9fa';
          context.fillRect(from, top, Math.max(1, to - from), lane);
          continue;
        }
        // Short periods are high notes: log scale, 2 ticks at the top, 255 at the foot.
        context.fillStyle = voice === 0 ? '#63e6be' : '#91a7ff';
        const y = top + lane * (Math.log(code / 2) / Math.log(255 / 2));
        context.fillRect(from, Math.min(top + lane - 2, y), Math.max(1, to - from), 2);
      }
    }
    // The first mark at each pixel, and which kinds fall there.
    const firstAt = new Int32Array(width).fill(-1);
    const kindsAt = new Uint8Array(width);
    for (let index = 0; index < picture.marks.length; ++index) {
      const px = Math.min(width - 1, Math.floor(x(picture.times[index])));
      if (firstAt[px] < 0) firstAt[px] = index;
      kindsAt[px] |= 1 << picture.marks[index].kind;
    }
    const band = marksHeight / findingKinds.length;
    findingKinds.forEach((kind, k) => {
      context.fillStyle = kind.colour;
      for (let px = 0; px < width; ++px) {
        if (kindsAt[px] & (1 << k)) context.fillRect(px, marksTop + k * band, 2, band - 1);
      }
    });
    picture.still = { canvas: still, width, height, firstAt };
  };

  const draw = () => {
    if (!picture) return;
    const { width, height } = layout();
    if (!picture.still || picture.still.width !== width || picture.still.height !== height) drawStill(width, height);
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    context.drawImage(picture.still.canvas, 0, 0);
    const played = preview.currentTime || 0;
    context.fillStyle = '#ffffff';
    context.fillRect(Math.min(width - 2, (picture.length > 0 ? played / picture.length : 0) * width), 0, 2, height);
  };

  const describe = (mark) => `${findingKinds[mark.kind].name} at ${placeText(mark)}`;

  // The mark nearest `px` (canvas pixels), within a few pixels, or null.
  const markNear = (px) => {
    const { firstAt } = picture.still;
    for (let distance = 0; distance <= 4; ++distance) {
      for (const at of [px - distance, px + distance]) {
        if (at >= 0 && at < firstAt.length && firstAt[at] >= 0) return picture.marks[firstAt[at]];
      }
    }
    return null;
  };

  const showTip = (mark, cssX) => {
    if (!mark) {
      tip.hidden = true;
      return;
    }
    tip.textContent = describe(mark);
    tip.hidden = false;
    tip.style.left = `${Math.max(0, Math.min(cssX, canvas.clientWidth - tip.offsetWidth))}px`;
  };

  const seek = (seconds) => {
    if (preview.hidden) return;
    preview.currentTime = Math.min(seconds, preview.duration || seconds);
    draw();
  };

  const focusMark = (index) => {
    if (!picture || picture.marks.length === 0) return;
    picture.focused = Math.max(0, Math.min(index, picture.marks.length - 1));
    const mark = picture.marks[picture.focused];
    const seconds = picture.times[picture.focused];
    markSaid.textContent = describe(mark);
    showTip(mark, (picture.length > 0 ? seconds / picture.length : 0) * canvas.clientWidth);
    seek(seconds);
  };

  canvas.addEventListener('mousemove', (event) => {
    if (!picture) return;
    const scale = canvas.width / canvas.clientWidth;
    showTip(markNear(Math.round(event.offsetX * scale)), event.offsetX);
  });
  canvas.addEventListener('mouseleave', () => { tip.hidden = true; });
  canvas.addEventListener('click', (event) => {
    if (!picture) return;
    seek((event.offsetX / canvas.clientWidth) * picture.length);
  });
  canvas.addEventListener('keydown', (event) => {
    if (!picture || picture.marks.length === 0) return;
    const at = picture.focused ?? -1;
    if (event.key === 'ArrowRight') focusMark(at + 1);
    else if (event.key === 'ArrowLeft') focusMark(at - 1);
    else return;
    event.preventDefault();
  });
  canvas.addEventListener('blur', () => { tip.hidden = true; });
  preview.addEventListener('timeupdate', draw);
  preview.addEventListener('seeked', draw);
  window.addEventListener('resize', draw);
  const followPlayback = () => {
    if (!preview.paused) draw();
    requestAnimationFrame(followPlayback);
  };
  requestAnimationFrame(followPlayback);

  const showLegend = () => {
    legend.textContent = '';
    const counts = findingKinds.map(() => 0);
    picture.marks.forEach((mark) => { counts[mark.kind] += 1; });
    findingKinds.forEach((kind, index) => {
      if (counts[index] === 0) return;
      const item = document.createElement('li');
      const swatch = document.createElement('span');
      swatch.style.background = kind.colour;
      item.append(swatch, `${kind.line} (${counts[index]})`);
      legend.append(item);
    });
  };

  // Takes the rendered song: its rows (start, code 0, code 1), its places and its length in seconds.
  const show = (rows, places, length) => {
    const rowCount = rows.length / 3;
    picture = { rows, rowCount, marks: marksOf(places), length, focused: null, still: null };
    picture.times = Float64Array.from(picture.marks, (mark) => timeOfRow(mark.songRow));
    showLegend();
  };

  const clear = () => { picture = null; };

  // The first mark of finding kind `kind`, or -1.
  const firstMarkOf = (kind) => (picture ? picture.marks.findIndex((mark) => mark.kind === kind) : -1);

  return { show, clear, draw, focusMark, firstMarkOf };
};

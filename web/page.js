// The page: takes a module from the file input or a drop, hands it to the
// worker and shows what comes back: the converter's lines, the report, the
// preview on the chosen machine with a picture of the song, and the
// downloads. Where the browser can keep a file, it can follow it and convert
// it again whenever the tracker saves it.
'use strict';

(() => {
  const element = (id) => document.getElementById(id);
  const input = element('module');
  const dropZone = element('drop-zone');
  const machineSelect = element('machine');
  const followBox = element('follow-box');
  const follow = element('follow');
  const followHint = element('follow-hint');
  const results = element('results');
  const messages = element('messages');
  const report = element('report');
  const status = element('status');
  const errorLine = element('error');
  const progress = element('progress');
  const preview = element('preview');
  const noPreview = element('no-preview');
  const pictureBox = element('picture-box');
  const canvas = element('picture');
  const tip = element('mark-tip');
  const legend = element('legend');
  const markSaid = element('mark-said');
  const downloads = ['asm', 'wav', 'tap', 'sna'].map((kind) => ({ kind, link: element(`download-${kind}`) }));

  // The report's counted kinds, in its order: a colour, a name, and the
  // line each starts (its label, from the converter).
  const kinds = [
    { colour: '#ff6b6b', name: 'silent note' },
    { colour: '#ffa94d', name: 'unplayed note' },
    { colour: '#ffe066', name: 'out-of-tune note' },
    { colour: '#74c0fc', name: 'ignored speed command' },
    { colour: '#da77f2', name: 'ignored effect' },
    { colour: '#f783ac', name: 'out-of-range note' },
  ];
  let hitCode = null;  // the converter's
  const canWatchFiles = typeof window.showOpenFilePicker === 'function';
  followBox.hidden = !canWatchFiles;
  followHint.hidden = canWatchFiles;

  const workerSource = new Blob([element('worker-source').textContent], { type: 'text/javascript' });
  const workerUrl = URL.createObjectURL(workerSource);
  let worker = null;
  let urls = [];
  // The module on show: its bytes, name, when it was read, and a handle to read it again.
  let current = null;
  let generation = 0;
  // The picture's data: each row's start and codes, the marks, the song's length.
  let picture = null;

  const hex = (value, digits) => value.toString(16).padStart(digits, '0');
  const placeText = (mark) => `(pos:${hex(mark.position, 2)} ptn:#${hex(mark.pattern, 2)} row:${hex(mark.row, 2)} ` +
                              `chn:${mark.channel})`;
  const clockTime = (date) => date.toLocaleTimeString('en-GB', { hour12: false });

  const clear = () => {
    urls.forEach((url) => URL.revokeObjectURL(url));
    urls = [];
    messages.textContent = '';
    report.textContent = '';
    errorLine.hidden = true;
    errorLine.textContent = '';
    preview.hidden = true;
    preview.removeAttribute('src');
    noPreview.hidden = false;
    pictureBox.hidden = true;
    picture = null;
    downloads.forEach(({ link }) => {
      link.hidden = true;
      link.removeAttribute('href');
    });
    progress.hidden = true;
    progress.dataset.updates = '0';
  };

  const offer = (link, bytes, name, type) => {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    urls.push(url);
    link.href = url;
    link.download = name;
    link.textContent = `Download ${name}`;
    link.hidden = false;
    return url;
  };

  // The picture: time across, voice 0 above voice 1, a code's pitch up the
  // lane (silence blank, hits as a bar), the report's places as marks below.
  const marksOf = (places) => {
    const marks = [];
    for (let i = 0; i + 3 < places.length; i += 4) {
      marks.push({ kind: places[i], songRow: places[i + 1], position: places[i + 2] >>> 16,
                   row: places[i + 2] & 0xffff, pattern: places[i + 3] >>> 8, channel: places[i + 3] & 0xff });
    }
    return marks;
  };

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
    const band = marksHeight / kinds.length;
    kinds.forEach((kind, k) => {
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

  const describe = (mark) => `${kinds[mark.kind].name} at ${placeText(mark)}`;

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

  const focusMark = (index) => {
    if (!picture || picture.marks.length === 0) return;
    picture.focused = Math.max(0, Math.min(index, picture.marks.length - 1));
    const mark = picture.marks[picture.focused];
    const seconds = picture.times[picture.focused];
    markSaid.textContent = describe(mark);
    showTip(mark, (picture.length > 0 ? seconds / picture.length : 0) * canvas.clientWidth);
    seek(seconds);
  };

  const seek = (seconds) => {
    if (preview.hidden) return;
    preview.currentTime = Math.min(seconds, preview.duration || seconds);
    draw();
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

  // The report, its counted kinds' lines linked to their first mark.
  const showReport = (text) => {
    report.textContent = '';
    for (const line of text.split('\n')) {
      if (line === '') continue;
      const kind = kinds.findIndex((k) => line.startsWith(`${k.line}:`));
      const first = kind >= 0 && picture ? picture.marks.findIndex((mark) => mark.kind === kind) : -1;
      if (first >= 0) {
        const link = document.createElement('a');
        link.href = '#picture';
        link.textContent = line;
        link.dataset.kind = String(kind);
        link.addEventListener('click', (event) => {
          event.preventDefault();
          canvas.focus();
          focusMark(first);
        });
        report.append(link, '\n');
      } else {
        report.append(line, '\n');
      }
    }
  };

  const showLegend = () => {
    legend.textContent = '';
    const counts = kinds.map(() => 0);
    picture.marks.forEach((mark) => { counts[mark.kind] += 1; });
    kinds.forEach((kind, index) => {
      if (counts[index] === 0) return;
      const item = document.createElement('li');
      const swatch = document.createElement('span');
      swatch.style.background = kind.colour;
      item.append(swatch, `${kind.line} (${counts[index]})`);
      legend.append(item);
    });
  };

  const onWorkerMessage = (run, keepAt) => (event) => {
    if (run !== generation) return;  // an answer for a file since replaced
    const data = event.data;
    const named = `${current.name}, read at ${clockTime(current.readAt)}`;
    if (data.type === 'converted') {
      messages.textContent = data.messages;
      // How long the conversion itself took in the worker, for anyone timing the page.
      status.dataset.convertMs = data.convertMs.toFixed(1);
      if (!data.ok) {
        status.textContent = `The module was rejected: ${named}.`;
        errorLine.textContent = data.messages.trim().split('\n').pop();
        errorLine.hidden = false;
        results.setAttribute('aria-busy', 'false');
        return;
      }
      current.names = data.names;
      current.source = data.source;
      hitCode = data.facts.hitCode;
      data.facts.findingLabels.forEach((label, k) => { kinds[k].line = label; });
      status.textContent = `Converted ${named}. Rendering the preview…`;
      progress.hidden = false;
      progress.value = 0;
    } else if (data.type === 'progress') {
      progress.value = data.total > 0 ? data.done / data.total : 1;
      progress.dataset.updates = String(Number(progress.dataset.updates ?? 0) + 1);
    } else if (data.type === 'rendered') {
      progress.hidden = true;
      results.setAttribute('aria-busy', 'false');
      status.dataset.renderMs = data.renderMs.toFixed(1);
      offer(downloads[0].link, current.source, current.names.asm, 'text/plain');
      if (!data.ok) {
        showReport(data.report);
        status.textContent = `Converted ${named}; there is no preview to play.`;
        return;
      }
      const rows = data.rows;
      const rowCount = rows.length / 3;
      picture = { rows, rowCount, marks: marksOf(data.places), length: data.seconds, focused: null, still: null };
      picture.times = Float64Array.from(picture.marks, (mark) => timeOfRow(mark.songRow));
      showReport(data.report);
      showLegend();
      preview.src = offer(downloads[1].link, data.wav, current.names.wav, 'audio/wav');
      preview.setAttribute('aria-label', `The preview of ${current.name}`);
      if (data.tap) offer(downloads[2].link, data.tap, current.names.tap, 'application/octet-stream');
      if (data.sna) offer(downloads[3].link, data.sna, current.names.sna, 'application/octet-stream');
      preview.hidden = false;
      noPreview.hidden = true;
      pictureBox.hidden = false;
      if (keepAt) {
        // A file followed and saved again: on from where it was, if the song is still that long.
        preview.addEventListener('loadedmetadata', () => {
          if (keepAt.time <= preview.duration) preview.currentTime = keepAt.time;
          if (keepAt.playing) preview.play().catch(() => {});
        }, { once: true });
      }
      draw();
      status.textContent = `Converted and rendered ${named}.`;
    }
  };

  // Converts the module in `bytes`: the worker of any earlier one is stopped.
  const start = (keepAt) => {
    generation += 1;
    clear();
    results.setAttribute('aria-busy', 'true');
    if (worker) worker.terminate();
    worker = new Worker(workerUrl);
    worker.onmessage = onWorkerMessage(generation, keepAt);
    worker.onerror = (error) => {
      status.textContent = `The converter stopped: ${error.message}`;
      results.setAttribute('aria-busy', 'false');
    };
    status.textContent = `Converting ${current.name}…`;
    const bytes = current.bytes.slice();
    worker.postMessage({ name: current.name, bytes, machine: machineSelect.value }, [bytes.buffer]);
  };

  const convert = async (file, { handle = null, keepPosition = false } = {}) => {
    if (!file) return;
    const keepAt = keepPosition && !preview.hidden ? { time: preview.currentTime, playing: !preview.paused } : null;
    const bytes = new Uint8Array(await file.arrayBuffer());
    current = { name: file.name, bytes, readAt: new Date(), handle, lastModified: file.lastModified,
                size: file.size };
    start(keepAt);
  };

  // Reads a followed file again; converts it when it has changed since.
  const checkFollowed = async () => {
    if (!follow.checked || !current || !current.handle) return;
    let file;
    try {
      file = await current.handle.getFile();
    } catch (error) {
      status.textContent = `${current.name} can no longer be read: ${error.message}`;
      return;
    }
    if (file.lastModified !== current.lastModified || file.size !== current.size) {
      await convert(file, { handle: current.handle, keepPosition: true });
    }
  };
  setInterval(checkFollowed, 1000);

  // Where the browser's own picker fails (a page it will not trust with it),
  // the plain file input takes over.
  let pickerWorks = canWatchFiles;
  input.addEventListener('click', async (event) => {
    if (!pickerWorks) return;
    // The browser's own picker gives a handle the page can read again.
    event.preventDefault();
    try {
      const [handle] = await window.showOpenFilePicker({ types: [{ description: 'XM modules',
        accept: { 'application/octet-stream': ['.xm'] } }] });
      await convert(await handle.getFile(), { handle });
    } catch (error) {
      if (error.name === 'AbortError') return;
      pickerWorks = false;
      followBox.hidden = true;
      followHint.hidden = false;
      status.textContent = 'This page cannot keep the file: choose it again.';
    }
  });
  input.addEventListener('change', async () => {
    const file = input.files[0];
    // Cleared, so that choosing the same file again is a change again.
    input.value = '';
    await convert(file);
  });
  machineSelect.addEventListener('change', () => {
    if (current) start(null);
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    dropZone.classList.add('over');
  });
  document.addEventListener('dragleave', () => dropZone.classList.remove('over'));
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    dropZone.classList.remove('over');
    const item = event.dataTransfer.items?.[0];
    const file = event.dataTransfer.files[0];
    let handle = null;
    if (item && typeof item.getAsFileSystemHandle === 'function') {
      try {
        handle = await item.getAsFileSystemHandle();
      } catch (error) {
        handle = null;
      }
    }
    if (file) await convert(file, { handle: handle && handle.kind === 'file' ? handle : null });
  });

  // For the page's tests: follow a file through anything with getFile(), as a
  // picked or dropped file's handle is.
  window.xm2tarvFollow = async (handle) => {
    follow.checked = true;
    await convert(await handle.getFile(), { handle });
  };
})();

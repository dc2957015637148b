// The page: takes a module from the input (page_input.js), hands it to the
// worker (page_worker.js) and shows what comes back: the converter's lines,
// the report, the preview on the chosen machine with a picture of the song
// (page_picture.js), and the downloads (page_downloads.js).
const element = (id) => document.getElementById(id);
const results = element('results');
const messages = element('messages');
const report = element('report');
const status = element('status');
const errorLine = element('error');
const progress = element('progress');
const preview = element('preview');
const noPreview = element('no-preview');
const pictureBox = element('picture-box');
const machineSelect = element('machine');
const canvas = element('picture');

const downloads = makeDownloads(Object.fromEntries(['asm', 'wav', 'tap', 'sna']
  .map((kind) => [kind, element(`download-${kind}`)])));
const picture = makePicture({ canvas, tip: element('mark-tip'), legend: element('legend'),
                              markSaid: element('mark-said') }, preview);
const converter = makeConverter(element('worker-source').textContent);
// The module on show: its bytes, name, when it was read, and a handle to read it again.
let current = null;

const clockTime = (date) => date.toLocaleTimeString('en-GB', { hour12: false });

const clear = () => {
  downloads.clear();
  messages.textContent = '';
  report.textContent = '';
  errorLine.hidden = true;
  errorLine.textContent = '';
  preview.hidden = true;
  preview.removeAttribute('src');
  noPreview.hidden = false;
  pictureBox.hidden = true;
  picture.clear();
  progress.hidden = true;
  progress.dataset.updates = '0';
};

// The report, its counted kinds' lines linked to their first mark.
const showReport = (text) => {
  report.textContent = '';
  for (const line of text.split('\n')) {
    if (line === '') continue;
    const kind = findingKinds.findIndex((k) => line.startsWith(`${k.line}:`));
    const first = kind >= 0 ? picture.firstMarkOf(kind) : -1;
    if (first >= 0) {
      const link = document.createElement('a');
      link.href = '#picture';
      link.textContent = line;
      link.dataset.kind = String(kind);
      link.addEventListener('click', (event) => {
        event.preventDefault();
        canvas.focus();
        picture.focusMark(first);
      });
      report.append(link, '\n');
    } else {
      report.append(line, '\n');
    }
  }
};

// What the page does with each of the worker's answers for the module on show.
const answers = (keepAt) => {
  const named = () => `${current.name}, read at ${clockTime(current.readAt)}`;
  return {
    converted: (data) => {
      messages.textContent = data.messages;
      // How long the conversion itself took in the worker, for anyone timing the page.
      status.dataset.convertMs = data.convertMs.toFixed(1);
      if (!data.ok) {
        status.textContent = `The module was rejected: ${named()}.`;
        errorLine.textContent = data.messages.trim().split('\n').pop();
        errorLine.hidden = false;
        results.setAttribute('aria-busy', 'false');
        return;
      }
      current.names = data.names;
      current.source = data.source;
      status.textContent = `Converted ${named()}. Rendering the preview…`;
      progress.hidden = false;
      progress.value = 0;
    },
    progress: (data) => {
      progress.value = data.total > 0 ? data.done / data.total : 1;
      progress.dataset.updates = String(Number(progress.dataset.updates ?? 0) + 1);
    },
    rendered: (data) => {
      progress.hidden = true;
      results.setAttribute('aria-busy', 'false');
      status.dataset.renderMs = data.renderMs.toFixed(1);
      downloads.offer('asm', current.source, current.names.asm, 'text/plain');
      if (!data.ok) {
        showReport(data.report);
        status.textContent = `Converted ${named()}; there is no preview to play.`;
        return;
      }
      const samples = new DataView(data.wav.buffer).getUint32(40, true) / 2;
      picture.show(data.rows, data.places, samples / 44100);
      showReport(data.report);
      preview.src = downloads.offer('wav', data.wav, current.names.wav, 'audio/wav');
      preview.setAttribute('aria-label', `The preview of ${current.name}`);
      if (data.tap) downloads.offer('tap', data.tap, current.names.tap, 'application/octet-stream');
      if (data.sna) downloads.offer('sna', data.sna, current.names.sna, 'application/octet-stream');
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
      picture.draw();
      status.textContent = `Converted and rendered ${named()}.`;
    },
    failed: (error) => {
      status.textContent = `The converter stopped: ${error.message}`;
      results.setAttribute('aria-busy', 'false');
    },
  };
};

// Converts the module on show: the worker of any earlier one is stopped.
const start = (keepAt) => {
  clear();
  results.setAttribute('aria-busy', 'true');
  status.textContent = `Converting ${current.name}…`;
  const bytes = current.bytes.slice();
  converter.start({ name: current.name, bytes, machine: machineSelect.value }, answers(keepAt));
};

const convert = async (file, { handle = null, keepPosition = false } = {}) => {
  if (!file) return;
  const keepAt = keepPosition && !preview.hidden ? { time: preview.currentTime, playing: !preview.paused } : null;
  const bytes = new Uint8Array(await file.arrayBuffer());
  current = { name: file.name, bytes, readAt: new Date(), handle, lastModified: file.lastModified, size: file.size };
  start(keepAt);
};

machineSelect.addEventListener('change', () => {
  if (current) start(null);
});
makeInput({ input: element('module'), dropZone: element('drop-zone'), followBox: element('follow-box'),
            follow: element('follow'), followHint: element('follow-hint'), status }, { convert, current: () => current });

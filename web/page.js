// The page: takes a module from the input (page_input.js), hands it to the
// worker (page_worker.js) and shows what comes back: the converter's lines
// and warnings, the report, the preview on the chosen machine (page_player.js)
// with a picture of the song (page_score.js, page_picture.js, page_loop.js,
// page_picture_use.js), and the downloads (page_downloads.js), the tape's
// with the options of page_tape.js.
const element = (id) => document.getElementById(id);
const results = element('results');
const messages = element('messages');
const report = element('report');
const status = element('status');
const warnings = element('warnings');
const errorLine = element('error');
const silence = element('silence');
const progress = element('progress');
const noPreview = element('no-preview');
const pictureBox = element('picture-box');
const machineSelect = element('machine');
const machineNote = element('machine-note');
const soloSelect = element('solo');
const speakerSelect = element('speaker');
const canvas = element('picture');
const audio = element('preview');

const downloads = makeDownloads(Object.fromEntries(['asm', 'wav', 'tap', 'sna']
  .map((kind) => [kind, element(`download-${kind}`)])));
const player = makePlayer(audio);
const pictureUse = makePictureUse({ canvas, tip: element('mark-tip'), readout: element('readout'),
                                    legend: element('legend'), markSaid: element('mark-said'), box: pictureBox },
                                  makePicture(canvas), player);
const converter = makeConverter(element('worker-source').textContent);
// The tape and the snapshot of the song on show, made again as `chosen` ({ address, loop } or { error }) asks.
const remakeMachineFiles = (chosen) => {
  if (!current || !current.rendered) return;
  downloads.withdraw('tap');
  downloads.withdraw('sna');
  if (!chosen.error) converter.send({ type: 'machine-files', name: current.name, machine: current.machine, tape: chosen });
};
const tape = makeTapeOptions({ loop: element('tape-loop'), org: element('tape-org'), note: element('tape-note') },
                             remakeMachineFiles);
// The module on show: its bytes, name, when it was read, and a handle to read it again.
let current = null;

const clockTime = (date) => date.toLocaleTimeString('en-GB', { hour12: false });
const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;
const warningLines = (text) => text.split('\n').filter((line) => line.startsWith('Warning:'));

// The placeholder where the player goes, or none.
const placeholder = (text) => {
  noPreview.textContent = text ?? '';
  noPreview.hidden = text === null;
};

// Empties what the last module showed. With `keepPlace`, the player and the
// picture keep their room (greyed, the player unloaded) until the new preview
// takes it, so that the page neither jumps nor loses the focus.
const clear = (keepPlace) => {
  player.unload();
  downloads.clear();
  messages.textContent = '';
  report.textContent = '';
  warnings.textContent = '';
  warnings.hidden = true;
  errorLine.hidden = true;
  errorLine.textContent = '';
  silence.hidden = true;
  progress.hidden = true;
  progress.dataset.updates = '0';
  if (keepPlace && !pictureBox.hidden) {
    pictureBox.classList.add('stale');
    return;
  }
  audio.hidden = true;
  pictureBox.hidden = true;
  pictureUse.clear();
};

// A link that focuses mark `index` of the picture.
const markLink = (text, index) => {
  const link = document.createElement('a');
  link.href = '#picture';
  link.textContent = text;
  link.addEventListener('click', (event) => {
    event.preventDefault();
    canvas.focus();
    pictureUse.focusMark(index);
  });
  return link;
};

// The report, its counted kinds' lines linked to their first mark.
const showReport = (text) => {
  report.textContent = '';
  for (const line of text.split('\n')) {
    if (line === '') continue;
    const kind = findingKinds.findIndex((k) => line.startsWith(`${k.line}:`));
    const first = kind >= 0 ? pictureUse.firstMarkOf(kind) : -1;
    if (first >= 0) {
      const link = markLink(line, first);
      link.dataset.kind = String(kind);
      report.append(link, '\n');
    } else {
      report.append(line, '\n');
    }
  }
};

// The converter's warnings beside the status line, each that names a place linked to its mark.
const showWarnings = (text) => {
  warnings.textContent = '';
  const seen = new Map();
  for (const line of warningLines(text)) {
    const item = document.createElement('li');
    const count = seen.get(line) ?? 0;
    seen.set(line, count + 1);
    const index = pictureUse.markOfWarning(line, count);
    item.append(index >= 0 ? markLink(line, index) : line);
    warnings.append(item);
  }
  warnings.hidden = warnings.childElementCount === 0;
};

// What the status line ends with: how the conversion went.
const outcome = (text) => {
  const count = warningLines(text).length;
  return count === 0 ? '' : `, with ${plural(count, 'warning')}`;
};

// Puts the scroll position and the focus back as they were before a new preview of the same song.
const restore = (keep) => {
  window.scrollTo(keep.scrollX, keep.scrollY);
  const focus = keep.focus;
  if (focus && focus !== document.body && focus.isConnected && focus.offsetParent !== null &&
      document.activeElement !== focus) focus.focus({ preventScroll: true });
};

// Where the new preview starts and whether it plays: a song as long as
// before goes on where it was; another machine's, at the same share of it.
const startAt = (keep, duration) => {
  if (!keep || !keep.place) return { time: 0, playing: false };
  const { time, playing, duration: before } = keep.place;
  if (keep.scaled && before > 0) return { time: (time / before) * duration, playing };
  return time <= duration ? { time, playing } : { time: 0, playing };
};

// Offers the tape and the snapshot the worker made, or says why there are none.
const offerMachineFiles = (data) => {
  const chosen = tape.options();
  if (chosen.error) return;  // the options changed to ones the program refuses since
  tape.show(data.error);
  if (data.tap) downloads.offer('tap', data.tap, current.names.tap, 'application/octet-stream');
  if (data.sna) downloads.offer('sna', data.sna, current.names.sna, 'application/octet-stream');
};

// What the page does with each of the worker's answers for the module on show.
const answers = (keep) => {
  const named = () => `${current.name}, read at ${clockTime(current.readAt)}`;
  let text = '';
  return {
    converted: (data) => {
      text = data.messages;
      messages.textContent = data.messages;
      // How long the conversion itself took in the worker, for anyone timing the page.
      status.dataset.convertMs = data.convertMs.toFixed(1);
      if (!data.ok) {
        clear(false);
        messages.textContent = data.messages;
        status.textContent = `The module was rejected: ${named()}.`;
        errorLine.textContent = data.messages.trim().split('\n').pop();
        errorLine.hidden = false;
        placeholder('No preview: the module was rejected.');
        results.setAttribute('aria-busy', 'false');
        return;
      }
      takeFacts(data.facts);
      showWarnings(text);
      current.names = data.names;
      current.source = data.source;
      status.textContent = `Converted ${named()}${outcome(text)}. Rendering the preview…`;
      progress.hidden = false;
      progress.value = 0;
    },
    pictured: (data) => {
      const score = makeScore({ rows: data.rows, places: data.places, positionWords: data.positions,
                                noteCodes: data.noteCodes, messages: text, length: data.seconds });
      pictureUse.show(score);
      showReport(data.report);
      showWarnings(text);
      placeholder(null);
      pictureBox.hidden = false;
      // The report's own line for a song the engine plays nothing of, first among its findings.
      const silent = data.report.split('\n').find((line) => line.startsWith('Silence:'));
      silence.textContent = silent ?? '';
      silence.hidden = !silent;
      pictureUse.draw();
      // From the choice to the drawn picture, for anyone timing the page.
      canvas.dataset.drawnMs = (performance.now() - current.chosenAt).toFixed(0);
      if (keep) restore(keep);
    },
    progress: (data) => {
      progress.value = data.total > 0 ? data.done / data.total : 1;
      progress.dataset.updates = String(Number(progress.dataset.updates ?? 0) + 1);
    },
    rendered: (data) => {
      progress.hidden = true;
      results.setAttribute('aria-busy', 'false');
      status.dataset.renderMs = data.renderMs.toFixed(1);
      if (!data.ok) {
        clear(false);
        messages.textContent = text;
        showWarnings(text);
        downloads.offer('asm', current.source, current.names.asm, 'text/plain');
        showReport(data.report);
        placeholder(`No preview: ${data.report.trim()}`);
        status.textContent = `Converted ${named()}${outcome(text)}; there is no preview to play.`;
        return;
      }
      downloads.offer('asm', current.source, current.names.asm, 'text/plain');
      player.load(downloads.offer('wav', data.wav, current.names.wav, 'audio/wav'),
                  (duration) => startAt(keep, duration));
      audio.setAttribute('aria-label', `The preview of ${current.name}`);
      current.rendered = true;
      offerMachineFiles(data);
      audio.hidden = false;
      pictureUse.draw();
      if (keep) restore(keep);
      status.textContent = `Converted and rendered ${named()}${outcome(text)}.`;
    },
    'machine-files': offerMachineFiles,
    failed: (error) => {
      clear(false);
      status.textContent = `The converter stopped: ${error.message}`;
      placeholder('No preview: the converter stopped.');
      results.setAttribute('aria-busy', 'false');
    },
  };
};

// Converts the module on show: the worker of any earlier one is stopped.
// `keep` ({ place, scaled, scrollX, scrollY, focus }) carries the place of
// the song on show to the new preview of the same one.
const start = (keep) => {
  clear(keep !== null);
  if (pictureBox.hidden) placeholder(`Converting ${current.name}…`);
  results.setAttribute('aria-busy', 'true');
  status.textContent = `Converting ${current.name}…`;
  machineNote.textContent = 'Another machine renders this song again, on from where it plays.';
  const bytes = current.bytes.slice();
  current.machine = machineSelect.value;
  current.rendered = false;
  const chosen = tape.options();
  tape.show(chosen.error ?? null);
  converter.start({ name: current.name, bytes, machine: current.machine, solo: Number(soloSelect.value),
                    speaker: speakerSelect.value,
                    tape: chosen.error ? { address: -1, loop: false } : chosen }, answers(keep));
};

const placeOnShow = (scaled) => ({ place: player.place(), scaled, scrollX: window.scrollX, scrollY: window.scrollY,
                                   focus: document.activeElement });

// Reads and converts `file`; the same file again goes on from where it played.
const convert = async (file, { handle = null } = {}) => {
  if (!file) return;
  const chosenAt = performance.now();
  const keep = current && current.name === file.name && !pictureBox.hidden ? placeOnShow(false) : null;
  player.unload();
  results.dataset.run = String(Number(results.dataset.run ?? 0) + 1);
  status.textContent = `Reading ${file.name}…`;
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    clear(false);
    current = null;
    status.textContent = `${file.name} could not be read: ${error.message}`;
    placeholder('No preview: the file could not be read.');
    return;
  }
  current = { name: file.name, bytes, readAt: new Date(), handle, lastModified: file.lastModified, size: file.size,
              chosenAt };
  start(keep);
};

// Another machine, speaker or voices: the song rendered again, on from where it plays.
const renderAgain = () => {
  if (!current) return;
  current.chosenAt = performance.now();
  results.dataset.run = String(Number(results.dataset.run ?? 0) + 1);
  start(pictureBox.hidden ? null : placeOnShow(true));
};
machineSelect.addEventListener('change', renderAgain);
soloSelect.addEventListener('change', renderAgain);
speakerSelect.addEventListener('change', renderAgain);
const followAnimation = () => {
  if (player.playing()) pictureUse.draw();
  requestAnimationFrame(followAnimation);
};
requestAnimationFrame(followAnimation);
audio.addEventListener('timeupdate', pictureUse.draw);
audio.addEventListener('seeked', pictureUse.draw);
makeInput({ input: element('module'), dropZone: element('drop-zone'), droppedBox: element('dropped'),
            droppedList: element('dropped-list'), followBox: element('follow-box'),
            follow: element('follow'), followLabel: element('follow-label'), followNote: element('follow-note'),
            followHint: element('follow-hint'), status }, { convert, current: () => current });

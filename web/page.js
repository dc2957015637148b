// The page: takes a module from the input (page_input.js; page_song.js tells
// the song on show chosen again), hands it to the worker (page_worker.js) and
// shows what comes back: the converter's lines and warnings (page_lists.js),
// the report, the preview on the chosen machine (page_player.js) with a
// picture of the song (page_score.js, page_picture.js, page_loop.js,
// page_picture_use.js), and the downloads (page_downloads.js), the tape's with
// the options of page_tape.js, those made for the options on screen asked for
// and taken by page_files.js. Every download is offered only while the
// choices on screen are the ones it was made with.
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
// The player's own button: the length and the place are the readout's, in the report's clock.
const playButton = element('play');

// The module on show: its file, name, when it was read, a handle to read
// it again, the bytes the worker read once it hands them over, and what the
// worker made of it.
let current = null;
// The place to go on from in the preview being made: { place, playing } (a
// song place, see page_score.js), or null for the start.
let carried = null;

// The programs' files; the song alone's are added with the converter's facts (takeFacts).
const downloads = makeDownloads(Object.fromEntries(['asm', 'wav', 'tap', 'sna']
  .map((kind) => [kind, element(`download-${kind}`)])));
// Space while a new preview of the song renders: it plays, or not, once loaded.
const player = makePlayer(audio, { whileLoading: () => {
  if (!carried) return false;
  carried.playing = !carried.playing;
  return true;
} });
const pictureUse = makePictureUse({ canvas, tip: element('mark-tip'), readout: element('readout'),
                                    legend: element('legend'), markSaid: element('mark-said'), box: pictureBox },
                                  makePicture(canvas), player);

// The preview's choices on screen: with the tape's --joystick, the preview
// is timed as xm2tarv-preview --joystick times it.
const joystickBox = element('tape-joystick');
const choicesOnScreen = () => ({ machine: machineSelect.value, speaker: speakerSelect.value,
                                 solo: Number(soloSelect.value), joystick: joystickBox.checked });
const sameChoices = (a, b) => a.machine === b.machine && a.speaker === b.speaker && a.solo === b.solo &&
  a.joystick === b.joystick;

// The tape and the snapshot, and the song alone's files (page_files.js).
const machineFiles = makeMachineFiles(downloads, { tapeOptions: () => tape.options(), showTape: (error) => tape.show(error),
                                                   current: () => current, send: (message) => converter.send(message) });
const tape = makeTapeOptions({ loop: element('tape-loop'), joystick: joystickBox, org: element('tape-org'),
                               note: element('tape-note') },
                             () => {
                               machineFiles.ask();
                               songFiles.ask();
                             });
const songFiles = makeSongFiles({ label: element('kit-label'), org: element('kit-org'), note: element('kit-note') }, downloads,
                                { tapeOptions: () => tape.options(), current: () => current,
                                  send: (message) => converter.send(message), link: (kind) => element(`download-${kind}`) });

// The chosen speaker's title, as the report gives it, under the lists.
const speakerNote = element('speaker-note');
const saySpeaker = () => {
  const chosen = facts?.speakers.find((speaker) => speaker.name === speakerSelect.value);
  speakerNote.textContent = chosen ? `${speakerSelect.value}: ${chosen.title}.` : '';
};
speakerSelect.addEventListener('change', saySpeaker);

// The converter's facts, from the worker started with the page: the machines
// and the speakers offered, a link for each output of the song alone, and
// the tape's code address unless one is typed.
const takeFacts = (facts) => {
  setFacts(facts);
  if (machineSelect.options.length === 0) {
    for (const machine of facts.machines) {
      machineSelect.append(new Option(machine.title[0].toUpperCase() + machine.title.slice(1), machine.name));
    }
    for (const speaker of facts.speakers) speakerSelect.append(new Option(speaker.name, speaker.name));
    saySpeaker();
    songFiles.setOutputs(facts.songOutputs);
    for (const { extension, holds } of facts.songOutputs) {
      const link = document.createElement('a');
      link.id = `download-${kitKind(extension)}`;
      link.title = holds[0].toUpperCase() + holds.slice(1);
      link.hidden = true;
      element('kit-downloads').append(link);
      downloads.add(kitKind(extension), link);
    }
    const tapeOrg = element('tape-org');
    if (tapeOrg.value === '') tapeOrg.value = facts.defaultOrg;
  }
  document.body.dataset.ready = 'true';
};
const converter = makeConverter(element('worker-source').textContent,
                                { facts: (data) => takeFacts(data.facts), 'machine-files': machineFiles.take,
                                  'song-files': songFiles.take });

const clockTime = (date) => date.toLocaleTimeString('en-GB', { hour12: false });
const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;

// The placeholder where the player goes, or none.
const placeholder = (text) => {
  noPreview.textContent = text ?? '';
  noPreview.hidden = text === null;
};

// Empties what the last module showed. With `keepPlace` (the same song
// rendered again), everything keeps its room, greyed, the player unloaded and
// the downloads pending, until the new preview takes it, so that the page
// neither jumps nor loses the focus.
const clear = (keepPlace) => {
  player.unload();
  progress.classList.remove('shown');
  progress.dataset.updates = '0';
  if (keepPlace && !pictureBox.hidden) {
    downloads.pendAll();
    pictureBox.classList.add('stale');
    return;
  }
  downloads.clear();
  messages.textContent = '';
  report.textContent = '';
  showWarnings([], null);
  errorLine.hidden = true;
  errorLine.textContent = '';
  silence.hidden = true;
  audio.hidden = true;
  playButton.hidden = true;
  pictureBox.hidden = true;
  pictureUse.clear();
};

// A link that focuses the mark `find()` gives when followed (the picture
// on show then, of whichever machine).
const markLink = (text, find) => {
  const link = document.createElement('a');
  link.href = '#picture';
  link.textContent = text;
  link.addEventListener('click', (event) => {
    event.preventDefault();
    const index = find();
    canvas.focus();
    if (index >= 0) pictureUse.focusMark(index);
  });
  return link;
};

// The converter's warnings and its console's lines, each warning that names
// a place linked to its mark, and the report, its counted kinds' lines
// linked to their first mark (page_lists.js).
const { showWarnings, showMessages, showReport } = makeLists({ warnings, messages, more: element('messages-more'),
                                                               report }, markLink, pictureUse);

// What the status line ends with: how the conversion went.
const outcome = (count) => (count === 0 ? '' : `, with ${plural(count, 'warning')}`);

// Where the new preview starts and whether it plays: on the same song
// place (row and share of it) as before, or at the start.
const startAt = (duration) => {
  const score = pictureUse.score();
  if (!carried || !score) return { time: 0, playing: false };
  const { place, playing } = carried;
  const time = score.timeOfPlace(place);
  if (time === null) {
    machineNote.textContent = 'The place played lies past this preview\'s 10 minutes: it goes on from its end.';
    return { time: duration, playing: false };
  }
  return { time: Math.min(time, duration), playing };
};

// The lines of the converter's messages, less the last line's end.
const linesOf = (text) => (text === '' ? [] : text.replace(/\n$/, '').split('\n'));

// What the page does with each of the worker's answers for the module on show.
const answers = (keep) => {
  const named = () => `${current.name}, read at ${clockTime(current.readAt)}`;
  let lines = [];
  return {
    converted: (data) => {
      lines = linesOf(data.messages);
      current.lines = lines;
      current.positions = positionsOf(data.positions);
      // How long the conversion itself took in the worker, for anyone timing the page.
      status.dataset.convertMs = data.convertMs.toFixed(1);
      if (!data.ok) {
        clear(false);
        showMessages(lines);
        status.textContent = `The module was rejected: ${named()}.`;
        errorLine.textContent = lines[lines.length - 1] ?? '';
        errorLine.hidden = false;
        placeholder('No preview: the module was rejected.');
        results.setAttribute('aria-busy', 'false');
        machineFiles.take({ tape: tape.options(), tap: null, sna: null, error: null });
        return;
      }
      setFacts(data.facts);
      // The same song rendered again has the same lines, already shown.
      if (!keep?.sameLines) showMessages(lines);
      current.names = data.names;
      current.source = data.source;
      songFiles.ask();
      status.textContent = `Converted ${named()}${outcome(lines.length)}. Rendering the preview…`;
      progress.classList.add('shown');
      progress.value = 0;
    },
    pictured: (data) => {
      const score = makeScore({ rows: data.rows, marks: data.marks, positions: current.positions,
                                noteCodes: facts.noteCodes, lines, length: data.seconds });
      pictureUse.show(score);
      showReport(data.report);
      if (!keep?.sameLines) showWarnings(lines, score);
      placeholder(null);
      pictureBox.hidden = false;
      // The report's first finding for a song the engine plays nothing of.
      silence.textContent = data.report.split('\n')[data.silentLine] ?? '';
      silence.hidden = data.silentLine < 0;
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
      if (!sameChoices(data.choices, choicesOnScreen())) {
        renderAgain();  // the choices changed since: never offered
        return;
      }
      progress.classList.remove('shown');
      results.setAttribute('aria-busy', 'false');
      status.dataset.renderMs = data.renderMs.toFixed(1);
      if (!data.ok) {
        clear(false);
        showMessages(lines);
        showWarnings(lines, null);
        downloads.offer('asm', current.source, current.names.asm, 'text/plain');
        showReport(data.report);
        placeholder(`No preview: ${data.report.trim()}`);
        status.textContent = `Converted ${named()}${outcome(lines.length)}; there is no preview to play.`;
        carried = null;
        machineFiles.take(data);
        return;
      }
      downloads.offer('asm', current.source, current.names.asm, 'text/plain');
      player.load(downloads.offer('wav', data.wav, current.names.wav, 'audio/wav'), (duration) => {
        const start = startAt(duration);
        carried = null;
        return start;
      });
      audio.setAttribute('aria-label', `The preview of ${current.name}`);
      current.rendered = true;
      machineFiles.take(data);
      audio.hidden = false;
      playButton.hidden = false;
      pictureUse.draw();
      if (keep) restore(keep);
      status.textContent = `Converted and rendered ${named()}${outcome(lines.length)}.`;
    },
    // The bytes read, to convert again by once the file has changed on disk.
    kept: (data) => {
      current.kept = data.bytes;
    },
    unreadable: (data) => {
      // The file changed on disk since it was read: the song on show from the bytes read then.
      if (current.kept) {
        const was = current;
        copyInSlices(was.kept).then((bytes) => {
          if (current === was) start(keep, bytes);
        });
        return;
      }
      clear(false);
      status.textContent = `${current.name} could not be read: ${data.message}`;
      current = null;
      carried = null;
      placeholder('No preview: the file could not be read.');
      results.setAttribute('aria-busy', 'false');
    },
    'machine-files': machineFiles.take,
    'song-files': songFiles.take,
    failed: (error) => {
      clear(false);
      carried = null;
      status.textContent = `The converter stopped: ${error.message}`;
      placeholder('No preview: the converter stopped.');
      results.setAttribute('aria-busy', 'false');
    },
  };
};

// Converts the module on show (`bytes`, an ArrayBuffer of its bytes to hand
// over, when its file can no longer be read): the worker of any earlier one is stopped.
// `keep` ({ scrollX, scrollY, focus, sameLines }) keeps the page as it was
// for a new preview of the same song (its lines shown already when the same), which goes on from the place `carried` holds.
const start = (keep, bytes = null) => {
  clear(keep !== null);
  if (pictureBox.hidden) placeholder(`Converting ${current.name}…`);
  results.setAttribute('aria-busy', 'true');
  status.textContent = `Converting ${current.name}…`;
  machineNote.textContent = 'Another machine renders this song again, on from where it plays.';
  // The worker reads the file, so that the page's thread never reads a large module.
  const file = bytes ?? current.file;
  current.rendered = false;
  const chosen = tape.options();
  machineFiles.restart(chosen);
  songFiles.restart();
  converter.start({ name: current.name, file, keep: current.kept === null && bytes === null, choices: choicesOnScreen(), tape: chosen },
                  answers(keep));
};

// The page as it is, for a new preview of the same song; and the song place
// played, kept in `carried` (a preview still being made keeps the one it was given).
const keepPage = () => {
  const score = pictureUse.score();
  if (player.loaded() && score) {
    carried = { place: score.songPlaceAt(player.time()), playing: player.playing() };
  }
  return pageAsItIs();
};

// Reads and converts `file`; the same song again goes on from where it played.
const convert = async (file, { handle = null } = {}) => {
  if (!file) return;
  const chosenAt = performance.now();
  const keepAll = current && !pictureBox.hidden ? keepPage() : null;
  player.unload();
  results.dataset.run = String(Number(results.dataset.run ?? 0) + 1);
  status.textContent = `Reading ${file.name}…`;
  // Only a file that may be the song on show again has its bytes compared, in a worker.
  const identical = keepAll !== null && mayBeSongOnShow(current, file, handle) &&
                    await sameBytesApart(current.file, file);
  const same = keepAll !== null && !pictureBox.hidden && await isSongOnShow(current, file, handle, identical);
  if (!same) carried = null;
  else keepAll.sameLines = identical;
  current = { name: file.name, file, kept: null, readAt: new Date(), handle, lastModified: file.lastModified, size: file.size,
              chosenAt };
  start(same ? keepAll : null);
};

// Another machine, speaker or voices: the song rendered again, on from where it plays.
const renderAgain = () => {
  if (!current) return;
  current.chosenAt = performance.now();
  results.dataset.run = String(Number(results.dataset.run ?? 0) + 1);
  start(pictureBox.hidden ? null : { ...keepPage(), sameLines: true });
};
machineSelect.addEventListener('change', renderAgain);
soloSelect.addEventListener('change', renderAgain);
speakerSelect.addEventListener('change', renderAgain);
joystickBox.addEventListener('change', renderAgain);
const followAnimation = () => {
  if (player.playing()) pictureUse.draw();
  requestAnimationFrame(followAnimation);
};
requestAnimationFrame(followAnimation);
audio.addEventListener('timeupdate', pictureUse.draw);
playButton.addEventListener('click', () => player.toggle());
const showPlaying = () => {
  playButton.textContent = audio.paused ? 'Play' : 'Pause';
  playButton.setAttribute('aria-pressed', audio.paused ? 'false' : 'true');
};
audio.addEventListener('play', showPlaying);
audio.addEventListener('pause', showPlaying);
audio.addEventListener('emptied', showPlaying);
audio.addEventListener('seeked', pictureUse.draw);
// The music disk of the dropped list (page_disk.js).
const disk = makeDiskControl({ box: element('disk'), title: element('disk-title'), kind: element('disk-kind'),
                               make: element('disk-make'), link: element('download-disk'),
                               lines: element('disk-lines'), error: element('disk-error') },
                             { workerSource: element('worker-source').textContent, machine: machineSelect,
                               loop: element('tape-loop'), joystick: joystickBox });
makeInput({ input: element('module'), dropZone: element('drop-zone'), droppedBox: element('dropped'),
            droppedList: element('dropped-list'), followBox: element('follow-box'),
            follow: element('follow'), followLabel: element('follow-label'), followNote: element('follow-note'),
            followHint: element('follow-hint'), status },
          { convert, current: () => current, dropped: disk.show });

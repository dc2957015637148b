// The page's worker: the converter compiled to WebAssembly runs here, so the
// page stays responsive while a long preview renders. It is started from the
// page itself (a blob), after the module factory built into the page. Every
// answer about a song carries the choices it was made with, so that the page
// offers only what matches the choices on screen.
'use strict';

const converter = createXm2tarv();

// `value` as a C string in the module's heap, to be freed.
const inHeap = (mod, value) => {
  const size = mod.lengthBytesUTF8(value) + 1;
  const pointer = mod._malloc(size);
  mod.stringToUTF8(value, pointer, size);
  return pointer;
};

// Calls `call` with each of `texts` as a C string, freed after.
const withStrings = (mod, texts, call) => {
  const pointers = texts.map((value) => inHeap(mod, value));
  try {
    return call(...pointers);
  } finally {
    pointers.forEach((pointer) => mod._free(pointer));
  }
};

const text = (mod, pointer) => mod.UTF8ToString(pointer);
const output = (mod) => mod.HEAPU8.slice(mod._xm2tarv_output(), mod._xm2tarv_output() + mod._xm2tarv_output_size());
const words = (mod, Type, pointer, count) => new Type(mod.HEAPU8.buffer, pointer, count).slice();

// xm2tarv-tap's outputs of the song alone for a program of one's own (its
// output kinds' table, less the machine files), each with the page's field
// that gives its option: the sources' label for a kind that takes --label,
// the .bin's address for one that needs --org, the tape's code address for
// one that places the player (its lowest --org is above 0), none else.
const songOutputsOf = (mod) => {
  const [columns, ...rows] = text(mod, mod._xm2tarv_outputs()).split('\n').slice(0, -1).map((line) => line.split('\t'));
  return rows.map((row) => Object.fromEntries(columns.map((column, i) => [column, row[i]])))
    .filter((row) => row.machine_file === '0')
    .map(({ extension, holds, takes_label: label, needs_org: needed, lowest_org: lowest }) => ({
      extension, holds,
      option: label === '1' ? 'label' : needed === '1' ? 'org' : Number(lowest) > 0 ? 'code' : null }));
};

// What the page draws and offers by, from the converter: the machines, the speakers, the
// hit's code, the report's counted kinds (label, colour, name), the notes' codes.
const factsOf = (mod) => {
  const machines = text(mod, mod._xm2tarv_machines()).split('\n').slice(0, -1).map((line) => {
    const [name, title, snapshot] = line.split('\t');
    return { name, title, snapshot };
  });
  const speakers = text(mod, mod._xm2tarv_speakers()).split('\n').slice(0, -1).map((line) => {
    const [name, title] = line.split('\t');
    return { name, title };
  });
  const findings = text(mod, mod._xm2tarv_findings()).split('\n').slice(0, -1).map((line) => {
    const [label, colour, name] = line.split('\t');
    return { label, colour, name };
  });
  const songOutputs = songOutputsOf(mod);
  const defaultOrg = text(mod, mod._xm2tarv_default_org());
  mod._xm2tarv_note_codes();
  return { machines, speakers, findings, songOutputs, defaultOrg, hitCode: mod._xm2tarv_hit_code(),
           noteCodes: output(mod) };
};

// The tape and the snapshot of the converted song for the module named
// `name`, placed as `tape` ({ org, loop, joystick }) asks, as xm2tarv-tap's
// --org, --loop and --joystick; or the program's line for a song that does not fit there.
const machineFiles = (mod, name, tape) => {
  if (withStrings(mod, [tape.org],
                  (org) => mod._xm2tarv_place_program(org, tape.loop ? 1 : 0, tape.joystick ? 1 : 0)) !== 0) {
    return { tap: null, sna: null, error: text(mod, mod._xm2tarv_output_error()) };
  }
  const made = (kind) => withStrings(mod, [name], (input) =>
    (mod._xm2tarv_make_machine_file(kind, input) === 0 ? output(mod) : null));
  return { tap: made(0), sna: made(1), error: null };
};

// The picture's marks from the glue (five words each, see glue.cpp), their
// times, each line's mark and what its warning warns of (an index into
// `whats`), and what the page steps and counts by: each
// mark's kind, and how many of each of `kinds` kinds there are.
const marksOf = (mod, kinds) => {
  const count = mod._xm2tarv_mark_count();
  const markWords = words(mod, Uint32Array, mod._xm2tarv_marks(), 5 * count);
  const times = words(mod, Float64Array, mod._xm2tarv_mark_seconds(), count);
  const lineMarks = words(mod, Int32Array, mod._xm2tarv_line_marks(), mod._xm2tarv_line_count());
  const lineWhats = words(mod, Int32Array, mod._xm2tarv_line_whats(), mod._xm2tarv_line_count());
  const whats = text(mod, mod._xm2tarv_warning_whats()).split('\n').slice(0, -1);
  const kindOfMark = new Uint8Array(count);
  const kindCounts = new Uint32Array(kinds);
  for (let index = 0; index < count; ++index) {
    kindOfMark[index] = markWords[5 * index];
    kindCounts[kindOfMark[index]] += 1;
  }
  return { words: markWords, times, lineMarks, lineWhats, whats, kindOfMark, kindCounts };
};

// Sends the machine files of `tape`, tagged with it.
const sendMachineFiles = (mod, name, tape, type, extra = {}) => {
  const files = tape ? machineFiles(mod, name, tape) : { tap: null, sna: null, error: null };
  const transfers = [files.tap, files.sna].filter((part) => part).map((part) => part.buffer);
  self.postMessage({ type, ...extra, ...files, tape }, transfers);
};

// The song alone for a program of one's own, as xm2tarv-tap writes each
// of `outputs` (songOutputsOf) with `kit` ({ label, org, code }, the fields
// each option is taken from): by extension, each file's bytes, or the
// program's refusal line, or null for either when there is no song.
const songFiles = (mod, outputs, kit) => Object.fromEntries(outputs.map(({ extension, option }) => {
  const label = option === 'label' ? kit.label : '';
  const org = option === 'org' || option === 'code' ? kit[option] : '';
  const made = withStrings(mod, [extension, label, org], (...strings) => mod._xm2tarv_make_song_file(...strings));
  const error = text(mod, mod._xm2tarv_output_error());
  return [extension, made === 0 ? { bytes: output(mod), error: null } : { bytes: null, error: error || null }];
}));

// The song's names of each output, by the converter's rule: the programs'
// files, then by extension those of `songOutputs`.
const outputNames = (mod, name, snapshot, songOutputs) => withStrings(mod, [name], (input) => {
  const named = (extension) => withStrings(mod, [extension], (wanted) => text(mod, mod._xm2tarv_output_name(input, wanted)));
  return { asm: named('asm'), wav: named('wav'), tap: named('tap'), sna: named(snapshot),
           ...Object.fromEntries(songOutputs.map(({ extension }) => [extension, named(extension)])) };
});

// Reads the module `file` (a Blob, or its bytes in an ArrayBuffer) and
// converts it, draws the picture, renders the preview as `choices`
// ({ machine, speaker, solo, joystick }) asks and makes the machine files of `tape`;
// with `keep`, hands the page the bytes read, to convert again by once the
// file has changed on disk.
const convertSong = async (mod, { name, file, keep, choices, tape }) => {
  let bytes;
  try {
    bytes = new Uint8Array(file instanceof ArrayBuffer ? file : await file.arrayBuffer());
  } catch (error) {
    self.postMessage({ type: 'unreadable', message: error.message });
    return;
  }
  const started = performance.now();
  const moduleBytes = mod._malloc(Math.max(bytes.length, 1));
  mod.HEAPU8.set(bytes, moduleBytes);
  const status = mod._xm2tarv_convert(moduleBytes, bytes.length);
  mod._free(moduleBytes);
  const facts = factsOf(mod);
  const machine = facts.machines.find((entry) => entry.name === choices.machine) ?? facts.machines[0];
  const names = outputNames(mod, name, machine.snapshot, facts.songOutputs);
  const source = status === 0 ? mod.HEAPU8.slice(mod._xm2tarv_source(), mod._xm2tarv_source() + mod._xm2tarv_source_size())
    : null;
  const positions = words(mod, Uint32Array, mod._xm2tarv_position_map(), 3 * mod._xm2tarv_position_count());
  const convertMs = performance.now() - started;
  self.postMessage({ type: 'converted', ok: status === 0, messages: text(mod, mod._xm2tarv_messages()),
                     positions, source: source && new Blob([source], { type: 'text/plain' }), names, facts, choices,
                     convertMs }, [positions.buffer]);
  // Handed over, not copied: a blob of them would hold up the page's own blobs while it is stored.
  if (keep) self.postMessage({ type: 'kept', bytes: bytes.buffer }, [bytes.buffer]);
  if (status !== 0) return;

  // The picture first, from the plan, so that the page draws the song while the WAV renders.
  const chosen = withStrings(mod, [choices.machine, choices.speaker], (machineName, speakerName) =>
    mod._xm2tarv_choose(machineName, speakerName, choices.solo, choices.joystick ? 1 : 0));
  const pictured = chosen === 0 ? mod._xm2tarv_picture() : chosen;
  if (pictured === 0) {
    const marks = marksOf(mod, facts.findings.length + 1);
    const rows = words(mod, Float64Array, mod._xm2tarv_rows(), 3 * mod._xm2tarv_rows_count());
    self.postMessage({ type: 'pictured', report: text(mod, mod._xm2tarv_report()), marks, rows, choices,
                       silentLine: mod._xm2tarv_silence_line(),
                       seconds: mod._xm2tarv_preview_seconds(), pictureMs: performance.now() - started },
                     [rows.buffer, ...Object.values(marks).filter((part) => part.buffer).map((array) => array.buffer)]);
  }

  self.onRenderProgress = (done, total) => self.postMessage({ type: 'progress', done, total });
  const rendered = pictured === 0 ? mod._xm2tarv_render() : pictured;
  const report = text(mod, mod._xm2tarv_report());
  // As a blob made here: the page's thread never copies the preview's bytes.
  const wav = rendered === 0 ? new Blob([mod.HEAPU8.subarray(mod._xm2tarv_wav(), mod._xm2tarv_wav() + mod._xm2tarv_wav_size())],
                                        { type: 'audio/wav' }) : null;
  sendMachineFiles(mod, name, rendered === 0 ? tape : null, 'rendered',
                   { ok: rendered === 0, report, wav, choices, renderMs: performance.now() - started });
};

// The bytes of each of `files` ([{ name, file }]), or a line naming the first that could not be read.
const readModules = (files) => Promise.all(files.map(({ name, file }) => file.arrayBuffer().then(
  (buffer) => ({ name, bytes: new Uint8Array(buffer) }), (error) => {
    throw `${name} could not be read: ${error.message}\n`;
  })));

// The music disk of `modules` ([{ name, bytes }]) as xm2tarv-tap --menu
// makes it for `disk` ({ title, machine, kind, loop, joystick }; the title "" for
// the first module's name): its bytes and name, or the program's error line;
// the lines on the way either way.
const makeDisk = (mod, modules, disk) => {
  mod._xm2tarv_disk_clear();
  for (const { name, bytes } of modules) {
    const moduleBytes = mod._malloc(Math.max(bytes.length, 1));
    mod.HEAPU8.set(bytes, moduleBytes);
    withStrings(mod, [name], (named) => mod._xm2tarv_disk_add(moduleBytes, bytes.length, named));
    mod._free(moduleBytes);
  }
  const made = withStrings(mod, [disk.title, disk.machine, disk.kind],
    (title, machine, named) => mod._xm2tarv_make_disk(title, machine, named, disk.loop ? 1 : 0, disk.joystick ? 1 : 0));
  mod._xm2tarv_disk_clear();
  return { bytes: made === 0 ? output(mod) : null, name: text(mod, mod._xm2tarv_disk_name()), lines: text(mod, mod._xm2tarv_output_text()),
           error: made === 0 ? null : text(mod, mod._xm2tarv_output_error()) };
};

// Each request answered in turn, once the one before is done (a module is
// read, then converted, before anything is asked about it); an error is
// the worker's own, for the page to hear.
let turn = Promise.resolve();
const answer = async (request) => {
  const mod = await converter;
  if (request.type === 'facts') {
    const facts = factsOf(mod);
    self.postMessage({ type: 'facts', facts }, [facts.noteCodes.buffer]);
  } else if (request.type === 'song-files') {
    const files = songFiles(mod, songOutputsOf(mod), request.kit);
    const transfers = Object.values(files).filter((file) => file.bytes).map((file) => file.bytes.buffer);
    self.postMessage({ type: 'song-files', files, kit: request.kit }, transfers);
  } else if (request.type === 'disk-kinds') {
    self.postMessage({ type: 'disk-kinds', kinds: text(mod, mod._xm2tarv_disk_kinds()).split('\n').slice(0, -1) });
  } else if (request.type === 'disk') {
    const made = await readModules(request.modules).then((modules) => makeDisk(mod, modules, request.disk),
                                                          (error) => ({ bytes: null, name: '', lines: '', error }));
    self.postMessage({ type: 'disk', ...made, serial: request.serial, disk: request.disk },
                     made.bytes ? [made.bytes.buffer] : []);
  } else if (request.type === 'machine-files') {
    // The song converted already: only its tape and snapshot made again.
    sendMachineFiles(mod, request.name, request.tape, 'machine-files');
  } else {
    await convertSong(mod, request);
  }
};
self.onmessage = (event) => {
  turn = turn.then(() => answer(event.data)).catch((error) => setTimeout(() => {
    throw error;
  }));
};

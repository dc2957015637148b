// The page's worker: the converter compiled to WebAssembly runs here, so the
// page stays responsive while a long preview renders. It is started from the
// page itself (a blob), after the module factory built into the page.
'use strict';

const converter = createXm2tarv();

// The tape and the snapshot of the converted song for the module named
// `name` on `machine`, placed as `tape` ({ address, loop }) asks, as
// xm2tarv-tap's --org and --loop; or the program's line for a song that does
// not fit there.
const machineFiles = (mod, name, machine, tape) => {
  const text = (pointer) => mod.UTF8ToString(pointer);
  if (mod._xm2tarv_place_program(tape.address, tape.loop ? 1 : 0) !== 0) {
    return { tap: null, sna: null, error: text(mod._xm2tarv_placement_error()) };
  }
  const nameInHeap = inHeap(mod, name);
  const machineInHeap = inHeap(mod, machine);
  const made = (kind) => (mod._xm2tarv_make_machine_file(kind, nameInHeap, machineInHeap) === 0 ?
    mod.HEAPU8.slice(mod._xm2tarv_machine_file(), mod._xm2tarv_machine_file() + mod._xm2tarv_machine_file_size()) : null);
  const files = { tap: made(0), sna: made(1), error: null };
  mod._free(nameInHeap);
  mod._free(machineInHeap);
  return files;
};

// `value` as a C string in the module's heap, to be freed.
const inHeap = (mod, value) => {
  const size = mod.lengthBytesUTF8(value) + 1;
  const pointer = mod._malloc(size);
  mod.stringToUTF8(value, pointer, size);
  return pointer;
};

self.onmessage = async (event) => {
  const mod = await converter;
  if (event.data.type === 'machine-files') {
    // The song converted already: only its tape and snapshot made again.
    const { name, machine, tape } = event.data;
    const files = machineFiles(mod, name, machine, tape);
    self.postMessage({ type: 'machine-files', ...files }, [files.tap, files.sna].filter((part) => part)
      .map((part) => part.buffer));
    return;
  }
  const { name, bytes, machine, tape, solo, speaker } = event.data;
  const text = (pointer) => mod.UTF8ToString(pointer);
  const copy = (pointer, size) => mod.HEAPU8.slice(pointer, pointer + size);

  const started = performance.now();
  const moduleBytes = mod._malloc(Math.max(bytes.length, 1));
  mod.HEAPU8.set(bytes, moduleBytes);
  const status = mod._xm2tarv_convert(moduleBytes, bytes.length);
  mod._free(moduleBytes);

  const nameInHeap = inHeap(mod, name);
  const extension = (value) => {
    const pointer = inHeap(mod, value);
    const result = text(mod._xm2tarv_output_name(nameInHeap, pointer));
    mod._free(pointer);
    return result;
  };
  // The machine's snapshot: a .sna or a .z80 that names it, as the machine table says.
  const machineInHeap = inHeap(mod, machine);
  const names = { asm: extension('asm'), wav: extension('wav'), tap: extension('tap'),
                  sna: extension(text(mod._xm2tarv_snapshot_extension(machineInHeap))) };

  let source = null;
  if (status === 0) source = copy(mod._xm2tarv_source(), mod._xm2tarv_source_size());
  const convertMs = performance.now() - started;
  // What the page draws by: the hit's code and the labels of the report's counted kinds.
  const facts = { hitCode: mod._xm2tarv_hit_code(),
                  findingLabels: text(mod._xm2tarv_finding_labels()).split('\n').slice(0, -1) };
  self.postMessage({ type: 'converted', ok: status === 0, messages: text(mod._xm2tarv_messages()), source, names,
                     facts, convertMs }, source ? [source.buffer] : []);
  if (status !== 0) {
    mod._free(nameInHeap);
    mod._free(machineInHeap);
    return;
  }

  // The picture first, from the plan, so that the page draws the song while the WAV renders.
  // What a machine is heard through, by the name --speaker takes.
  const speakerInHeap = inHeap(mod, speaker);
  mod._xm2tarv_set_speaker(speakerInHeap);
  mod._free(speakerInHeap);
  const pictured = mod._xm2tarv_picture(machineInHeap);
  if (pictured === 0) {
    const places = new Uint32Array(mod.HEAPU8.buffer, mod._xm2tarv_places(), 4 * mod._xm2tarv_places_count()).slice();
    const rows = new Float64Array(mod.HEAPU8.buffer, mod._xm2tarv_rows(), 3 * mod._xm2tarv_rows_count()).slice();
    const positionCount = mod._xm2tarv_map_positions();
    const positions = new Uint32Array(mod.HEAPU8.buffer, mod._xm2tarv_position_map(),
                                      3 * Math.max(positionCount, 0)).slice();
    const noteCodes = mod.HEAPU8.slice(mod._xm2tarv_note_codes(), mod._xm2tarv_note_codes() + 96);
    self.postMessage({ type: 'pictured', report: text(mod._xm2tarv_report()), places, rows, positions, noteCodes,
                       seconds: mod._xm2tarv_preview_seconds(), pictureMs: performance.now() - started },
                     [places.buffer, rows.buffer, positions.buffer, noteCodes.buffer]);
  }

  self.onRenderProgress = (done, total) => self.postMessage({ type: 'progress', done, total });
  mod._xm2tarv_set_solo(solo);
  const rendered = pictured === 0 ? mod._xm2tarv_render(machineInHeap) : pictured;
  let wav = null, files = { tap: null, sna: null, error: null };
  const report = text(mod._xm2tarv_report());
  if (rendered === 0) {
    wav = copy(mod._xm2tarv_wav(), mod._xm2tarv_wav_size());
    files = machineFiles(mod, name, machine, tape);
  }
  mod._free(nameInHeap);
  mod._free(machineInHeap);
  const transfers = [wav, files.tap, files.sna].filter((part) => part).map((part) => part.buffer);
  self.postMessage({ type: 'rendered', ok: rendered === 0, report, wav, ...files, renderMs: performance.now() - started },
                   transfers);
};

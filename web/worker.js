// The page's worker: the converter compiled to WebAssembly runs here, so the
// page stays responsive while a long preview renders. It is started from the
// page itself (a blob), after the module factory built into the page.
'use strict';

const converter = createXm2tarv();

self.onmessage = async (event) => {
  const mod = await converter;
  const { name, bytes, machine } = event.data;
  const text = (pointer) => mod.UTF8ToString(pointer);
  const inHeap = (value) => {
    const size = mod.lengthBytesUTF8(value) + 1;
    const pointer = mod._malloc(size);
    mod.stringToUTF8(value, pointer, size);
    return pointer;
  };
  const copy = (pointer, size) => mod.HEAPU8.slice(pointer, pointer + size);

  const started = performance.now();
  const moduleBytes = mod._malloc(Math.max(bytes.length, 1));
  mod.HEAPU8.set(bytes, moduleBytes);
  const status = mod._xm2tarv_convert(moduleBytes, bytes.length);
  mod._free(moduleBytes);

  const nameInHeap = inHeap(name);
  const extension = (value) => {
    const pointer = inHeap(value);
    const result = text(mod._xm2tarv_output_name(nameInHeap, pointer));
    mod._free(pointer);
    return result;
  };
  // The 48K's snapshot is a .sna; another machine's, a .z80 that names it.
  const snapshotKind = machine === '48k' || machine === 'ideal' ? 1 : 2;
  const names = { asm: extension('asm'), wav: extension('wav'), tap: extension('tap'),
                  sna: extension(snapshotKind === 1 ? 'sna' : 'z80') };

  let source = null;
  if (status === 0) source = copy(mod._xm2tarv_source(), mod._xm2tarv_source_size());
  const convertMs = performance.now() - started;
  self.postMessage({ type: 'converted', ok: status === 0, messages: text(mod._xm2tarv_messages()), source, names,
                     convertMs }, source ? [source.buffer] : []);
  if (status !== 0) {
    mod._free(nameInHeap);
    return;
  }

  // The picture first, from the plan, so that the page draws the song while the WAV renders.
  const machineInHeap = inHeap(machine);
  const pictured = mod._xm2tarv_picture(machineInHeap);
  if (pictured === 0) {
    const places = new Uint32Array(mod.HEAPU8.buffer, mod._xm2tarv_places(), 4 * mod._xm2tarv_places_count()).slice();
    const rows = new Float64Array(mod.HEAPU8.buffer, mod._xm2tarv_rows(), 3 * mod._xm2tarv_rows_count()).slice();
    const positionCount = mod._xm2tarv_map_positions();
    const positions = new Uint32Array(mod.HEAPU8.buffer, mod._xm2tarv_position_map(),
                                      3 * Math.max(positionCount, 0)).slice();
    const noteCodes = mod.HEAPU8.slice(mod._xm2tarv_note_codes(), mod._xm2tarv_note_codes() + 96);
    self.postMessage({ type: 'pictured', report: text(mod._xm2tarv_report()), places, rows, positions, noteCodes,
                       seconds: mod._xm2tarv_planned_samples() / 44100, pictureMs: performance.now() - started },
                     [places.buffer, rows.buffer, positions.buffer, noteCodes.buffer]);
  }

  self.onRenderProgress = (done, total) => self.postMessage({ type: 'progress', done, total });
  const rendered = pictured === 0 ? mod._xm2tarv_render(machineInHeap) : pictured;
  let wav = null, tap = null, sna = null;
  if (rendered === 0) {
    wav = copy(mod._xm2tarv_wav(), mod._xm2tarv_wav_size());
    const made = (kind) => mod._xm2tarv_make_machine_file(kind, nameInHeap, machineInHeap) === 0;
    if (made(0)) tap = copy(mod._xm2tarv_machine_file(), mod._xm2tarv_machine_file_size());
    if (made(snapshotKind)) sna = copy(mod._xm2tarv_machine_file(), mod._xm2tarv_machine_file_size());
  }
  mod._free(nameInHeap);
  mod._free(machineInHeap);
  const transfers = [wav, tap, sna].filter((part) => part).map((part) => part.buffer);
  self.postMessage({ type: 'rendered', ok: rendered === 0, report: text(mod._xm2tarv_report()), wav, tap, sna,
                     renderMs: performance.now() - started }, transfers);
};

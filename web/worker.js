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
  // The machine's snapshot: a .sna or a .z80 that names it, as the machine table says.
  const machineInHeap = inHeap(machine);
  const names = { asm: extension('asm'), wav: extension('wav'), tap: extension('tap'),
                  sna: extension(text(mod._xm2tarv_snapshot_extension(machineInHeap))) };

  let source = null;
  if (status === 0) source = copy(mod._xm2tarv_source(), mod._xm2tarv_source_size());
  const convertMs = performance.now() - started;
  // What the page draws by: the hit's code and the labels of the report's counted kinds.
  const facts = { hitCode: mod._xm2tarv_hit_code(), findingLabels: text(mod._xm2tarv_finding_labels()).split('\n').slice(0, -1) };
  self.postMessage({ type: 'converted', ok: status === 0, messages: text(mod._xm2tarv_messages()), source, names,
                     facts, convertMs }, source ? [source.buffer] : []);
  if (status !== 0) {
    mod._free(nameInHeap);
    mod._free(machineInHeap);
    return;
  }

  self.onRenderProgress = (done, total) => self.postMessage({ type: 'progress', done, total });
  const rendered = mod._xm2tarv_render(machineInHeap);
  let wav = null, tap = null, sna = null, places = null, rows = null;
  if (rendered === 0) {
    wav = copy(mod._xm2tarv_wav(), mod._xm2tarv_wav_size());
    const made = (kind) => mod._xm2tarv_make_machine_file(kind, nameInHeap, machineInHeap) === 0;
    if (made(0)) tap = copy(mod._xm2tarv_machine_file(), mod._xm2tarv_machine_file_size());
    if (made(1)) sna = copy(mod._xm2tarv_machine_file(), mod._xm2tarv_machine_file_size());
    places = new Uint32Array(mod.HEAPU8.buffer, mod._xm2tarv_places(), 4 * mod._xm2tarv_places_count()).slice();
    rows = new Float64Array(mod.HEAPU8.buffer, mod._xm2tarv_rows(), 3 * mod._xm2tarv_rows_count()).slice();
  }
  mod._free(nameInHeap);
  mod._free(machineInHeap);
  const transfers = [wav, tap, sna, places, rows].filter((part) => part).map((part) => part.buffer);
  self.postMessage({ type: 'rendered', ok: rendered === 0, report: text(mod._xm2tarv_report()), wav, tap, sna, places,
                     rows, seconds: mod._xm2tarv_preview_seconds(), renderMs: performance.now() - started }, transfers);
};

// The page's worker: the converter compiled to WebAssembly runs here, so the
// page stays responsive while a long preview renders. It is started from the
// page itself (a blob), after the module factory built into the page.
'use strict';

const converter = createXm2tarv();

self.onmessage = async (event) => {
  const mod = await converter;
  const { name, bytes } = event.data;
  const text = (pointer) => mod.UTF8ToString(pointer);
  const inHeap = (value) => {
    const size = mod.lengthBytesUTF8(value) + 1;
    const pointer = mod._malloc(size);
    mod.stringToUTF8(value, pointer, size);
    return pointer;
  };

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
  const asmName = extension('asm');
  const wavName = extension('wav');
  mod._free(nameInHeap);

  let source = null;
  if (status === 0) {
    source = mod.HEAPU8.slice(mod._xm2tarv_source(), mod._xm2tarv_source() + mod._xm2tarv_source_size());
  }
  const convertMs = performance.now() - started;
  self.postMessage({ type: 'converted', ok: status === 0, messages: text(mod._xm2tarv_messages()), source, asmName,
                     wavName, convertMs }, source ? [source.buffer] : []);
  if (status !== 0) return;

  self.onRenderProgress = (done, total) => self.postMessage({ type: 'progress', done, total });
  const rendered = mod._xm2tarv_render();
  let wav = null;
  if (rendered === 0) wav = mod.HEAPU8.slice(mod._xm2tarv_wav(), mod._xm2tarv_wav() + mod._xm2tarv_wav_size());
  self.postMessage({ type: 'rendered', ok: rendered === 0, report: text(mod._xm2tarv_report()), wav },
                   wav ? [wav.buffer] : []);
};

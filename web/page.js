// The page: takes a module from the file input or a drop, hands it to the
// worker and shows what comes back: the converter's lines, the report, the
// preview and the two downloads.
'use strict';

(() => {
  const element = (id) => document.getElementById(id);
  const input = element('module');
  const dropZone = element('drop-zone');
  const messages = element('messages');
  const report = element('report');
  const status = element('status');
  const progress = element('progress');
  const preview = element('preview');
  const downloadAsm = element('download-asm');
  const downloadWav = element('download-wav');

  const workerSource = new Blob([element('worker-source').textContent], { type: 'text/javascript' });
  const workerUrl = URL.createObjectURL(workerSource);
  let worker = null;
  let urls = [];
  let wavName = '';

  const clear = () => {
    urls.forEach((url) => URL.revokeObjectURL(url));
    urls = [];
    messages.textContent = '';
    report.textContent = '';
    preview.hidden = true;
    preview.removeAttribute('src');
    downloadAsm.hidden = true;
    downloadWav.hidden = true;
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

  const onWorkerMessage = (event) => {
    const data = event.data;
    if (data.type === 'converted') {
      messages.textContent = data.messages;
      // How long the conversion itself took in the worker, for anyone timing the page.
      status.dataset.convertMs = data.convertMs.toFixed(1);
      if (!data.ok) {
        status.textContent = 'The module was rejected.';
        return;
      }
      offer(downloadAsm, data.source, data.asmName, 'text/plain');
      wavName = data.wavName;
      status.textContent = 'Converted. Rendering the preview…';
      progress.hidden = false;
      progress.value = 0;
    } else if (data.type === 'progress') {
      progress.value = data.total > 0 ? data.done / data.total : 1;
      progress.dataset.updates = String(Number(progress.dataset.updates ?? 0) + 1);
    } else if (data.type === 'rendered') {
      progress.hidden = true;
      report.textContent = data.report;
      if (!data.ok) {
        status.textContent = 'Converted; there is no preview to play.';
        return;
      }
      preview.src = offer(downloadWav, data.wav, wavName, 'audio/wav');
      preview.hidden = false;
      status.textContent = 'Converted and rendered.';
    }
  };

  const convert = async (file) => {
    if (!file) return;
    clear();
    // A module still rendering is abandoned for the new one.
    if (worker) worker.terminate();
    worker = new Worker(workerUrl);
    worker.onmessage = onWorkerMessage;
    worker.onerror = (error) => {
      status.textContent = `The converter stopped: ${error.message}`;
    };
    status.textContent = `Converting ${file.name}…`;
    const bytes = new Uint8Array(await file.arrayBuffer());
    worker.postMessage({ name: file.name, bytes }, [bytes.buffer]);
  };

  input.addEventListener('change', () => convert(input.files[0]));
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    dropZone.classList.add('over');
  });
  document.addEventListener('dragleave', () => dropZone.classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    dropZone.classList.remove('over');
    if (event.dataTransfer.files.length > 0) convert(event.dataTransfer.files[0]);
  });
})();

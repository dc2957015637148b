// The page's side of the worker: one worker for each module, started from
// the script built into the page; the worker of an earlier module is stopped,
// and an answer from it is never taken for the new one's. The first worker,
// started with the page, tells the converter's facts (the machines, the
// findings' labels) before any module comes.
const makeConverter = (workerSource, { facts }) => {
  const workerUrl = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
  let worker = null;
  let generation = 0;
  let answersNow = { facts };

  const begin = (answers) => {
    generation += 1;
    const run = generation;
    if (worker) worker.terminate();
    worker = new Worker(workerUrl);
    answersNow = answers;
    worker.onmessage = (event) => {
      if (run !== generation) return;  // an answer for a file since replaced
      answersNow[event.data.type]?.(event.data);
    };
    worker.onerror = (error) => {
      if (run === generation) answersNow.failed?.(error);
    };
  };

  // Hands `request` ({ name, file, keep, choices, tape }: `file` a Blob the
  // worker reads, so that the page's thread never reads the module, or its
  // bytes in an ArrayBuffer, handed over whole; with `keep`, the worker
  // answers `kept` with the bytes it read) to a new worker, the old one stopped at once; its answers go to
  // `answers.converted`, `.kept`, `.unreadable`, `.pictured`, `.progress`,
  // `.rendered`, `['machine-files']` and `['song-files']`, a failure of the
  // worker itself to `answers.failed`.
  const start = (request, answers) => {
    begin(answers);
    worker.postMessage(request, request.file instanceof ArrayBuffer ? [request.file] : []);
  };

  // Hands the worker of the module on show another request about it, after the module itself.
  const send = (request) => worker.postMessage(request);

  begin({ facts });
  worker.postMessage({ type: 'facts' });
  return { start, send };
};

// Reads the blobs it is given a slice at a time and answers whether they hold the same bytes (false when either
// cannot be read). Its source is a worker's of its own.
function compareBlobs() {
  const slice = 16 << 20;
  const sameSlices = (a, b) => {
    const words = a.length >> 2;
    const x = new Uint32Array(a.buffer, 0, words);
    const y = new Uint32Array(b.buffer, 0, words);
    for (let i = 0; i < words; ++i) if (x[i] !== y[i]) return false;
    for (let i = 4 * words; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  };
  self.onmessage = async ({ data: [a, b] }) => {
    try {
      let same = a.size === b.size;
      for (let at = 0; same && at < a.size; at += slice) {
        const [x, y] = await Promise.all([a, b].map((blob) => blob.slice(at, at + slice).arrayBuffer()));
        same = sameSlices(new Uint8Array(x), new Uint8Array(y));
      }
      self.postMessage(same);
    } catch (error) {
      self.postMessage(false);
    }
  };
}
const comparerUrl = URL.createObjectURL(new Blob([`(${compareBlobs})();`], { type: 'text/javascript' }));

// Whether the blobs `a` and `b` hold the same bytes, compared in a worker
// of its own so that the page's thread never reads a large module.
const sameBytesApart = (a, b) => {
  if (a.size !== b.size) return Promise.resolve(false);
  const comparer = new Worker(comparerUrl);
  return new Promise((done) => {
    comparer.onmessage = (event) => done(event.data === true);
    comparer.onerror = () => done(false);
    comparer.postMessage([a, b]);
  }).finally(() => comparer.terminate());
};

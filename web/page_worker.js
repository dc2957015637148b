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

  // The request the worker of the module on show has been given, once given.
  let given = Promise.resolve();

  // Hands `request` ({ name, bytes, choices, tape }, its bytes a Uint8Array
  // or the promise of one, handed over whole) to a new worker, the old one
  // stopped at once; its answers go to `answers.converted`, `.pictured`,
  // `.progress`, `.rendered`, `['machine-files']` and `['song-files']`, a
  // failure of the worker itself, or of the bytes, to `answers.failed`.
  const start = (request, answers) => {
    begin(answers);
    const run = generation;
    given = Promise.resolve(request.bytes).then((bytes) => {
      if (run === generation) worker.postMessage({ ...request, bytes }, [bytes.buffer]);
    }, (error) => {
      if (run === generation) answers.failed?.(error);
    });
  };

  // Hands the worker of the module on show another request about it, after the module itself.
  const send = (request) => {
    const run = generation;
    given.then(() => {
      if (run === generation) worker.postMessage(request);
    });
  };

  begin({ facts });
  worker.postMessage({ type: 'facts' });
  return { start, send };
};

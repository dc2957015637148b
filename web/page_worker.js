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

  // Hands `request` ({ name, bytes, choices, tape }) to a new worker; its
  // answers go to `answers.converted`, `.pictured`, `.progress`, `.rendered`
  // and `['machine-files']`, a failure of the worker itself to `answers.failed`.
  const start = (request, answers) => {
    begin(answers);
    worker.postMessage(request, [request.bytes.buffer]);
  };

  // Hands the worker of the module on show another request about it.
  const send = (request) => worker.postMessage(request);

  begin({ facts });
  worker.postMessage({ type: 'facts' });
  return { start, send };
};

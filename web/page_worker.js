// The page's side of the worker: one worker for each module, started from
// the script built into the page; the worker of an earlier module is stopped,
// and an answer from it is never taken for the new one's.
const makeConverter = (workerSource) => {
  const workerUrl = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
  let worker = null;
  let generation = 0;

  // Hands `request` ({ name, bytes, machine }) to a new worker; its answers go
  // to `answers.converted`, `answers.progress` and `answers.rendered`, a
  // failure of the worker itself to `answers.failed`.
  const start = (request, answers) => {
    generation += 1;
    const run = generation;
    if (worker) worker.terminate();
    worker = new Worker(workerUrl);
    worker.onmessage = (event) => {
      if (run !== generation) return;  // an answer for a file since replaced
      answers[event.data.type]?.(event.data);
    };
    worker.onerror = (error) => {
      if (run === generation) answers.failed(error);
    };
    worker.postMessage(request, [request.bytes.buffer]);
  };

  // Hands the worker of the module on show another request about it.
  const send = (request) => {
    if (worker) worker.postMessage(request);
  };

  return { start, send };
};

// The music disk of the dropped modules, as xm2tarv-tap --menu makes it:
// offered while more than one module is dropped, for the machine, the
// --loop and the --joystick on screen and the kind and title in its own box. It is made on a
// worker of its own, so a song chosen meanwhile does not stop it; a disk
// made for options or a list no longer on screen is never offered.
const makeDiskControl = ({ box, title, kind, make, link, lines, error }, { workerSource, machine, loop, joystick }) => {
  const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
  let dropped = [];
  let serial = 0;
  let url = null;

  // The disk's options on screen, with the list they are for.
  const onScreen = () => ({ title: title.value, machine: machine.value,
                            kind: kind.querySelector('input:checked')?.value ?? '', loop: loop.checked,
                            joystick: joystick.checked });
  const sameDisk = (a, b) => a.title === b.title && a.machine === b.machine && a.kind === b.kind &&
    a.loop === b.loop && a.joystick === b.joystick;

  // Takes back the disk on offer, and any disk being made, and its lines.
  const withdraw = () => {
    serial += 1;
    if (url) URL.revokeObjectURL(url);
    url = null;
    link.hidden = true;
    link.removeAttribute('href');
    lines.textContent = '';
    lines.hidden = true;
    error.textContent = '';
    error.hidden = true;
    make.disabled = dropped.length < 2;
    box.setAttribute('aria-busy', 'false');
  };

  // The disk of the list on screen, as the options on screen ask.
  const ask = () => {
    withdraw();
    const asked = serial;
    const disk = onScreen();
    make.disabled = true;
    box.setAttribute('aria-busy', 'true');
    // The files themselves: the worker reads them, so the page's thread never reads a large module.
    worker.postMessage({ type: 'disk', modules: dropped.map(({ file }) => ({ name: file.name, file })), disk,
                         serial: asked });
  };

  worker.onmessage = ({ data }) => {
    if (data.type === 'disk-kinds') {
      // A radio button for each kind, the first (the tape) chosen.
      data.kinds.forEach((extension, index) => {
        const choice = document.createElement('input');
        Object.assign(choice, { type: 'radio', name: 'disk-kind', id: `disk-kind-${extension}`, value: extension,
                                checked: index === 0 });
        const label = document.createElement('label');
        Object.assign(label, { htmlFor: choice.id, className: 'inline', textContent: `.${extension}` });
        kind.append(choice, label, ' ');
      });
      return;
    }
    if (data.serial !== serial || !sameDisk(data.disk, onScreen())) return;  // for a list or options since changed
    make.disabled = false;
    box.setAttribute('aria-busy', 'false');
    lines.textContent = data.lines;
    lines.hidden = data.lines === '';
    if (data.error) {
      error.textContent = data.error.trim();
      error.hidden = false;
      return;
    }
    url = URL.createObjectURL(new Blob([data.bytes], { type: 'application/octet-stream' }));
    link.href = url;
    link.download = data.name;
    link.textContent = `Download ${data.name}`;
    link.hidden = false;
    link.dataset.disk = JSON.stringify(data.disk);
  };
  worker.postMessage({ type: 'disk-kinds' });

  make.addEventListener('click', ask);
  [title, kind, machine, loop, joystick].forEach((control) => {
    control.addEventListener('input', withdraw);
    control.addEventListener('change', withdraw);
  });

  // The dropped list ([{ file }]) now on screen.
  const show = (list) => {
    dropped = list;
    box.hidden = list.length < 2;
    withdraw();
  };
  return { show };
};

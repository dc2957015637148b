// The files made for the options on screen, asked of the worker and offered
// while those options stay: the tape and the snapshot of the tape's options,
// and the song alone for a program of one's own (the sources' label, the
// .bin's address, the C player's at the tape's code).

// The tape and the snapshot. `tapeOptions()` and `showTape(error)` are the
// tape's options (page_tape.js), `current()` the module on show, `send` the
// worker's.
const makeMachineFiles = (downloads, { tapeOptions, showTape, current, send }) => {
  // The tape's options last asked of the worker, and those of the files on offer.
  let asked = null;
  let offered = null;
  // Asks for the tape and the snapshot of the options on screen, unless they are on offer or asked for already.
  const ask = () => {
    const chosen = tapeOptions();
    if (sameTape(chosen, offered) || sameTape(chosen, asked)) return;
    downloads.pend('tap');
    downloads.pend('sna');
    offered = null;
    asked = chosen;
    send({ type: 'machine-files', name: current()?.name ?? '', tape: chosen });
  };
  // Offers the tape and the snapshot the worker made, if they are still those
  // of the options on screen; else asks for those.
  const take = (data) => {
    if (sameTape(data.tape, asked)) asked = null;
    if (!sameTape(data.tape, tapeOptions())) {
      ask();
      return;
    }
    showTape(data.error);
    offered = data.tape;
    for (const kind of ['tap', 'sna']) {
      if (data[kind] && current()?.names) downloads.offer(kind, data[kind], current().names[kind], 'application/octet-stream');
      else downloads.withdraw(kind);
    }
  };
  // A new conversion, which makes the files of `chosen` with it.
  const restart = (chosen) => {
    asked = chosen;
    offered = null;
  };
  return { ask, take, restart };
};

// The download kind of the song alone's output of `extension`.
const kitKind = (extension) => `kit-${extension}`;

// The song alone: its options' fields and its note, `link(kind)` the link
// of a download, the rest as for makeMachineFiles.
const makeSongFiles = ({ label, org, note }, downloads, { tapeOptions, current, send, link }) => {
  // The options on screen, those last asked of the worker, and those of the files on offer.
  const options = () => ({ label: label.value, org: org.value, code: tapeOptions().org });
  const sameKit = (a, b) => Boolean(a && b) && a.label === b.label && a.org === b.org && a.code === b.code;
  // The song alone's outputs, from the converter's facts: { extension, holds,
  // option }, each offered under download-kit-<extension>.
  let outputs = [];
  let asked = null;
  let offered = null;
  const ask = () => {
    const chosen = options();
    if (!current()?.names || sameKit(chosen, offered) || sameKit(chosen, asked)) return;
    outputs.forEach(({ extension }) => downloads.pend(kitKind(extension)));
    offered = null;
    asked = chosen;
    send({ type: 'song-files', kit: chosen });
  };
  // Offers the files the worker made if they are still those of the options
  // on screen, with the program's refusals for the others; else asks again.
  const take = (data) => {
    if (sameKit(data.kit, asked)) asked = null;
    if (!sameKit(data.kit, options())) {
      ask();
      return;
    }
    offered = data.kit;
    for (const { extension, option } of outputs) {
      const file = data.files[extension];
      if (!file.bytes || !current()?.names) {
        downloads.withdraw(kitKind(extension));
        continue;
      }
      const name = current().names[extension];
      downloads.offer(kitKind(extension), file.bytes, name, 'application/octet-stream');
      const shown = link(kitKind(extension));
      if (option === 'label') {
        shown.textContent = data.kit.label ? `Download ${name} labelled ${data.kit.label}` : `Download ${name} for a program`;
      }
      if (option === 'code') shown.textContent = `Download ${name}, the player at ${data.kit.code || facts.defaultOrg}`;
      if (option === 'org') shown.textContent = `Download ${name} at ${data.kit.org}`;
    }
    const refusals = [...new Set(outputs.map(({ extension }) => data.files[extension].error).filter((error) => error))];
    note.textContent = refusals.map((line) => line.trim()).join(' ');
    note.classList.toggle('error', refusals.length > 0);
    // The options the files on offer were made with, for anyone checking them.
    note.dataset.made = JSON.stringify(data.kit);
  };
  // A new conversion: nothing asked nor on offer, nor said.
  const restart = () => {
    asked = null;
    offered = null;
    note.textContent = '';
    delete note.dataset.made;
  };
  label.addEventListener('input', ask);
  org.addEventListener('input', ask);
  return { ask, take, restart, setOutputs: (taken) => { outputs = taken; } };
};

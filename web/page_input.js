// Where modules come in: the file input, a drop on the page, and, where the
// browser can keep a file, following it: reading it every second and
// converting it again whenever the tracker saves it. The input shows the
// name of the module on show, however it came.
const makeInput = ({ input, dropZone, droppedBox, droppedList, followBox, follow, followLabel, followNote, followHint,
                     status },
                   { convert, current, dropped: tellDropped = () => {} }) => {
  const canWatchFiles = typeof window.showOpenFilePicker === 'function';
  followBox.hidden = !canWatchFiles;
  followNote.hidden = !canWatchFiles;
  followHint.hidden = canWatchFiles;
  follow.disabled = true;
  followNote.textContent = 'Choose a module with the button above to follow it.';

  // Shows `file` in the input, as if chosen there.
  const showChosen = (file) => {
    try {
      const transfer = new DataTransfer();
      transfer.items.add(file);
      input.files = transfer.files;
    } catch (error) {
      // A browser that cannot set an input's files keeps the input as it is.
    }
  };

  // What "Follow" offers for the new module `file` (with `handle`, it can be read again).
  const offerFollowing = (file, handle) => {
    const followed = follow.checked ? followLabel.dataset.name : null;
    if (handle) {
      follow.disabled = false;
      followLabel.textContent = `Follow ${file.name}`;
      followLabel.dataset.name = file.name;
      followNote.textContent = follow.checked ? `Following ${file.name}: a save converts it again.` :
        `Tick it to convert ${file.name} again whenever it is saved.`;
      return;
    }
    follow.checked = false;
    follow.disabled = true;
    followLabel.textContent = 'Follow this file';
    delete followLabel.dataset.name;
    const cannot = `${file.name} came without a way to read it again: choose it with the button to follow it.`;
    followNote.textContent = followed ? `No longer following ${followed}: ${cannot}` : cannot;
  };
  follow.addEventListener('change', () => {
    const name = followLabel.dataset.name;
    if (!name) return;
    followNote.textContent = follow.checked ? `Following ${name}: a save converts it again.` :
      `Tick it to convert ${name} again whenever it is saved.`;
  });

  const take = async (file, { handle = null, shown = false } = {}) => {
    if (!file) return;
    if (!shown) showChosen(file);
    if (canWatchFiles) offerFollowing(file, handle);
    await convert(file, { handle });
  };

  // Reads a followed file again; converts it when it has changed since.
  const checkFollowed = async () => {
    const on = current();
    if (!follow.checked || !on || !on.handle) return;
    let file;
    try {
      file = await on.handle.getFile();
    } catch (error) {
      status.textContent = `${on.name} can no longer be read: ${error.message}`;
      return;
    }
    if (file.lastModified !== on.lastModified || file.size !== on.size) await convert(file, { handle: on.handle });
  };
  setInterval(checkFollowed, 1000);

  // Where the browser's own picker fails (a page it will not trust with it),
  // the plain file input takes over.
  let pickerWorks = canWatchFiles;
  let chosen = null;
  input.addEventListener('click', async (event) => {
    if (!pickerWorks) {
      // Cleared, so that choosing the same file again is a change again; a
      // cancelled choice puts it back.
      chosen = input.files[0] ?? null;
      input.value = '';
      return;
    }
    // The browser's own picker gives a handle the page can read again.
    event.preventDefault();
    try {
      const [handle] = await window.showOpenFilePicker({ types: [{ description: 'XM modules',
        accept: { 'application/octet-stream': ['.xm'] } }] });
      showDropped([]);
      await take(await handle.getFile(), { handle });
    } catch (error) {
      if (error.name === 'AbortError') return;
      pickerWorks = false;
      followBox.hidden = true;
      followNote.hidden = true;
      followHint.hidden = false;
      status.textContent = 'This page cannot keep the file: choose it again.';
    }
  });
  input.addEventListener('cancel', () => {
    if (chosen) showChosen(chosen);
  });
  input.addEventListener('change', async () => {
    showDropped([]);
    if (input.files[0]) await take(input.files[0], { shown: true });
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    dropZone.classList.add('over');
  });
  document.addEventListener('dragleave', () => dropZone.classList.remove('over'));
  // Several files dropped at once: a list of them, each converted when chosen, the first at once.
  const showDropped = (dropped) => {
    tellDropped(dropped);
    droppedList.textContent = '';
    droppedBox.hidden = dropped.length < 2;
    if (dropped.length < 2) return;
    dropped.forEach(({ file, handle }, index) => {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = file.name;
      button.addEventListener('click', async () => {
        droppedList.querySelectorAll('button').forEach((other) => other.removeAttribute('aria-current'));
        button.setAttribute('aria-current', 'true');
        await take(file, { handle });
      });
      if (index === 0) button.setAttribute('aria-current', 'true');
      item.append(button);
      droppedList.append(item);
    });
  };
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    dropZone.classList.remove('over');
    // Every file and the promise of its handle taken now: the drop's data is gone after the first wait.
    const files = [...event.dataTransfer.files];
    const items = [...(event.dataTransfer.items ?? [])].filter((item) => item.kind === 'file');
    const handles = files.map((file, index) => {
      const item = items[index];
      if (!item || typeof item.getAsFileSystemHandle !== 'function') return Promise.resolve(null);
      return item.getAsFileSystemHandle().catch(() => null);
    });
    const dropped = [];
    for (let index = 0; index < files.length; ++index) {
      const handle = await handles[index];
      dropped.push({ file: files[index], handle: handle && handle.kind === 'file' ? handle : null });
    }
    showDropped(dropped);
    if (dropped.length > 0) await take(dropped[0].file, { handle: dropped[0].handle });
  });

  // For the page's tests: follow a file through anything with getFile(), as a
  // picked or dropped file's handle is.
  window.xm2tarvFollow = async (handle) => {
    follow.checked = true;
    await take(await handle.getFile(), { handle });
  };
};

// Where modules come in: the file input, a drop on the page, and, where the
// browser can keep a file, following it: reading it every second and
// converting it again whenever the tracker saves it.
const makeInput = ({ input, dropZone, followBox, follow, followHint, status }, { convert, current }) => {
  const canWatchFiles = typeof window.showOpenFilePicker === 'function';
  followBox.hidden = !canWatchFiles;
  followHint.hidden = canWatchFiles;

  // Reads a followed file again; converts it when it has changed since.
  const checkFollowed = async () => {
    const shown = current();
    if (!follow.checked || !shown || !shown.handle) return;
    let file;
    try {
      file = await shown.handle.getFile();
    } catch (error) {
      status.textContent = `${shown.name} can no longer be read: ${error.message}`;
      return;
    }
    if (file.lastModified !== shown.lastModified || file.size !== shown.size) {
      await convert(file, { handle: shown.handle, keepPosition: true });
    }
  };
  setInterval(checkFollowed, 1000);

  // Where the browser's own picker fails (a page it will not trust with it),
  // the plain file input takes over.
  let pickerWorks = canWatchFiles;
  input.addEventListener('click', async (event) => {
    if (!pickerWorks) return;
    // The browser's own picker gives a handle the page can read again.
    event.preventDefault();
    try {
      const [handle] = await window.showOpenFilePicker({ types: [{ description: 'XM modules',
        accept: { 'application/octet-stream': ['.xm'] } }] });
      await convert(await handle.getFile(), { handle });
    } catch (error) {
      if (error.name === 'AbortError') return;
      pickerWorks = false;
      followBox.hidden = true;
      followHint.hidden = false;
      status.textContent = 'This page cannot keep the file: choose it again.';
    }
  });
  input.addEventListener('change', async () => {
    const file = input.files[0];
    // Cleared, so that choosing the same file again is a change again.
    input.value = '';
    await convert(file);
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    dropZone.classList.add('over');
  });
  document.addEventListener('dragleave', () => dropZone.classList.remove('over'));
  document.addEventListener('drop', async (event) => {
    event.preventDefault();
    dropZone.classList.remove('over');
    const item = event.dataTransfer.items?.[0];
    const file = event.dataTransfer.files[0];
    let handle = null;
    if (item && typeof item.getAsFileSystemHandle === 'function') {
      try {
        handle = await item.getAsFileSystemHandle();
      } catch (error) {
        handle = null;
      }
    }
    if (file) await convert(file, { handle: handle && handle.kind === 'file' ? handle : null });
  });

  // For the page's tests: follow a file through anything with getFile(), as a
  // picked or dropped file's handle is.
  window.xm2tarvFollow = async (handle) => {
    follow.checked = true;
    await convert(await handle.getFile(), { handle });
  };
};

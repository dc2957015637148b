// The module on show, and a file chosen after it: whether the file may be
// the same song (its bytes then compared in a worker, page_worker.js),
// whether it is, the page kept as it was while the same song is rendered
// again, and the kept bytes of the song copied for another machine without a
// long task.

// Whether `file` (with `handle`, or none) may be `current`, the song on show:
// of its size, and of its name or its handle.
const mayBeSongOnShow = (current, file, handle) => file.size === current.size &&
  (file.name === current.name || (handle !== null && handle === current.handle));

// Whether `file` (with `handle`, or none; `identical` when its bytes are
// those of the song on show) is `current`, the song on show: the file
// followed, read again after a save; or one of the same name and bytes from
// the same place (a handle of the same entry, where both have one; else
// the same time of saving).
const isSongOnShow = async (current, file, handle, identical) => {
  if (handle && handle === current.handle) return true;
  if (file.name !== current.name || !identical) return false;
  if (handle && current.handle && typeof handle.isSameEntry === 'function') {
    return handle.isSameEntry(current.handle).catch(() => false);
  }
  // Without a handle the browser names no folder: a copy elsewhere is known by its own time of saving.
  return !handle && !current.handle && file.lastModified === current.lastModified;
};

// The page as it is, to be put back once the same song is rendered again.
const pageAsItIs = () => ({ scrollX: window.scrollX, scrollY: window.scrollY, focus: document.activeElement });

// Puts the scroll position and the focus back as they were before a new preview of the same song.
const restore = (keep) => {
  window.scrollTo(keep.scrollX, keep.scrollY);
  const focus = keep.focus;
  if (focus && focus !== document.body && focus.isConnected && focus.offsetParent !== null &&
      document.activeElement !== focus) focus.focus({ preventScroll: true });
};

// A copy of `buffer`, made a slice a task so that no task of the page's thread copies much.
const copyInSlices = async (buffer) => {
  const copy = new Uint8Array(buffer.byteLength);
  const slice = 4 << 20;
  for (let at = 0; at < buffer.byteLength; at += slice) {
    copy.set(new Uint8Array(buffer, at, Math.min(slice, buffer.byteLength - at)), at);
    await new Promise((next) => setTimeout(next));
  }
  return copy.buffer;
};

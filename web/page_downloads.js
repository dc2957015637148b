// The page's downloads: each made file offered under its link as a blob,
// the blobs let go when the next module replaces them.
const makeDownloads = (links) => {
  let urls = [];

  // Offers `bytes` (or a blob) under the link of `kind` as `name`; the blob's URL, which the player may use too.
  const offer = (kind, bytes, name, type) => {
    const link = links[kind];
    letGo(link);
    link.classList.remove('pending');
    link.removeAttribute('aria-disabled');
    const url = URL.createObjectURL(bytes instanceof Blob ? bytes : new Blob([bytes], { type }));
    urls.push(url);
    link.href = url;
    link.download = name;
    link.textContent = `Download ${name}`;
    link.hidden = false;
    return url;
  };

  const letGo = (link) => {
    if (link.hasAttribute('href')) {
      URL.revokeObjectURL(link.href);
      urls = urls.filter((url) => url !== link.href);
    }
    link.removeAttribute('href');
  };

  // Hides the link of `kind` and lets go of its blob.
  const withdraw = (kind) => {
    const link = links[kind];
    letGo(link);
    link.hidden = true;
    link.classList.remove('pending');
  };

  // Keeps the room of the link of `kind`, shown (when it was) but not to be
  // followed, while its file is made again for options changed since.
  const pend = (kind) => {
    const link = links[kind];
    letGo(link);
    if (link.hidden) return;
    link.classList.add('pending');
    link.setAttribute('aria-disabled', 'true');
    link.textContent = `Making ${link.download}…`;
  };

  // Hides every link and lets go of every blob.
  const clear = () => {
    urls.forEach((url) => URL.revokeObjectURL(url));
    urls = [];
    Object.values(links).forEach((link) => {
      link.hidden = true;
      link.removeAttribute('href');
      link.classList.remove('pending');
    });
  };

  // Makes every shown link pending, keeping its room.
  const pendAll = () => Object.keys(links).forEach(pend);

  // Offers files of `kind` under `link` from now on.
  const add = (kind, link) => {
    links[kind] = link;
  };

  return { offer, withdraw, pend, pendAll, clear, add };
};

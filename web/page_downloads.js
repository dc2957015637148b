// The page's downloads: each made file offered under its link as a blob,
// the blobs let go when the next module replaces them.
const makeDownloads = (links) => {
  let urls = [];

  // Offers `bytes` under the link of `kind` as `name`; the blob's URL, which the player may use too.
  const offer = (kind, bytes, name, type) => {
    const link = links[kind];
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    urls.push(url);
    link.href = url;
    link.download = name;
    link.textContent = `Download ${name}`;
    link.hidden = false;
    return url;
  };

  // Hides the link of `kind` and lets go of its blob.
  const withdraw = (kind) => {
    const link = links[kind];
    if (link.hasAttribute('href')) {
      URL.revokeObjectURL(link.href);
      urls = urls.filter((url) => url !== link.href);
    }
    link.hidden = true;
    link.removeAttribute('href');
  };

  // Hides every link and lets go of every blob.
  const clear = () => {
    urls.forEach((url) => URL.revokeObjectURL(url));
    urls = [];
    Object.values(links).forEach((link) => {
      link.hidden = true;
      link.removeAttribute('href');
    });
  };

  return { offer, withdraw, clear };
};

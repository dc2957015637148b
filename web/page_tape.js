// The tape's options, as xm2tarv-tap takes them: --loop plays the song over
// and over until a key, --org puts the code block at another address from
// #8000 up (decimal, #hex, $hex or 0xhex). Changing one makes the tape and
// the snapshot of the song on show again.
const orgError = 'Error: --org takes an address from #8000 to #FFFF, in uncontended memory';

// An address as xm2tarv-tap reads it, or null.
const parseAddress = (text) => {
  const match = /^(?:([#$]|0[xX])([0-9a-fA-F]{1,6})|([0-9]{1,6}))$/.exec(text.trim());
  if (!match) return null;
  return match[3] !== undefined ? Number.parseInt(match[3], 10) : Number.parseInt(match[2], 16);
};

const makeTapeOptions = ({ loop, org, note }, changed) => {
  // The options, or the program's line for an address it refuses.
  const options = () => {
    const address = parseAddress(org.value);
    if (address === null || address < 0x8000 || address > 0xffff) return { error: orgError };
    return { address, loop: loop.checked };
  };
  // Says what the options make, or why there is no tape.
  const show = (error) => {
    note.textContent = error ?? '';
    note.classList.toggle('error', Boolean(error));
    org.setAttribute('aria-invalid', error ? 'true' : 'false');
  };
  const onChange = () => {
    const chosen = options();
    show(chosen.error ?? null);
    changed(chosen);
  };
  loop.addEventListener('change', onChange);
  org.addEventListener('change', onChange);
  return { options, show };
};

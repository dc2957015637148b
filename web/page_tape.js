// The tape's options, as xm2tarv-tap takes them: --loop plays the song over
// and over until a key, --joystick lets a Kempston joystick stop it too,
// --org puts the code block at another address. The
// page keeps the text on screen as it is; the worker reads it by the
// program's own rule and answers with the program's line for one it refuses.
// Any change, a keystroke in the field included, asks for the files again.
const makeTapeOptions = ({ loop, joystick, org, note }, changed) => {
  // The options on screen.
  const options = () => ({ org: org.value, loop: loop.checked, joystick: joystick.checked });
  // Says why there is no tape, or nothing.
  const show = (error) => {
    note.textContent = error ? error.trim() : '';
    note.classList.toggle('error', Boolean(error));
    org.setAttribute('aria-invalid', error ? 'true' : 'false');
  };
  const onChange = () => changed(options());
  loop.addEventListener('change', onChange);
  joystick.addEventListener('change', onChange);
  org.addEventListener('input', onChange);
  org.addEventListener('change', onChange);
  return { options, show };
};

// Whether two sets of tape options are the same.
const sameTape = (a, b) => Boolean(a && b) && a.org === b.org && a.loop === b.loop && a.joystick === b.joystick;

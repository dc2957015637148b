// The preview's player: the audio element, loaded with a rendered WAV and
// unloaded the moment another module comes, so that nothing sounds without
// a player on show. Space plays and pauses it from anywhere but a field that
// takes the key itself; while a new preview of the song renders, Space says
// whether it is to play once loaded (`whileLoading`, true when it took the key).
const makePlayer = (audio, { whileLoading = () => false } = {}) => {
  const loaded = () => audio.hasAttribute('src');

  // Stops and forgets the song: no sound, no position.
  const unload = () => {
    audio.pause();
    audio.removeAttribute('src');
    audio.load();
  };

  // Where the song is and whether it plays, for a new preview to go on from.
  const place = () => (loaded() ? { time: audio.currentTime, playing: !audio.paused,
                                    duration: audio.duration || 0 } : null);

  // Loads `url`; once it is known how long it is, `then(duration)` gives
  // the time to start at and whether to play.
  const load = (url, then) => {
    audio.src = url;
    audio.addEventListener('loadedmetadata', () => {
      const { time, playing } = then(audio.duration);
      if (time > 0) audio.currentTime = Math.min(time, audio.duration);
      if (playing) audio.play().catch(() => {});
    }, { once: true });
  };

  const seek = (seconds) => {
    if (!loaded()) return;
    audio.currentTime = Math.max(0, Math.min(seconds, audio.duration || seconds));
  };
  const play = () => {
    if (loaded()) audio.play().catch(() => {});
  };
  const toggle = () => {
    if (!loaded()) return whileLoading();
    if (audio.paused) play();
    else audio.pause();
    return true;
  };

  // Elements where Space is the element's own: a field one types in, a list
  // it opens, a box it ticks, the player's own controls. On a button or a
  // link (a dropped song's included) Space plays, and Enter presses it.
  const textFields = 'input:not([type]), input[type=text], input[type=search], input[type=number], input[type=email], ' +
                     'input[type=url], input[type=tel], input[type=password], textarea';
  const ownsSpace = (target) => target instanceof Element &&
    (target.closest(`${textFields}, select, input[type=checkbox], input[type=radio], input[type=range], audio, video, ` +
                    '[contenteditable=""], [contenteditable=true]') !== null);
  document.addEventListener('keydown', (event) => {
    if (event.key !== ' ' || event.ctrlKey || event.altKey || event.metaKey || ownsSpace(event.target)) return;
    if (!event.repeat) toggle();
    event.preventDefault();
  });
  // A button pressed by Space acts on its key's release: the key was the player's.
  document.addEventListener('keyup', (event) => {
    if (event.key === ' ' && !ownsSpace(event.target) && event.target instanceof Element &&
        event.target.closest('button, summary, input[type=file]')) event.preventDefault();
  });

  return { loaded, unload, place, load, seek, play, toggle, time: () => audio.currentTime || 0,
           playing: () => loaded() && !audio.paused };
};

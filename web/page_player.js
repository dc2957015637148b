// The preview's player: the audio element, loaded with a rendered WAV and
// unloaded the moment another module comes, so that nothing sounds without
// a player on show. Space plays and pauses it from anywhere but a field that
// takes the key itself.
const makePlayer = (audio) => {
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
    if (!loaded()) return false;
    if (audio.paused) play();
    else audio.pause();
    return true;
  };

  // Elements where Space is the element's own: typing, choosing, pressing.
  const ownsSpace = (target) => target instanceof Element &&
    (target.closest('input, textarea, select, button, audio, video, summary, [contenteditable=""], [contenteditable=true]') !== null);
  document.addEventListener('keydown', (event) => {
    if (event.key !== ' ' || event.ctrlKey || event.altKey || event.metaKey || ownsSpace(event.target)) return;
    if (toggle()) event.preventDefault();
  });

  return { loaded, unload, place, load, seek, play, toggle, time: () => audio.currentTime || 0,
           playing: () => loaded() && !audio.paused };
};

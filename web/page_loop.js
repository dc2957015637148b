// A stretch of the song played over and over: dragged across the picture,
// or set on it with [ at its start and ] at its end (the playhead's place);
// Escape ends it. The playhead goes back to its start when it reaches its
// end, from wherever it came. The stretch is kept as song places (a row and
// the share of it), so that another machine, speaker or voices keep it on
// the same rows.
const makeLoop = (canvas, picture, player, redraw, scoreOnShow) => {
  let stretch = null;  // { from, to } as song places
  let dragged = null;  // the stretch being dragged, in seconds, before the button is let go
  let press = null;    // where the button went down, in CSS pixels, and whether it moved since
  let swallow = false;

  const between = (a, b) => ({ from: Math.min(a, b), to: Math.max(a, b) });
  // The stretch in seconds of the preview on show; its end at the preview's end when it lies past it.
  const inSeconds = () => {
    const score = scoreOnShow();
    if (!stretch || !score) return null;
    const from = score.timeOfPlace(stretch.from);
    if (from === null) return null;
    const to = stretch.to === Number.POSITIVE_INFINITY ? score.length : score.timeOfPlace(stretch.to) ?? score.length;
    return { from, to };
  };
  // Sets the stretch to `next` ({ from, to } seconds), or ends it.
  const set = (next) => {
    const score = scoreOnShow();
    stretch = next && score && next.to - next.from >= 0.05 ?
      { from: score.songPlaceAt(next.from), to: next.to >= score.length ? Number.POSITIVE_INFINITY : score.songPlaceAt(next.to) }
      : null;
    redraw();
  };

  canvas.addEventListener('mousedown', (event) => {
    if (event.button === 0) press = { x: event.offsetX, moved: false };
  });
  canvas.addEventListener('mousemove', (event) => {
    if (!press || (event.buttons & 1) === 0) return;
    if (Math.abs(event.offsetX - press.x) > 4) press.moved = true;
    if (!press.moved) return;
    dragged = between(picture.secondsAt(press.x), picture.secondsAt(event.offsetX));
    redraw();
  });
  window.addEventListener('mouseup', () => {
    if (press && press.moved && dragged) {
      set(dragged);
      swallow = true;  // the click that ends a drag does not seek
    }
    press = null;
    dragged = null;
  });

  // Handles [ ] and Escape on the picture; true when the key was the loop's.
  const key = (event) => {
    const now = player.time();
    const shown = inSeconds();
    if (event.key === '[') set(between(now, shown ? Math.max(shown.to, now) : Number.POSITIVE_INFINITY));
    else if (event.key === ']') set(between(shown ? Math.min(shown.from, now) : 0, now));
    else if (event.key === 'Escape' && stretch) set(null);
    else return false;
    return true;
  };

  // Back to the stretch's start once the playhead has reached its end, or
  // just before the end of the preview (`length` seconds), before the player stops there.
  const wrap = (length) => {
    const shown = inSeconds();
    if (shown && player.playing() && player.time() >= Math.min(shown.to, length - 0.05)) player.seek(shown.from);
  };

  const swallowsClick = () => {
    const was = swallow;
    swallow = false;
    return was;
  };

  return { shown: () => dragged ?? inSeconds(), places: () => stretch, set, key, wrap, swallowsClick,
           clear: () => { stretch = null; } };
};

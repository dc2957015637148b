// A stretch of the song played over and over: dragged across the picture,
// or set on it with [ at its start and ] at its end (the playhead's place);
// Escape ends it. The playhead goes back to its start when it reaches its end.
const makeLoop = (canvas, picture, player, redraw) => {
  let stretch = null;  // { from, to } in seconds
  let dragged = null;  // the stretch being dragged, before the button is let go
  let press = null;    // where the button went down, in CSS pixels, and whether it moved since
  let swallow = false;

  const between = (a, b) => ({ from: Math.min(a, b), to: Math.max(a, b) });
  const set = (next) => {
    stretch = next && next.to - next.from >= 0.05 ? next : null;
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
    if (event.key === '[') set(between(now, stretch ? Math.max(stretch.to, now) : Number.POSITIVE_INFINITY));
    else if (event.key === ']') set(between(stretch ? Math.min(stretch.from, now) : 0, now));
    else if (event.key === 'Escape' && stretch) set(null);
    else return false;
    return true;
  };

  // Back to the stretch's start once the playhead has reached its end, or
  // just before the end of the song (`length` seconds), before the player stops there.
  const wrap = (length) => {
    if (stretch && player.playing() && player.time() >= Math.min(stretch.to, length - 0.05)) player.seek(stretch.from);
  };

  const swallowsClick = () => {
    const was = swallow;
    swallow = false;
    return was;
  };

  return { shown: () => dragged ?? stretch, set, key, wrap, swallowsClick, clear: () => { stretch = null; } };
};

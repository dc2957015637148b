// Using the picture: the readout of where the playhead is, the tip under
// it for what the pointer is over, a click to play from there, the legend,
// and the keys: the arrows step through the marks (with Shift to the next
// mark of another kind), Page Up and Page Down go by order position, Home
// and End to the start and the end, Enter plays from the focused mark; and a
// loop of a stretch (page_loop.js).
const makePictureUse = ({ canvas, tip, readout, legend, markSaid, box }, picture, player) => {
  let score = null;
  let focused = null;  // the index of the focused mark, or null

  const draw = () => {
    if (!score) return;
    loop.wrap(score.length);
    const seconds = player.time();
    const stretch = loop.shown();
    const end = Math.min(stretch ? stretch.to : 0, score.length);
    picture.draw(seconds, focused, stretch ? { from: stretch.from, to: end } : null);
    const at = score.placeAt(seconds);
    const text = `${clock(seconds)} of ${lengthClock(score.length)} · position ${hex(at.position, 2)} · ` +
                 `pattern #${hex(at.pattern, 2)} · row ${hex(at.row, 2)}` +
                 `${stretch ? ` · loop ${clock(stretch.from)} to ${clock(end)}` : ''}`;
    if (readout.textContent !== text) readout.textContent = text;
    // The stretch as song places (row and share of it), for anyone checking that a change keeps it.
    const places = loop.places();
    readout.dataset.loop = places ? `${places.from} ${places.to}` : '';
  };
  const loop = makeLoop(canvas, picture, player, draw, () => score);

  // What lies at `seconds`: the place and what each voice plays there.
  const describePlace = (seconds) => {
    const at = score.placeAt(seconds);
    return `${clock(seconds)} (pos:${hex(at.position, 2)} ptn:#${hex(at.pattern, 2)} row:${hex(at.row, 2)}): ` +
           `voice 0 ${score.soundOf(at.codes[0], 0)}, voice 1 ${score.soundOf(at.codes[1], 1)}`;
  };

  const focusMark = (index) => {
    if (!score || score.markCount === 0) return;
    focused = Math.max(0, Math.min(index, score.markCount - 1));
    const text = describeMark(score.markAt(focused));
    markSaid.textContent = text;
    tip.textContent = text;
    player.seek(score.times[focused]);
    draw();
  };

  // Goes to `seconds`, away from any mark, and says where that is.
  const goTo = (seconds) => {
    focused = null;
    player.seek(seconds);
    const text = describePlace(Math.min(seconds, score.length));
    markSaid.textContent = text;
    tip.textContent = text;
    draw();
  };

  // The next (step 1) or previous (-1) mark from the focused one, or from the playhead.
  const stepMark = (step, otherKind) => {
    const { markCount, kindOfMark: kinds, times } = score;
    const now = player.time();
    let index = focused;
    if (index === null) {
      index = times.findIndex((t) => t >= now - 1e-6) - (step > 0 ? 1 : 0);
      if (step > 0 && index === -2) return;  // no mark after the playhead
      if (step < 0 && index === -1) index = markCount;
    }
    const kind = focused !== null ? kinds[focused] : null;
    for (let next = index + step; next >= 0 && next < markCount; next += step) {
      if (!otherKind || kind === null || kinds[next] !== kind) {
        focusMark(next);
        return;
      }
    }
  };

  const stepPosition = (step) => {
    const now = player.time();
    const current = score.positionOfRow(score.rowAt(now));
    let target = current + step;
    // Page Up from inside a position goes to its start first.
    if (step < 0 && now - score.positionTime(current) > 0.25) target = current;
    target = Math.max(0, Math.min(target, score.positions.length - 1));
    goTo(score.positionTime(target));
  };

  canvas.addEventListener('keydown', (event) => {
    if (!score) return;
    if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') stepMark(event.key === 'ArrowRight' ? 1 : -1, event.shiftKey);
    else if (event.key === 'PageDown' || event.key === 'PageUp') stepPosition(event.key === 'PageDown' ? 1 : -1);
    else if (event.key === 'Home') goTo(0);
    else if (event.key === 'End') goTo(score.length);
    else if (loop.key(event)) draw();
    else if (event.key === 'Enter') {
      if (focused !== null) player.seek(score.times[focused]);
      player.play();
    } else {
      return;
    }
    event.preventDefault();
  });
  canvas.addEventListener('mousemove', (event) => {
    if (!score) return;
    const index = picture.overMarks(event.offsetY) ? picture.markNear(event.offsetX) : -1;
    tip.textContent = index >= 0 ? describeMark(score.markAt(index)) : describePlace(picture.secondsAt(event.offsetX));
  });
  canvas.addEventListener('mouseleave', () => { tip.textContent = ''; });
  canvas.addEventListener('click', (event) => {
    if (!score || loop.swallowsClick()) return;
    const index = picture.overMarks(event.offsetY) ? picture.markNear(event.offsetX) : -1;
    if (index >= 0) focusMark(index);
    else goTo(picture.secondsAt(event.offsetX));
  });
  canvas.addEventListener('blur', () => { tip.textContent = ''; });
  window.addEventListener('resize', draw);

  const showLegend = () => {
    legend.textContent = '';
    const item = (colour, text, kind = null) => {
      const entry = document.createElement('li');
      if (kind !== null) entry.dataset.kind = String(kind);
      const swatch = document.createElement('span');
      swatch.style.background = colour;
      entry.append(swatch, text);
      legend.append(entry);
    };
    if (score.ranges[0]) item(laneColours[0], 'Voice 0');
    if (score.ranges[1]) item(laneColours[1], 'Voice 1');
    if (score.hits) item(hitColour, 'Hits');
    const counts = score.kindCounts;
    markKinds.forEach((kind, index) => {
      if (counts[index] > 0) item(kind.colour, `${kind.label} (${counts[index]})`, index);
    });
  };

  // Shows `shown`, the score of the song on show or of its new preview: a
  // stretch looped is kept on its rows (clear() ends it with the song).
  const show = (shown) => {
    score = shown;
    focused = null;
    markSaid.textContent = '';
    tip.textContent = '';
    box.classList.remove('stale');
    picture.show(score);
    showLegend();
  };
  const clear = () => {
    loop.clear();
    score = null;
    focused = null;
    markSaid.textContent = '';
    tip.textContent = '';
    readout.textContent = '';
    picture.clear();
  };
  // The first mark of kind `kind`, or -1.
  const firstMarkOf = (kind) => (score ? score.kindOfMark.indexOf(kind) : -1);
  // The mark of the converter's line `line` (0 the first), or -1.
  const markOfWarning = (line) => (score ? score.markOfWarning(line) : -1);

  return { show, clear, draw, focusMark, firstMarkOf, markOfWarning, score: () => score };
};

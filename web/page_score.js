// The song as the picture reads it: each row's start and codes, where each
// order position starts, the marks of the report's places and of the
// converter's warnings, all in seconds of the preview on show.

// The kinds of mark, in the order of their numbers: the report's counted
// kinds (from the converter: the label its line starts with, a colour and
// what one mark is called), then the converter's warnings that name a place.
const warningKind = { label: 'Converter warnings', colour: '#ff8787', name: 'converter warning' };
let markKinds = [warningKind];
let hitCode = null;  // the converter's
let facts = null;    // the converter's facts (page_worker.js)

// Takes what the page draws by from the converter: the hit's code, the kinds of mark, the notes' codes.
const setFacts = (taken) => {
  facts = taken;
  hitCode = facts.hitCode;
  markKinds = [...facts.findings, warningKind];
};

const hex = (value, digits) => value.toString(16).padStart(digits, '0');
const placeText = (mark) => `(pos:${hex(mark.position, 2)} ptn:#${hex(mark.pattern, 2)} row:${hex(mark.row, 2)}` +
                            `${mark.channel === null ? '' : ` chn:${mark.channel}`})`;
const clock = (seconds) => {
  const tenths = Math.max(0, Math.floor(seconds * 10 + 1e-6));
  return `${Math.floor(tenths / 600)}:${String(Math.floor(tenths / 10) % 60).padStart(2, '0')}.${tenths % 10}`;
};
// A length as the report gives it: minutes, seconds and tenths, rounded.
const lengthClock = (seconds) => clock(Math.round(seconds * 10) / 10);
const semitoneNames = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
// The name of XM note `note` (1 is C-0).
const noteName = (note) => `${semitoneNames[(note - 1) % 12]}${Math.floor((note - 1) / 12)}`;

// The played positions from the glue's words (first row, pattern, rows a position).
const positionsOf = (words) => {
  const positions = [];
  for (let i = 0; i + 2 < words.length; i += 3) {
    positions.push({ position: i / 3, start: words[i], pattern: words[i + 1], rows: words[i + 2] });
  }
  return positions;
};

// The score of a rendered song: `rows` (start, code 0, code 1 a row), the
// worker's `marks` (marksOf in worker.js: the glue's words, times, each
// line's mark, each mark's kind and the count of each kind), the played
// `positions` (positionsOf), the `noteCodes` of notes 1 to 96, the
// converter's `lines`, and the preview's `length` in seconds.
const makeScore = ({ rows, marks, positions, noteCodes, lines, length }) => {
  const rowCount = rows.length / 3;
  // Kept as the worker's words, a mark made only when asked for, so that a
  // song of millions of them costs no more than their arrays.
  const { words, times, lineMarks, lineWhats, whats, kindOfMark } = marks;
  const markCount = times.length;
  const kindCounts = [...marks.kindCounts];
  const timeOfRow = (row) => (row < rowCount ? rows[3 * row] : length);
  const markAt = (index) => {
    const at = 5 * index;
    const channel = words[at + 3] & 0xff;
    const mark = { kind: words[at], songRow: words[at + 1], position: words[at + 2] >>> 16, row: words[at + 2] & 0xffff,
                   pattern: words[at + 3] >>> 8, channel: channel === 0xff ? null : channel };
    if (words[at] === markKinds.length - 1) mark.what = whats[lineWhats[words[at + 4]]];
    return mark;
  };
  // The index of the mark of the converter's line `line` (0 the first), or -1.
  const markOfWarning = (line) => (line < lineMarks.length ? lineMarks[line] : -1);

  // The last index in 0..count-1 whose value is at most `value`, or -1.
  const lastAtMost = (count, valueAt, value) => {
    let low = 0, high = count - 1, found = -1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      if (valueAt(middle) <= value) {
        found = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    return found;
  };
  // A player set to a row's start may read back a hair before it: half a millisecond counts as there.
  const rowAt = (seconds) => Math.max(0, lastAtMost(rowCount, (r) => rows[3 * r], seconds + 5e-4));
  const positionOfRow = (row) => Math.max(0, lastAtMost(positions.length, (p) => positions[p].start, row));
  // The order position, its pattern and the row in it at `seconds`.
  const placeAt = (seconds) => {
    const songRow = rowAt(seconds);
    const at = positions[positionOfRow(songRow)] ?? { position: 0, start: 0, pattern: 0 };
    return { songRow, position: at.position, pattern: at.pattern, row: songRow - at.start,
             codes: rowCount > 0 ? [rows[3 * songRow + 1], rows[3 * songRow + 2]] : [0, 0] };
  };
  const positionTime = (position) => timeOfRow(positions[position].start);
  // Where row `row` ends: the next row's start, or the preview's end.
  const rowEnd = (row) => (row + 1 < rowCount ? rows[3 * (row + 1)] : length);
  // The song's place at `seconds`: the song row playing there and the share of it played, as one number.
  const songPlaceAt = (seconds) => {
    if (rowCount === 0) return 0;
    const row = rowAt(seconds);
    const start = rows[3 * row];
    const share = rowEnd(row) > start ? (seconds - start) / (rowEnd(row) - start) : 0;
    return row + Math.max(0, Math.min(share, 0.999999));
  };
  // The time of song place `place` (as songPlaceAt gives it), or null when it lies past the preview's cut.
  const timeOfPlace = (place) => {
    const row = Math.floor(place);
    if (row >= rowCount) return row === 0 ? 0 : null;
    const start = rows[3 * row];
    return start + (place - row) * (rowEnd(row) - start);
  };

  // The lowest and highest code each voice plays (the hit aside), or null.
  const ranges = [0, 1].map((voice) => {
    let low = Infinity, high = -Infinity;
    for (let r = 0; r < rowCount; ++r) {
      const code = rows[3 * r + 1 + voice];
      if (code === 0 || (voice === 0 && code === hitCode)) continue;
      low = Math.min(low, code);
      high = Math.max(high, code);
    }
    return low <= high ? { low, high } : null;
  });
  const hits = (() => {
    for (let r = 0; r < rowCount; ++r) if (rows[3 * r + 1] === hitCode) return true;
    return false;
  })();

  // The note a code plays, by the nearest note's code (a finetune lies between).
  const noteOf = (code) => {
    let best = 0, distance = Infinity;
    noteCodes.forEach((noteCode, index) => {
      if (noteCode === 0) return;
      const off = Math.abs(Math.log(code / noteCode));
      if (off < distance) {
        distance = off;
        best = index + 1;
      }
    });
    return best;
  };
  const soundOf = (code, voice) => {
    if (code === 0) return 'silent';
    if (voice === 0 && code === hitCode) return 'the hit';
    return noteName(noteOf(code));
  };

  return { rows, rowCount, length, positions, markCount, kindOfMark, kindCounts, times, markAt, markOfWarning,
           ranges, hits, noteCodes,
           timeOfRow, rowAt, placeAt, positionOfRow, positionTime, songPlaceAt, timeOfPlace, soundOf };
};

// What a mark is and where, as the tip and a screen reader say it.
const describeMark = (mark) => {
  const what = mark.what ? `${warningKind.name}: ${mark.what}` : markKinds[mark.kind].name;
  return `${what} at ${placeText(mark)}`;
};

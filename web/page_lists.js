// The converter's lines drawn as lists: its warnings beside the status
// line, its console's lines, a long list drawn a piece a frame, and the
// report's lines.

// Appends `count` list items made by `make(index)` to the list `into`, a
// piece a frame, so that no task of the page's grows long. Each piece is a
// list of its own that the browser lays out only when in sight (its items
// are read as the outer list's).
const inPieces = (count, make, into) => {
  const piece = 500;
  let next = 0;
  const step = () => {
    const holder = document.createElement('li');
    holder.className = 'piece';
    holder.setAttribute('role', 'none');
    const part = document.createElement('ul');
    part.setAttribute('role', 'none');
    for (const end = Math.min(count, next + piece); next < end; ++next) part.append(make(next));
    holder.style.containIntrinsicSize = `auto ${1.35 * part.childElementCount}em`;
    holder.append(part);
    into.append(holder);
    if (next < count) requestAnimationFrame(step);
  };
  step();
};

// The lists in `warnings` and `messages`, with `more` to say how many lines
// the console leaves out, and the report in `report`; `markLink(text, find)`
// a link to the mark `find()` gives, of `marks` (page_picture_use.js).
const makeLists = ({ warnings, messages, more: messagesMore, report }, markLink, marks) => {
  const warningLink = (line, text) => markLink(text, () => marks.markOfWarning(line));
  // The converter's warnings beside the status line, each that names a place
  // linked to its mark in `song` (a score): the first few at once, the rest
  // folded under a count and drawn in pieces when asked for.
  const warningsAtOnce = 20;
  const showWarnings = (lines, song) => {
    warnings.textContent = '';
    const item = (line) => {
      const entry = document.createElement('li');
      entry.append(song && song.markOfWarning(line) >= 0 ? warningLink(line, lines[line]) : lines[line]);
      return entry;
    };
    for (let line = 0; line < Math.min(lines.length, warningsAtOnce); ++line) warnings.append(item(line));
    if (lines.length > warningsAtOnce) {
      const more = document.createElement('li');
      more.className = 'more';
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = `Show the other ${(lines.length - warningsAtOnce).toLocaleString('en-GB')} warnings`;
      button.addEventListener('click', () => {
        more.remove();
        inPieces(lines.length - warningsAtOnce, (index) => item(warningsAtOnce + index), warnings);
      });
      more.append(button);
      warnings.append(more);
    }
    warnings.hidden = lines.length === 0;
  };

  // The converter's lines in its console: past the first few hundred, folded
  // under a count (every warning among them is in the warnings' list).
  const linesAtOnce = 200;
  const showMessages = (lines) => {
    messages.textContent = lines.slice(0, linesAtOnce).map((line) => `${line}\n`).join('');
    messagesMore.hidden = lines.length <= linesAtOnce;
    messagesMore.textContent = `… and ${(lines.length - linesAtOnce).toLocaleString('en-GB')} more lines, ` +
                               'each in the warnings\' list above.';
  };

  // The report, its counted kinds' lines linked to their first mark.
  const showReport = (text) => {
    report.textContent = '';
    for (const line of text.split('\n')) {
      if (line === '') continue;
      const kind = markKinds.findIndex((k) => line.startsWith(`${k.label}:`));
      const first = kind >= 0 ? marks.firstMarkOf(kind) : -1;
      if (first >= 0) {
        const link = markLink(line, () => marks.firstMarkOf(kind));
        link.dataset.kind = String(kind);
        report.append(link, '\n');
      } else {
        report.append(line, '\n');
      }
    }
  };
  return { showWarnings, showMessages, showReport };
};

// The place in the song across a change, for desk.mjs's scenarios (the
// driver `d` and the fixtures are described there): the order position, the
// row and the stretch looped kept across machines, speakers and voices, past
// the preview's cut too; another file starting at the start; and the keys
// while the song renders again.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, utimesSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { settled, playing, playerState, textOf } from './page_reads.mjs';

// Where the player stands, as the readout says it, once it has settled there.
async function placeShown(d) {
  await d.waitFor(() => {
    const audio = document.getElementById('preview');
    return audio.readyState >= 1 && !audio.seeking && document.getElementById('readout').textContent !== '';
  });
  // The readout follows the player's next frame.
  await d.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  return d.page.evaluate(() => {
    const readout = document.getElementById('readout');
    const [, position, pattern, row] = / · position ([0-9a-f]{2}) · pattern #([0-9a-f]{2}) · row ([0-9a-f]{2})/
      .exec(readout.textContent);
    return { position, pattern, row, loop: readout.dataset.loop, time: document.getElementById('preview').currentTime,
             duration: document.getElementById('preview').duration };
  });
}

const seek = (d, seconds) => d.page.evaluate((at) => { document.getElementById('preview').currentTime = at; }, seconds);

// A song of 15 minutes, paused at 8:20 with a stretch looped after it: each
// machine, speaker and voices keeps the order position, the row and the
// stretch as rows; a place the next machine's 10 minutes do not reach is
// said to lie past them; another file of the same name starts at the start.
export async function placeAcrossChanges(d, { longer }) {
  await d.give(longer, 'song.xm');
  await settled(d);
  await d.page.focus('#picture');
  await seek(d, 520);
  await placeShown(d);
  await d.press(']');
  await seek(d, 500);
  await placeShown(d);
  await d.press('[');
  const first = await placeShown(d);
  assert.notEqual(first.loop, '', 'a stretch is looped');
  for (const [id, value] of [['machine', 'pentagon'], ['speaker', 'tv'], ['solo', '1'], ['machine', '128k'],
                             ['solo', '-1'], ['machine', 'ideal'], ['speaker', 'line'], ['machine', 'pentagon']]) {
    await d.select(id, value);
    await settled(d);
    const now = await placeShown(d);
    const what = `${id} ${value}: ${JSON.stringify([first, now])}`;
    assert.deepEqual([now.position, now.pattern, now.row], [first.position, first.pattern, first.row], what);
    assert.equal(now.loop, first.loop, `the stretch looped is kept as rows: ${what}`);
    assert.equal((await playerState(d)).paused, true, 'still paused');
  }
  // The Pentagon plays its rows the fastest: its last row lies past the 48K's 10 minutes.
  const pentagon = await placeShown(d);
  assert.ok(Math.abs(pentagon.time - 500) > 5, `another machine plays 8:20's row at another time: ${pentagon.time}`);
  await d.press('Escape');
  await seek(d, pentagon.duration - 0.5);
  await placeShown(d);
  await d.select('machine', '48k');
  await settled(d);
  const past = await placeShown(d);
  assert.match(await textOf(d, 'machine-note'), /lies past this preview's 10 minutes/);
  assert.ok(past.duration - past.time < 0.01, `at the end of the 48K's preview: ${JSON.stringify(past)}`);

  // The same name, other bytes: the start; the same bytes saved elsewhere at another time: the start too.
  await seek(d, 100);
  await placeShown(d);
  const elsewhere = join(mkdtempSync(join(dirname(longer), 'elsewhere-')), 'song.xm');
  copyFileSync(longer, elsewhere);
  utimesSync(elsewhere, new Date(2001, 0, 1), new Date(2001, 0, 1));
  await d.give(elsewhere, 'song.xm');
  await settled(d);
  assert.equal((await placeShown(d)).time, 0, 'another folder\'s song.xm starts at the start');
  await seek(d, 100);
  await placeShown(d);
  await d.give(longer, 'song.xm');
  await settled(d);
  await seek(d, 100);
  await placeShown(d);
  await d.give(longer, 'song.xm');
  await settled(d);
  assert.ok(Math.abs((await placeShown(d)).time - 100) < 0.01, 'the same file chosen again goes on where it was');
}

// A stretch ahead of the playhead is entered when the playhead reaches it, and played over and over.
export async function loopAhead(d, { desk }) {
  await d.give(desk, 'desk.xm');
  await settled(d);
  await d.page.focus('#picture');
  await seek(d, 4.9);
  await placeShown(d);
  await d.press(']');
  await seek(d, 4);
  await placeShown(d);
  await d.press('[');
  await seek(d, 3);
  await placeShown(d);
  await d.press('Space');
  const seen = await d.page.evaluate(() => new Promise((done) => {
    const audio = document.getElementById('preview');
    const times = [];
    const started = performance.now();
    const look = () => {
      times.push(audio.currentTime);
      if (performance.now() - started < 3500) requestAnimationFrame(look);
      else done(times);
    };
    look();
  }));
  assert.ok(seen.some((time) => time >= 4 && time < 4.9), 'the playhead enters the stretch');
  const back = seen.findIndex((time, index) => index > 0 && time < seen[index - 1] - 0.5);
  assert.ok(back > 0 && seen[back] >= 3.9 && seen[back] < 4.2, `back to its start at its end: ${seen}`);
  assert.ok(seen.slice(back).every((time) => time >= 3.9 && time < 5.2), `within the stretch after: ${seen.slice(back)}`);
}

// While the song renders again for another machine: Space is kept (it plays
// once loaded, or not), and the page does not move; on a dropped song's
// button Space plays or pauses, and Enter converts it.
export async function keysWhileRendering(d, { long, example, desk }) {
  await d.give(long, 'long.xm');
  await settled(d);
  await d.page.evaluate(() => window.scrollTo(0, 250));
  await d.page.evaluate(() => document.activeElement.blur());
  await d.press('Space');
  await playing(d);
  const scrolled = await d.page.evaluate(() => window.scrollY);
  await d.page.evaluate(() => {
    window.moved = 0;
    const look = () => {
      window.moved = Math.max(window.moved, Math.abs(window.scrollY - window.scrolledAt));
      if (!window.stopLooking) requestAnimationFrame(look);
    };
    window.scrolledAt = window.scrollY;
    window.stopLooking = false;
    look();
  });
  await d.select('machine', 'pentagon');
  await d.page.evaluate(() => document.activeElement.blur());
  await d.press('Space');
  await settled(d);
  await placeShown(d);
  await new Promise((done) => setTimeout(done, 300));
  assert.equal((await playerState(d)).paused, true, 'Space while it rendered paused it');
  await d.page.evaluate(() => { window.stopLooking = true; });
  assert.equal(await d.page.evaluate(() => window.moved), 0, 'the page did not move while it rendered');
  assert.equal(await d.page.evaluate(() => window.scrollY), scrolled);

  await d.page.evaluate((dropped) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of dropped) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.getElementById('drop-zone').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
                                                                                cancelable: true }));
  }, [example, desk].map((path) => ({ name: path.endsWith('desk.xm') ? 'desk.xm' : 'example.xm',
                                      bytes: [...readFileSync(path)] })));
  await d.waitFor(() => /^Converted and rendered example\.xm/.test(document.getElementById('status').textContent));
  const run = await d.page.evaluate(() => document.getElementById('results').dataset.run);
  await d.page.focus('#dropped-list li:nth-child(2) button');
  await d.press('Space');
  await playing(d);
  assert.equal(await d.page.evaluate(() => document.getElementById('results').dataset.run), run,
               'Space on a dropped song\'s button plays, and converts nothing');
  assert.match(await textOf(d, 'status'), /^Converted and rendered example\.xm/);
  await d.press('Enter');
  await d.waitFor(() => /^Converted and rendered desk\.xm/.test(document.getElementById('status').textContent));
}

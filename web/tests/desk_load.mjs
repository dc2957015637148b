// The page under load, for desk.mjs's scenarios (the driver `d` and the
// fixtures are described there): 100 MB of noise, an empty file and the
// largest module the converter takes, with the longest task the page's own
// thread runs measured by the browser.
import assert from 'node:assert/strict';
import { settled, textOf, playerState, songPlaying } from './page_reads.mjs';

// Starts measuring the page's thread: the browser's own long-task entries
// where it reports them (Chromium), and in every browser the longest gap
// between two turns of a message loop on the page's thread, which no task
// can run inside of, so that a gap is at least as long as the longest task.
function startMeasuring(d) {
  return d.page.evaluate(() => {
    const measure = { tasks: [], gap: 0, stop: false,
                      longTasks: PerformanceObserver.supportedEntryTypes.includes('longtask') };
    window.measure = measure;
    if (measure.longTasks) {
      new PerformanceObserver((list) => list.getEntries().forEach((entry) => measure.tasks.push(entry.duration)))
        .observe({ type: 'longtask' });
    }
    const channel = new MessageChannel();
    let last = performance.now();
    channel.port1.onmessage = () => {
      const now = performance.now();
      measure.gap = Math.max(measure.gap, now - last);
      last = now;
      if (!measure.stop) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
  });
}

// Stops measuring; the longest task by the browser's entries (or null where
// it has none) and the longest gap, in milliseconds.
async function stopMeasuring(d) {
  // A task's entry comes a little after it ends.
  await new Promise((done) => setTimeout(done, 200));
  return d.page.evaluate(() => {
    window.measure.stop = true;
    const { tasks, gap, longTasks } = window.measure;
    return { longestTask: longTasks ? Math.max(0, ...tasks) : null, longestGap: gap };
  });
}

// Holds the longest task `figures` tell (what stopMeasuring gives) under
// 100 ms: the browser's own entries where it has them; else the longest
// gap, which holds the longest task.
function assertShort(figures, what) {
  // For the note on the page's speed, in the test's output.
  console.log(`${what}: ${JSON.stringify(figures)}`);
  if (figures.longestTask !== null) assert.ok(figures.longestTask < 100, `${what}: a task of ${figures.longestTask} ms`);
  else assert.ok(figures.longestGap < 100, `${what}: the page's thread held for ${figures.longestGap} ms`);
}

// While a song plays, 100 MB of noise, then an empty file: each rejected
// with the converter's own error, the song stopped the moment it is chosen,
// with no task on the page's thread of 100 ms or more. Then the largest
// module: converted, drawn, its 30,080 warnings all shown and each linked
// to its mark, the converter's console folded, and the song rendered again
// on another machine, with no such task either.
export async function largestResponsive(d, { example, noise, empty, largest, programs }) {
  await songPlaying(d, example);
  await startMeasuring(d);
  for (const [path, name] of [[noise, 'noise.xm'], [noise, 'noise.xm'], [empty, 'empty.xm']]) {
    await d.give(path, name);
    const stopped = await playerState(d);
    assert.deepEqual([stopped.sounding, stopped.src], [false, null], `nothing sounds once ${name} is chosen`);
    assert.match(await settled(d), new RegExp(`^The module was rejected: ${name.replace('.', '\\.')}`));
    assert.equal(await textOf(d, 'error'), programs(path).messages.trim().split('\n').at(-1));
  }
  assertShort(await stopMeasuring(d), '100 MB of noise and an empty file');

  const cli = programs(largest);
  const lines = cli.messages.trim().split('\n');
  await startMeasuring(d);
  await d.give(largest, 'largest.xm');
  const status = await settled(d);
  assert.match(status, new RegExp(`with ${lines.length} warnings\\.$`));
  await d.page.click('#warnings .more button');
  const items = '#warnings li:not(.piece):not(.more)';
  await d.waitFor(({ items, count }) => document.querySelectorAll(items).length === count, { items, count: lines.length });
  // The console holds the first lines, and says how many more the list holds.
  assert.equal(await textOf(d, 'messages'), lines.slice(0, 200).map((line) => `${line}\n`).join(''));
  assert.equal(await textOf(d, 'messages-more'),
               `… and ${(lines.length - 200).toLocaleString('en-GB')} more lines, each in the warnings' list above.`);
  await d.select('machine', 'pentagon');
  await settled(d);
  assertShort(await stopMeasuring(d), 'largest module');
  // Each warning is its line, and goes to its own place's mark.
  const shown = await d.page.evaluate((items) => [...document.querySelectorAll(items)].map((item) => item.textContent),
                                      items);
  assert.deepEqual(shown, lines);
  const follow = (index) => d.page.evaluate(({ items, index }) => document.querySelectorAll(`${items} a`)[index].click(),
                                            { items, index });
  await follow(2);
  assert.equal(await textOf(d, 'mark-said'), 'note out of range at (pos:00 ptn:#00 row:04 chn:1)');
  await follow(lines.length - 1);
  assert.equal(await textOf(d, 'mark-said'), 'converter warning: Note out of range at (pos:ea ptn:#ea row:fe chn:1)');
}

// The page as a composer keeps it open, asked the same of each browser:
// page.test.mjs runs these in Chromium, firefox.test.mjs in Firefox ESR,
// each through a driver `d` of its own:
//   d.page               the browser's page (evaluate, keyboard, mouse, focus)
//   d.give(path, name)   chooses the module at `path` in the file input as `name`
//   d.select(id, value)  picks `value` in the select `id`
//   d.waitFor(fn, arg)   waits until `fn(arg)` holds in the page
//   d.press(key, shift)  presses `key`, with Shift held when `shift`
//   d.download(id)       the bytes of the download link `id`
//   d.narrow(w, h)       makes the page's window `w` by `h` CSS pixels
// and the modules of `fixtures`: each a path, `programs(path)`, what the
// native programs make of one, `tap(path, options, output)`, what
// xm2tarv-tap makes of one with `options`, `menu(songs, options, output)`,
// what xm2tarv-tap --menu makes of `songs` ([[path, name]]), and
// `preview(path, options)`, the WAV xm2tarv-preview writes with them,
// `machines`, the programs' machine table, and `outputs`, xm2tarv-tap's
// output kinds (programs.mjs's machineFacts and outputFacts).
import assert from 'node:assert/strict';
import { tapeOptions, droppedTogether, voiceAlone, narrowScreen, oneLength, programmersOutputs } from './desk_files.mjs';
import { largestResponsive } from './desk_load.mjs';
import { downloadsOnScreen } from './desk_stale.mjs';
import { placeAcrossChanges, loopAhead, keysWhileRendering } from './desk_place.mjs';
import { settled, playerState, playing, songPlaying, textOf } from './page_reads.mjs';
import { diskOfDropped } from './desk_disk.mjs';

// A song plays; then a text file, an empty file and a module cut short: each
// stops it at once and leaves no player, and a new file stops it while it renders.
export async function rejectedAfterPlaying(d, { example, notXm, empty, cut, long }) {
  await songPlaying(d, example);
  for (const [path, name] of [[notXm, 'notes.txt'], [empty, 'empty.xm'], [cut, 'cut.xm']]) {
    await d.give(path, name);
    const status = await settled(d);
    assert.match(status, new RegExp(`^The module was rejected: ${name.replace('.', '\\.')}`));
    const state = await playerState(d);
    assert.equal(state.sounding, false, `nothing sounds after ${name}`);
    assert.equal(state.src, null, `the old preview is unloaded after ${name}`);
    assert.equal(state.hidden, true);
    assert.equal(state.placeholder, 'No preview: the module was rejected.');
    const before = state.time;
    await new Promise((done) => setTimeout(done, 300));
    assert.equal((await playerState(d)).time, before, 'the position does not move');
  }
  // Playing again, then a long song: silent from the moment it is chosen.
  await d.give(example, 'song.xm');
  await settled(d);
  await d.press('Space');
  await playing(d, 0.2);
  // Whether anything sounds at each change of the status line, until the new song is rendered.
  await d.page.evaluate(() => {
    window.heard = [];
    new MutationObserver(() => window.heard.push([document.getElementById('status').textContent,
      [...document.querySelectorAll('audio, video')].some((media) => !media.paused && media.currentSrc)]))
      .observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
  });
  await d.give(long, 'long.xm');
  await settled(d);
  const heard = await d.page.evaluate(() => window.heard);
  assert.ok(heard.some(([line]) => /Rendering the preview/.test(line)), JSON.stringify(heard));
  assert.deepEqual(heard.filter(([, sounding]) => sounding), [], 'nothing sounds while the new song is read and rendered');
  assert.equal((await playerState(d)).paused, true, 'a new song does not start by itself');
}

// Playing a long song at 40 s: another machine goes on at the same share of
// the song, still playing; the same file chosen again goes on where it was,
// with the page scrolled as it was and the picture still focused.
export async function placeKept(d, { long }) {
  await d.give(long, 'long.xm');
  await settled(d);
  await d.page.evaluate(() => { document.getElementById('preview').currentTime = 40; });
  await d.page.focus('#picture');
  await d.press('Space');
  await playing(d, 40);
  const before = await playerState(d);
  await d.select('machine', 'ideal');
  await settled(d);
  await playing(d);
  const after = await playerState(d);
  const expected = (before.time / before.duration) * after.duration;
  assert.ok(Math.abs(after.time - expected) < 1, `at ${after.time} s of ${after.duration}, expected ${expected}`);
  assert.ok(Math.abs(after.duration - before.duration) > 1,
            `the engine's units play the song at another length: ${JSON.stringify([before, after])}`);

  await d.page.evaluate(() => window.scrollTo(0, 300));
  const scrolled = await d.page.evaluate(() => window.scrollY);
  assert.ok(scrolled > 100, 'the page scrolls');
  await d.page.focus('#picture');
  const at = (await playerState(d)).time;
  await d.give(long, 'long.xm');
  await settled(d);
  await playing(d, at);
  const again = await playerState(d);
  assert.ok(again.time - at < 3, `on from ${at} s: ${again.time} s`);
  assert.equal(await d.page.evaluate(() => window.scrollY), scrolled, 'the scroll position is kept');
  assert.equal(await d.page.evaluate(() => document.activeElement.id), 'picture', 'the picture keeps the focus');
  await d.press('Space');
  assert.equal((await playerState(d)).paused, true, 'Space on the picture pauses');
}

// The status line counts the converter's warnings, they stand beside it, and
// one that names a place goes to its mark on the picture.
export async function warningsInSight(d, { desk, programs }) {
  const cli = programs(desk);
  await d.give(desk, 'desk.xm');
  const status = await settled(d);
  assert.match(status, /^Converted and rendered desk\.xm, read at \d\d:\d\d:\d\d, with 1 warning\.$/);
  const shown = await d.page.evaluate(() => [...document.querySelectorAll('#warnings li')].map((item) => item.textContent));
  assert.deepEqual(shown, cli.messages.trim().split('\n'));
  const box = await d.page.evaluate(() => {
    const place = (id) => document.getElementById(id).getBoundingClientRect();
    return { warnings: place('warnings').top, status: place('status').bottom, preview: place('play').top };
  });
  assert.ok(box.warnings >= box.status && box.warnings < box.preview, 'the warnings stand under the status line');
  await d.page.click('#warnings a');
  // The report marks that note too: the warning goes to its mark.
  assert.equal(await textOf(d, 'mark-said'), 'note out of range at (pos:02 ptn:#01 row:05 chn:1)');
  assert.match(await textOf(d, 'readout'), /· position 02 · pattern #01 · row 05$/);
  assert.equal(await d.page.evaluate(() => document.activeElement.id), 'picture');
}

// The keys: Space from the body plays and pauses; on the picture Home, End,
// Page Up and Down, the arrows (with Shift: another kind) and Enter.
export async function keys(d, { desk }) {
  await d.give(desk, 'desk.xm');
  await settled(d);
  await d.page.evaluate(() => document.activeElement.blur());
  await d.press('Space');
  await playing(d);
  const scrolled = await d.page.evaluate(() => window.scrollY);
  await d.press('Space');
  const paused = await playerState(d);
  assert.equal(paused.paused, true, 'Space from the body pauses');
  assert.equal(await d.page.evaluate(() => window.scrollY), scrolled, 'Space does not scroll');
  await d.page.focus('#picture');
  const readout = () => textOf(d, 'readout');
  await d.press('End');
  assert.ok(Math.abs((await playerState(d)).time - paused.duration) < 0.2, 'End goes to the end');
  await d.press('Home');
  assert.equal((await playerState(d)).time, 0);
  assert.match(await readout(), /^0:00\.0 of 0:07\.9 · position 00 · pattern #00 · row 00$/);
  await d.press('PageDown');
  await d.press('PageDown');
  assert.match(await readout(), /· position 02 · pattern #01 · row 00$/);
  await d.press('PageUp');
  assert.match(await readout(), /· position 01 · pattern #00 · row 00$/);
  // What the pointer's tip says of a place, the keys show too.
  assert.match(await textOf(d, 'mark-tip'), /^0:01\.9 \(pos:01 ptn:#00 row:00\): voice 0 C-4, voice 1 C-5$/);
  // From position 1 the next mark is the note out of range at position 2; Shift+→ then the silent note of another kind.
  await d.press('ArrowRight');
  assert.equal(await textOf(d, 'mark-said'), 'note out of range at (pos:02 ptn:#01 row:05 chn:1)');
  await d.press('ArrowRight', true);
  assert.equal(await textOf(d, 'mark-said'), 'silent note at (pos:03 ptn:#02 row:02 chn:0)');
  await d.press('ArrowLeft');
  assert.match(await textOf(d, 'mark-said'), /^note out of range/);
  await d.press('Enter');
  await playing(d);
  const state = await playerState(d);
  assert.ok(state.time >= 37 * 0.1235 - 0.01 && state.time < 45 * 0.1235, `Enter plays from the mark: ${state.time}`);
  assert.match(await textOf(d, 'picture-help'), /Shift\+← → to the next mark of\s+another kind/);
  // In a text field Space is the field's.
  await d.press('Space');
  assert.equal((await playerState(d)).paused, true);
  const org = () => d.page.evaluate(() => document.getElementById('tape-org').value);
  const shownOrg = await org();
  assert.notEqual(shownOrg, '', 'the field shows the tape\'s address');
  await d.page.focus('#tape-org');
  await d.press('Space');
  assert.equal((await playerState(d)).paused, true, 'Space in a text field does not play');
  assert.equal((await org()).trim(), shownOrg);
  assert.notEqual(await org(), shownOrg, 'the field took it');
}

// What the page shows is the song on show's: the placeholder only before a
// module, the chosen name in the input, the machine's note, a silent song called so.
export async function noStaleText(d, { desk, silent, cut, programs }) {
  assert.equal((await playerState(d)).placeholder, 'No preview yet: choose a module.');
  await d.give(cut, 'cut.xm');
  await settled(d);
  assert.equal((await playerState(d)).placeholder, 'No preview: the module was rejected.');
  await d.give(desk, 'desk.xm');
  await settled(d);
  const shown = await d.page.evaluate(() => ({ input: document.getElementById('module').files[0]?.name,
                                               placeholder: document.getElementById('no-preview').hidden,
                                               silence: document.getElementById('silence').hidden }));
  assert.deepEqual(shown, { input: 'desk.xm', placeholder: true, silence: true });
  assert.match(await textOf(d, 'machine-note'), /renders this song again/);
  await d.page.click('#report a');
  assert.equal(await textOf(d, 'mark-said'), 'silent note at (pos:03 ptn:#02 row:02 chn:0)');
  await d.give(silent, 'silent.xm');
  await settled(d);
  assert.equal(await textOf(d, 'mark-said'), '', 'no mark of the last song is spoken');
  assert.equal(await d.page.evaluate(() => document.getElementById('silence').hidden), false,
               'a song that plays nothing says so');
  assert.equal(await textOf(d, 'silence'), programs(silent).report.split('\n').find((line) => line.startsWith('Silence:')),
               'in the programs\' own words');
}

// The picture: the tip under the canvas, not on it, and each voice's line
// at least two device pixels thick.
export async function pictureReads(d, { desk }) {
  await d.give(desk, 'desk.xm');
  await settled(d);
  const box = await d.page.evaluate(() => {
    document.getElementById('picture').scrollIntoView({ block: 'center' });
    const r = document.getElementById('picture').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  await d.page.mouse.move(box.x + box.width * 0.3, box.y + 40);
  await d.waitFor(() => document.getElementById('mark-tip').textContent !== '');
  const tip = await d.page.evaluate(() => {
    const t = document.getElementById('mark-tip').getBoundingClientRect();
    return { top: t.top, text: document.getElementById('mark-tip').textContent };
  });
  assert.ok(tip.top >= box.y + box.height, 'the tip stands under the picture');
  assert.match(tip.text, /^0:0\d\.\d \(pos:0\d ptn:#0\d row:[0-9a-f]{2}\): voice 0 [A-G][-#]\d, voice 1 /);
  // Each voice's colour in a column of the picture, in runs of device pixels.
  const runs = await d.page.evaluate(() => {
    const canvas = document.getElementById('picture');
    const context = canvas.getContext('2d');
    const x = Math.round(canvas.width * 0.2);
    const column = context.getImageData(x, 0, 1, canvas.height).data;
    const colours = [[0x63, 0xe6, 0xbe], [0x91, 0xa7, 0xff]];
    return colours.map((colour) => {
      let longest = 0, run = 0;
      for (let y = 0; y < canvas.height; ++y) {
        const same = colour.every((value, i) => Math.abs(column[4 * y + i] - value) < 8);
        run = same ? run + 1 : 0;
        longest = Math.max(longest, run);
      }
      return longest;
    });
  });
  assert.ok(runs[0] >= 2 && runs[1] >= 2, `lines of ${runs} device pixels`);
}

// A stretch looped: set with [ and ] on the picture, it plays over and over;
// dragged across the picture, it is set there; Escape ends it.
export async function loopedStretch(d, { desk }) {
  await d.give(desk, 'desk.xm');
  await settled(d);
  await d.page.focus('#picture');
  await d.press('Home');
  await d.press('PageDown');
  await d.press('[');
  await d.press('PageDown');
  await d.press(']');
  const [from, to] = [16 * 0.1235, 32 * 0.1235];
  assert.match(await textOf(d, 'readout'), / · loop 0:01\.9 to 0:03\.9$/);
  await d.press('PageUp');
  await d.press('Space');
  await playing(d);
  // Where the player stands at each frame, once it plays: for a stretch and a
  // half, and on until it has gone back to the stretch's start (a loaded
  // machine may start the sound late), but never past five stretches.
  const seen = await d.page.evaluate((stretch) => new Promise((done) => {
    const audio = document.getElementById('preview');
    const times = [];
    const started = performance.now();
    const look = () => {
      times.push(audio.currentTime);
      const wrapped = times.some((time, index) => index > 0 && time < times[index - 1] - 0.5);
      const waited = performance.now() - started;
      if (waited < 5 * stretch && (waited < 1.5 * stretch || !wrapped)) requestAnimationFrame(look);
      else done(times);
    };
    look();
  }), (to - from) * 1000);
  assert.ok(seen.every((time) => time >= from - 0.05 && time <= to + 0.3), `within the stretch: ${seen}`);
  assert.ok(seen.some((time, index) => index > 0 && time < seen[index - 1] - 0.5), 'back to its start at its end');
  await d.press('Escape');
  assert.doesNotMatch(await textOf(d, 'readout'), /loop/);
  // Dragged from a quarter of the song to a half.
  const box = await d.page.evaluate(() => {
    const canvas = document.getElementById('picture');
    canvas.scrollIntoView({ block: 'center' });
    const r = canvas.getBoundingClientRect();
    return { x: r.x, y: r.y, from: Number(canvas.dataset.timeFrom), to: Number(canvas.dataset.timeTo) };
  });
  const at = (share) => box.x + box.from + share * (box.to - box.from);
  await d.page.mouse.move(at(0.25), box.y + 40);
  await d.page.mouse.down();
  await d.page.mouse.move(at(0.375), box.y + 40);
  await d.page.mouse.move(at(0.5), box.y + 40);
  await d.page.mouse.up();
  const [, loopFrom, loopTo] = / · loop (0:0\d\.\d) to (0:0\d\.\d)$/.exec(await textOf(d, 'readout'));
  assert.deepEqual([loopFrom, loopTo], ['0:01.9', '0:03.9']);
}

// Each scenario, by what the composer meets.
export const deskScenarios = [
  ['a rejected file after a playing song stops it at once; a new file is silent while it renders', rejectedAfterPlaying],
  ['the machine changed at 40 s and the same file chosen again keep the place, the playing, the scroll, the focus',
   placeKept],
  ['the converter\'s warnings stand beside the status line, counted, and go to their marks', warningsInSight],
  ['the keyboard: Space from the body, and Home, End, Page Up/Down, the arrows and Enter on the picture', keys],
  ['no stale text: the placeholder, the chosen name, the spoken mark, a song that plays nothing', noStaleText],
  ['the picture: a hover tip under it, each voice\'s line two device pixels thick or more', pictureReads],
  ['the tape\'s --loop and --org: the program\'s refusal, and its tape and snapshot byte for byte', tapeOptions],
  ['several modules dropped together: a list, each converted when chosen', droppedTogether],
  ['the dropped list as a music disk: xm2tarv-tap --menu\'s file and lines for the options shown, and its refusal',
   diskOfDropped],
  ['a stretch looped, set with [ and ] or dragged across the picture', loopedStretch],
  ['one voice alone and the TV speaker: xm2tarv-preview --solo and --speaker\'s WAV, on from where it played',
   voiceAlone],
  ['each option changed at several moments of a render: every download the programs\' file for the options shown',
   downloadsOnScreen],
  ['100 MB of noise and an empty file rejected, and the largest module: every warning shown and linked, no task of the ' +
   'page\'s 100 ms or longer', largestResponsive],
  ['a place past the cut, and a stretch looped, kept as rows across machines, speakers and voices; another file at the start',
   placeAcrossChanges],
  ['a stretch ahead of the playhead entered when it comes, and played over and over', loopAhead],
  ['320 px wide: no sideways scroll, each list\'s text whole', narrowScreen],
  ['one length on every machine: the readout\'s is the report\'s, and the player shows no other', oneLength],
  ['a program\'s own: the song under a label as .asm and .h, as .bin at an address, the placed player as .c, or their refusals',
   programmersOutputs],
  ['Space kept and the page still while a song renders again; on a dropped song\'s button Space plays, Enter converts',
   keysWhileRendering],
];

// Writes the scenarios' modules into `work`; the rest come from the seed corpus there.
export function writeDeskModules(work, { writeFileSync, join, modules }) {
  const path = (name) => join(work, name);
  writeFileSync(path('desk.xm'), modules.deskModule());
  writeFileSync(path('silent.xm'), modules.silentModule());
  writeFileSync(path('desk_long.xm'), modules.longModule(1));
  writeFileSync(path('notes.txt'), 'Not a module, but notes on one.\n');
  writeFileSync(path('empty.xm'), '');
  writeFileSync(path('largest.xm'), modules.largestModule());
  writeFileSync(path('noise.xm'), modules.noise(100 << 20));
  writeFileSync(path('desk_longer.xm'), modules.longModule(3));
  return { example: path('example.xm'), notXm: path('notes.txt'), empty: path('empty.xm'),
           cut: path('cut_in_pattern_data.xm'), long: path('desk_long.xm'), desk: path('desk.xm'), silent: path('silent.xm'),
           largest: path('largest.xm'), longer: path('desk_longer.xm'), noise: path('noise.xm') };
}

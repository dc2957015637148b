// The page's files and choices as a composer meets them, for desk.mjs's
// scenarios (the driver `d` and the fixtures are described there): the tape's
// options, several modules dropped together, one voice alone.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { finishedPattern, settled, playing, playerState, textOf } from './page_reads.mjs';

// The tape's --loop, --joystick and --org on the page: the program's own
// refusal, and byte for byte its tape and snapshot.
export async function tapeOptions(d, { example, tap }) {
  await d.give(example, 'example.xm');
  await settled(d);
  const setOrg = (value) => d.page.evaluate((text) => {
    const field = document.getElementById('tape-org');
    field.value = text;
    field.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
  const offered = () => d.page.evaluate(() => ['download-tap', 'download-sna']
    .filter((id) => !document.getElementById(id).hidden));
  await setOrg('#7000');
  assert.equal(await textOf(d, 'tape-note'), tap(example, ['--org', '#7000'], 'song.tap').lines.trim());
  assert.deepEqual(await offered(), [], 'no tape where the program makes none');
  await d.page.click('#tape-loop');
  await setOrg('0xC000');
  await d.waitFor(() => document.getElementById('download-tap').hasAttribute('href') &&
                       document.getElementById('download-sna').hasAttribute('href'));
  assert.equal(await textOf(d, 'tape-note'), '');
  for (const [id, output] of [['download-tap', 'song.tap'], ['download-sna', 'song.sna']]) {
    const made = tap(example, ['--loop', '--org', '0xC000'], output);
    assert.equal(made.status, 0);
    assert.ok((await d.download(id)).equals(made.bytes), `${output} with --loop --org 0xC000 is xm2tarv-tap's`);
  }
  await d.page.click('#tape-joystick');
  await d.waitFor(() => document.getElementById('download-tap').hasAttribute('href'));
  const stick = tap(example, ['--loop', '--joystick', '--org', '0xC000'], 'song.tap');
  assert.equal(stick.status, 0);
  assert.ok((await d.download('download-tap')).equals(stick.bytes), 'song.tap with --joystick is xm2tarv-tap\'s');
}

// Waits until the page has answered for the module named `name`; its status line.
async function answeredFor(d, name) {
  await d.waitFor(({ pattern, name }) => {
    const line = document.getElementById('status').textContent;
    return new RegExp(pattern).test(line) && line.includes(name);
  }, { pattern: finishedPattern, name });
  return textOf(d, 'status');
}

// Several modules dropped together: a list of them, the first converted at
// once, each of the others when chosen; a module chosen in the input ends the list.
export async function droppedTogether(d, { example, desk, notXm }) {
  const files = [[example, 'example.xm'], [desk, 'desk.xm'], [notXm, 'notes.txt']]
    .map(([path, name]) => ({ name, bytes: [...readFileSync(path)] }));
  await d.page.evaluate((dropped) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of dropped) transfer.items.add(new File([new Uint8Array(bytes)], name));
    document.getElementById('drop-zone').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
                                                                                cancelable: true }));
  }, files);
  assert.match(await answeredFor(d, 'example.xm'), /^Converted and rendered example\.xm/);
  const list = () => d.page.evaluate(() => [...document.querySelectorAll('#dropped-list button')]
    .map((button) => `${button.textContent}${button.getAttribute('aria-current') === 'true' ? ' *' : ''}`));
  assert.deepEqual(await list(), ['example.xm *', 'desk.xm', 'notes.txt']);
  await d.page.click('#dropped-list li:nth-child(2) button');
  assert.match(await answeredFor(d, 'desk.xm'), /^Converted and rendered desk\.xm, .* with 1 warning\.$/);
  assert.deepEqual(await list(), ['example.xm', 'desk.xm *', 'notes.txt']);
  await d.page.click('#dropped-list li:nth-child(3) button');
  assert.match(await answeredFor(d, 'notes.txt'), /^The module was rejected: notes\.txt/);
  await d.give(example, 'other.xm');
  await answeredFor(d, 'other.xm');
  assert.equal(await d.page.evaluate(() => document.getElementById('dropped').hidden), true);
}

// One voice alone: the page's WAV is xm2tarv-preview --solo's (through
// either speaker), and the song goes on where it played.
export async function voiceAlone(d, { desk, preview }) {
  await d.select('machine', '128k');
  await d.give(desk, 'desk.xm');
  await settled(d);
  await d.page.evaluate(() => { document.getElementById('preview').currentTime = 3; });
  await d.page.focus('#picture');
  await d.press('Space');
  await playing(d, 3);
  for (const voice of ['1', '0']) {
    await d.select('solo', voice);
    await settled(d);
    await playing(d);
    const state = await playerState(d);
    assert.ok(state.time >= 3 && state.time < 6, `voice ${voice} alone goes on from where it played: ${state.time}`);
    const wav = await d.download('download-wav');
    assert.ok(wav.equals(preview(desk, ['--machine', '128k', '--solo', voice])),
              `voice ${voice} alone is xm2tarv-preview --solo ${voice}'s`);
  }
  await d.select('speaker', 'tv');
  await settled(d);
  assert.ok((await d.download('download-wav')).equals(preview(desk, ['--machine', '128k', '--speaker', 'tv',
                                                                     '--solo', '0'])), 'through the TV speaker');
  // Every speaker of the programs' table is offered, the raw one too.
  await d.select('speaker', 'raw');
  await settled(d);
  assert.ok((await d.download('download-wav')).equals(preview(desk, ['--machine', '128k', '--speaker', 'raw',
                                                                     '--solo', '0'])), 'through the raw speaker');
  assert.match(await textOf(d, 'speaker-note'), /^raw: /);
  await d.select('solo', '-1');
  await d.select('speaker', 'line');
  await settled(d);
  assert.ok((await d.download('download-wav')).equals(preview(desk, ['--machine', '128k'])), 'both voices again');
}

// A phone's 320 CSS pixels: no sideways scroll, with a song on show too,
// and each list as wide as its longest text, on a line of its own if need be.
export async function narrowScreen(d, { desk }) {
  await d.narrow(320, 800);
  const fits = () => d.page.evaluate(() => ({
    sideways: document.documentElement.scrollWidth - document.documentElement.clientWidth,
    lists: [...document.querySelectorAll('select')].map((list) => {
      // The list as wide as it would be with no room taken from it.
      const free = list.cloneNode(true);
      free.style.cssText = 'position: absolute; max-width: none; width: auto;';
      document.body.append(free);
      const wanted = free.getBoundingClientRect().width;
      free.remove();
      return { id: list.id, short: Math.max(0, Math.round(wanted - list.getBoundingClientRect().width)) };
    }),
  }));
  const before = await fits();
  await d.give(desk, 'desk.xm');
  await settled(d);
  for (const [what, seen] of [['before a module', before], ['with a song on show', await fits()]]) {
    assert.equal(seen.sideways, 0, `no sideways scroll ${what}`);
    assert.deepEqual(seen.lists.filter((list) => list.short > 0), [], `each list's text whole ${what}`);
  }
}

// One length, in the report's clock: on every machine the readout gives the
// report's length, and the player shows no clock of its own.
export async function oneLength(d, { desk, example }) {
  const machines = await d.page.evaluate(() => [...document.getElementById('machine').options].map((option) => option.value));
  for (const [song, name] of [[desk, 'desk.xm'], [example, 'example.xm']]) {
    for (const machine of machines) {
      await d.select('machine', machine);
      await d.give(song, name);
      await settled(d);
      const [, length] = /^Length: (\d+:\d\d\.\d) /m.exec(await textOf(d, 'report'));
      const [, shown] = /^\d+:\d\d\.\d of (\d+:\d\d\.\d) /.exec(await textOf(d, 'readout'));
      assert.equal(shown, length, `${name} on the ${machine}`);
    }
  }
  const player = await d.page.evaluate(() => ({ controls: document.getElementById('preview').controls,
                                                button: document.getElementById('play').textContent }));
  assert.deepEqual(player, { controls: false, button: 'Play' });
  await d.page.click('#play');
  await playing(d);
  // The button follows the audio's play event, a task after it plays.
  await d.waitFor(() => document.getElementById('play').textContent === 'Pause');
  assert.equal(await textOf(d, 'play'), 'Pause');
}

// The song alone for a program of one's own: under the label chosen as
// .asm and .h, as .bin at an address, and the player placed as .c at the
// tape's code address, each xm2tarv-tap's bytes for those options, or its
// own refusal where it writes none.
export async function programmersOutputs(d, { example, tap, outputs }) {
  await d.give(example, 'example.xm');
  await settled(d);
  // Each output kind that is no machine file, with the field its option
  // comes from: the label where it takes --label, the .bin's address where
  // it needs --org, the tape's where it places the player (above #0000).
  const kinds = outputs.filter((row) => row.machine_file === '0').map((row) => [`download-kit-${row.extension}`,
    row.extension, row.takes_label === '1' ? 'label' : row.needs_org === '1' ? 'org' : row.lowest_org !== '0' ? 'code' : null]);
  assert.ok(kinds.length > 0 && kinds.every(([, , option]) => option), 'each takes one of the page\'s fields');
  const set = (id, value) => d.page.evaluate(({ id, value }) => {
    const field = document.getElementById(id);
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, { id, value });
  // [the label, the .bin's address, the tape's code address]
  const cases = [['', '#C000', '#8000'], ['tune_1', '40000', '#9000'], ['1tune', '$8000', '#7000'], ['_', '', '0xC000'],
                 ['song', '#FFF0', '#FF00'], ['a', ' #9000', '#8000 '], ['b', '#C000', '']];
  for (const [label, org, code] of cases) {
    await set('kit-label', label);
    await set('kit-org', org);
    await set('tape-org', code);
    // Each kind either offered or refused, for these options.
    await d.waitFor((made) => document.getElementById('kit-note').dataset.made === made,
                    JSON.stringify({ label, org, code }));
    const note = await textOf(d, 'kit-note');
    for (const [id, extension, option] of kinds) {
      const value = { label, org, code }[option];
      const flag = option === 'label' ? '--label' : '--org';
      const made = tap(example, value === '' ? [] : [flag, value], `song.${extension}`);
      const what = `.${extension} with ${flag} ${JSON.stringify(value)}`;
      const offered = await d.page.evaluate((link) => document.getElementById(link).hasAttribute('href'), id);
      if (made.status === 0) {
        assert.ok(offered, `${what} is offered`);
        assert.ok((await d.download(id)).equals(made.bytes), `${what} is xm2tarv-tap's`);
      } else {
        assert.ok(!offered, `${what} is refused`);
        assert.ok(note.includes(made.lines.trim()), `${what}: the program's line "${made.lines.trim()}" in "${note}"`);
      }
    }
  }
}

// The music disk of the dropped list, for desk.mjs's scenarios (the driver
// `d` and the fixtures are described there): its file byte for byte
// xm2tarv-tap --menu's for the options on screen, its lines the program's,
// and a refusal the program's own line.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { xmModule } from './modules.mjs';
import { settled, textOf } from './page_reads.mjs';

// A song of 250 positions, each a pattern of its own whose 64 rows each
// change both voices' notes, at tempo 1: about 5.5K of song data, so that
// seven of them, after a short song, are more than a 48K disk holds.
function roomyModule() {
  const patterns = [];
  for (let number = 0; number < 250; ++number) {
    const cells = {};
    for (let row = 0; row < 64; ++row) {
      const step = (number * 64 + row) * 7919;
      cells[row] = { 0: [25 + (step % 47), 1, 0, 0, 0], 1: [25 + ((step >> 5) % 47), 1, 0, 0, 0] };
    }
    patterns.push({ rows: 64, cells });
  }
  return xmModule({ tempo: 1, orders: patterns.map((_, number) => number), patterns });
}

// Drops the modules `files` ([[path, name]]) on the page together, each
// file's bytes sent to the page once (base64), however many names it has.
async function drop(d, files) {
  const paths = [...new Set(files.map(([path]) => path))];
  const contents = paths.map((path) => readFileSync(path).toString('base64'));
  const dropped = files.map(([path, name]) => ({ name, content: paths.indexOf(path) }));
  await d.page.evaluate(({ list, texts }) => {
    const bytes = texts.map((text) => Uint8Array.from(atob(text), (character) => character.charCodeAt(0)));
    const transfer = new DataTransfer();
    for (const { name, content } of list) transfer.items.add(new File([bytes[content]], name));
    document.getElementById('drop-zone').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
                                                                                cancelable: true }));
  }, { list: dropped, texts: contents });
  await settled(d);
}

// Asks for the disk and waits for its answer: its lines, its error line, and whether a file is on offer.
async function makeDisk(d) {
  await d.page.click('#disk-make');
  await d.waitFor(() => !document.getElementById('disk-make').disabled &&
                        (document.getElementById('download-disk').hasAttribute('href') ||
                         !document.getElementById('disk-error').hidden));
  return d.page.evaluate(() => ({ lines: document.getElementById('disk-lines').textContent,
                                  error: document.getElementById('disk-error').hidden ? null
                                    : document.getElementById('disk-error').textContent,
                                  offered: !document.getElementById('download-disk').hidden }));
}

export async function diskOfDropped(d, { example, desk, long, notXm, menu }) {
  const songs = [[example, 'example.xm'], [desk, 'desk.xm'], [long, 'long.xm']];
  await drop(d, songs);
  assert.equal(await d.page.evaluate(() => document.getElementById('disk').hidden), false);
  // The machine, --loop, --joystick and the kind on screen, and a title given; then the title left to the
  // first module's name.
  for (const { machine, loop, joystick, kind, title, options } of [
    { machine: '128k', loop: true, joystick: true, kind: 'z80', title: 'An album',
      options: ['--machine', '128k', '--loop', '--joystick'] },
    { machine: '48k', loop: false, joystick: false, kind: 'tap', title: '', options: [] }]) {
    await d.select('machine', machine);
    await settled(d);
    for (const [box, wanted] of [['tape-loop', loop], ['tape-joystick', joystick]]) {
      if (await d.page.evaluate((id) => document.getElementById(id).checked, box) !== wanted) {
        await d.page.click(`#${box}`);
      }
    }
    await d.page.click(`#disk-kind-${kind}`);
    await d.page.evaluate((text) => {
      const field = document.getElementById('disk-title');
      field.value = text;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }, title);
    const made = await makeDisk(d);
    const name = `${title || 'example'}-disk.${kind}`;
    const program = menu(songs, ['--title', title || 'example', ...options], name);
    assert.equal(program.status, 0, program.lines);
    assert.equal(made.error, null);
    assert.equal(made.lines, program.lines, 'the lines are xm2tarv-tap --menu\'s');
    assert.equal(await d.page.evaluate(() => document.getElementById('download-disk').download), name);
    assert.ok((await d.download('download-disk')).equals(program.bytes), `${name} is xm2tarv-tap --menu's`);
  }
  // Another kind on screen: the disk made for the last is no longer offered.
  await d.page.click('#disk-kind-sna');
  assert.equal(await d.page.evaluate(() => document.getElementById('download-disk').hidden), true);

  // A module that does not convert: no disk, and the program's lines, its error last.
  const refused = [[example, 'example.xm'], [notXm, 'notes.txt']];
  await drop(d, refused);
  const made = await makeDisk(d);
  const program = menu(refused, ['--title', 'example'], 'example-disk.sna');
  assert.notEqual(program.status, 0);
  assert.equal(program.bytes, null);
  assert.equal(made.offered, false);
  assert.equal(`${made.lines}${made.error}\n`, program.lines);
  assert.match(made.error, /^Error: No disk written, as notes\.txt did not convert$/);
  assert.equal(await textOf(d, 'disk-error'), made.error);

  // Eight songs that do not fit the 48K: the program's line of how many bytes over, and which fit.
  const roomy = join(dirname(example), 'roomy.xm');
  writeFileSync(roomy, roomyModule());
  // A short song first, the one the page converts and renders at once.
  const over = [[desk, 'desk.xm'], ...Array.from({ length: 7 }, (_, index) => [roomy, `roomy${index + 1}.xm`])];
  await drop(d, over);
  const full = await makeDisk(d);
  const refusal = menu(over, ['--title', 'desk'], 'desk-disk.sna');
  assert.equal(full.offered, false);
  assert.equal(`${full.lines}${full.error}\n`, refusal.lines);
  assert.match(full.error, /^Error: The songs are \d+ bytes over the \d+ the 48K leaves them: desk\.xm, roomy1\.xm, .* fit, .* not$/);
}

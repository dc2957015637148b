// The page in Debian's Chromium, opened from disk: it must say what the
// converter says, offer exactly the files the programs write, play the
// preview, draw the song, and make no request but for the page itself and
// its own blobs. firefox.test.mjs asks the same of Firefox ESR.
//
//   XM2TARV_PAGE          the built page (default: build-web/xm2tarv.html)
//   XM2TARV_NATIVE_BUILD  a native build with xm2tarv, xm2tarv-preview and
//                         make_seed_corpus, to compare with (default: build)
//   CHROMIUM              the browser (default: chromium on the PATH)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, copyFileSync, existsSync, rmSync, utimesSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, basename } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { runPrograms as runProgramsIn, runTap, runMenu, runPreview, machineFacts, outputFacts } from './programs.mjs';
import * as modules from './modules.mjs';
import { deskScenarios, writeDeskModules } from './desk.mjs';
import { chromium } from 'playwright-core';

const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const pagePath = resolve(process.env.XM2TARV_PAGE ?? join(root, 'build-web/xm2tarv.html'));
const nativeBuild = resolve(process.env.XM2TARV_NATIVE_BUILD ?? join(root, 'build'));
const browserPath = process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

let browser;
let work;
let fixtures;

before(async () => {
  assert.ok(existsSync(pagePath), `the page is built at ${pagePath}`);
  work = mkdtempSync(join(tmpdir(), 'xm2tarv-page-'));
  execFileSync(join(nativeBuild, 'make_seed_corpus'), ['--modules', work]);
  copyFileSync(join(root, 'examples/example.xm'), join(work, 'example.xm'));
  fixtures = { ...writeDeskModules(work, { writeFileSync, join, modules }), programs: (path) => runPrograms(path),
              tap: (path, options, output) => runTap(nativeBuild, work, path, options, output),
              menu: (songs, options, output) => runMenu(nativeBuild, work, songs, options, output),
              preview: (path, options) => runPreview(nativeBuild, work, path, options),
              machines: machineFacts(nativeBuild), outputs: outputFacts(nativeBuild) };
  browser = await chromium.launch({
    executablePath: browserPath,
    // The tests press play as a listener would; the flag spares them the first click a real visit has.
    args: ['--autoplay-policy=no-user-gesture-required', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// What the programs make of `module`.
function runPrograms(module, machine = '48k') {
  return runProgramsIn(nativeBuild, work, module, machine);
}

const longModule = modules.longModule;

const finished = /^(Converted and rendered|Converted .*; there is no preview|The module was rejected)/;

// A fresh page from disk, with every request and every console error or
// warning (the page's and its worker's) kept.
async function openPage() {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const requests = [];
  const consoleErrors = [];
  const listen = (message) => {
    if (message.type() === 'error' || message.type() === 'warning') consoleErrors.push(message.text());
  };
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', listen);
  page.on('worker', (worker) => worker.on('console', listen));
  page.on('pageerror', (error) => consoleErrors.push(String(error)));
  await page.goto(pathToFileURL(pagePath).href);
  // The machines come from the converter, once its worker has started.
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  return { context, page, requests, consoleErrors };
}

// The page's answer to the module it was last given.
async function answerOf(page) {
  await page.waitForFunction((pattern) => new RegExp(pattern).test(document.getElementById('status').textContent),
                             finished.source, { timeout: 120000 });
  const text = (id) => page.$eval(`#${id}`, (node) => node.textContent);
  const hidden = (id) => page.$eval(`#${id}`, (node) => node.hidden || getComputedStyle(node).display === 'none');
  const download = async (id) => {
    if (await hidden(id)) return null;
    const [file] = await Promise.all([page.waitForEvent('download'), page.click(`#${id}`)]);
    return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()), label: await text(id) };
  };
  return {
    status: await text('status'),
    messages: await text('messages'),
    report: await text('report'),
    asm: await download('download-asm'),
    wav: await download('download-wav'),
    tap: await download('download-tap'),
    sna: await download('download-sna'),
    previewHidden: await hidden('play'),
    progressUpdates: Number(await page.$eval('#progress', (node) => node.dataset.updates ?? 0)),
    duration: await page.$eval('#preview', (audio) => audio.hidden ? null : new Promise((done) => {
      if (audio.readyState >= 1) done(audio.duration);
      else audio.addEventListener('loadedmetadata', () => done(audio.duration));
    })),
  };
}

// Gives the page `module`, chosen in the file input or dropped on the page.
async function give(page, module, { drop = false, name = basename(module) } = {}) {
  if (drop) {
    const bytes = [...readFileSync(module)];
    const dataTransfer = await page.evaluateHandle(({ name, bytes }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], name));
      return transfer;
    }, { name, bytes });
    await page.dispatchEvent('#drop-zone', 'drop', { dataTransfer });
  } else {
    // As a picked file: by its path, its bytes never copied through the driver.
    const copy = join(mkdtempSync(join(work, 'give-')), name);
    copyFileSync(module, copy);
    // Saved when the module was: the same file chosen again, as from its own folder.
    utimesSync(copy, statSync(module).atime, statSync(module).mtime);
    await page.setInputFiles('#module', copy);
  }
}

// Opens the page from disk, gives it `module`, and waits for its answer.
async function convertInPage(module, { drop = false, machine = null } = {}) {
  const { context, page, requests, consoleErrors } = await openPage();
  await page.keyboard.press('Tab');
  const firstFocus = await page.evaluate(() => document.activeElement?.id);
  if (machine) await page.selectOption('#machine', machine);
  await give(page, module, { drop });
  const result = { ...(await answerOf(page)), requests, consoleErrors, firstFocus };
  await context.close();
  return result;
}

function lengthSeconds(report) {
  const [, minutes, seconds] = /^Length: (\d+):(\d+\.\d)/.exec(report);
  return Number(minutes) * 60 + Number(seconds);
}

test('the bundled example: no messages, the same source, a preview of the reported length', async () => {
  const module = join(work, 'example.xm');
  const cli = runPrograms(module);
  const result = await convertInPage(module);
  assert.equal(result.messages, '');
  assert.equal(result.asm.name, 'example.asm');
  assert.ok(result.asm.bytes.equals(cli.asm), 'the .asm is what xm2tarv writes');
  assert.equal(result.report, cli.report);
  assert.equal(result.wav.name, 'example.wav');
  assert.ok(result.wav.bytes.equals(cli.wav), 'the .wav is what xm2tarv-preview writes');
  assert.equal(result.tap.name, 'example.tap');
  assert.ok(result.tap.bytes.equals(cli.tap), 'the .tap is what xm2tarv-tap writes');
  assert.equal(result.sna.name, 'example.sna');
  assert.ok(result.sna.bytes.equals(cli.sna), 'the .sna is what xm2tarv-tap writes');
  for (const file of [result.asm, result.wav, result.tap, result.sna]) assert.equal(file.label, `Download ${file.name}`);
  assert.match(result.status, /^Converted and rendered example\.xm, read at \d\d:\d\d:\d\d\.$/);
  const samples = result.wav.bytes.readUInt32LE(40) / 2;
  assert.ok(Math.abs(result.duration - samples / 44100) <= 1 / 44100, `duration ${result.duration}`);
  assert.ok(Math.abs(result.duration - lengthSeconds(result.report)) <= 0.05, 'the report gives the length');
  assert.deepEqual(result.consoleErrors, []);
});

test('a module that warns: the same lines as xm2tarv, and both files', async () => {
  const module = join(work, 'rows_not_a_multiple_of_8.xm');
  const cli = runPrograms(module);
  assert.notEqual(cli.messages, '');
  const result = await convertInPage(module);
  assert.equal(result.messages, cli.messages);
  assert.ok(result.asm.bytes.equals(cli.asm));
  assert.ok(result.wav.bytes.equals(cli.wav));
  assert.equal(result.report, cli.report);
  assert.equal(result.previewHidden, false);
  assert.deepEqual(result.consoleErrors, []);
});

test('a damaged module: the converter\'s error and nothing to download', async () => {
  const module = join(work, 'cut_in_pattern_data.xm');
  const cli = runPrograms(module);
  assert.equal(cli.status, 255);
  const result = await convertInPage(module);
  assert.equal(result.messages, cli.messages);
  assert.equal(result.asm, null);
  assert.equal(result.wav, null);
  assert.equal(result.previewHidden, true);
  assert.deepEqual(result.consoleErrors, []);
});

test('a long song: the preview shows its progress and stops at 10 minutes, the source is whole', async () => {
  const module = join(work, 'long.xm');
  writeFileSync(module, longModule(3));
  const cli = runPrograms(module);
  const result = await convertInPage(module);
  assert.equal(result.messages, '');
  assert.ok(result.asm.bytes.equals(cli.asm));
  assert.match(result.report, /^Cut: the preview holds only the first 10 minutes of the song$/m);
  const samples = 10 * 60 * 44100;
  assert.equal(result.wav.bytes.length, 44 + 2 * samples);
  assert.ok(result.wav.bytes.subarray(44).equals(cli.wav.subarray(44, 44 + 2 * samples)),
            'the first 10 minutes of what xm2tarv-preview writes');
  assert.ok(result.progressUpdates > 1, `${result.progressUpdates} progress updates`);
  assert.ok(Math.abs(result.duration - 600) <= 1 / 44100);
  assert.deepEqual(result.consoleErrors, []);
});

test('a module dropped on the page converts as one chosen in the input', async () => {
  const module = join(work, 'example.xm');
  const result = await convertInPage(module, { drop: true });
  assert.equal(result.asm.name, 'example.asm');
  assert.ok(result.asm.bytes.equals(runPrograms(module).asm));
  assert.deepEqual(result.consoleErrors, []);
});

test('opened from disk, the page asks for nothing but itself and its own blobs', async () => {
  const result = await convertInPage(join(work, 'example.xm'));
  assert.equal(result.firstFocus, 'module', 'the file input is the first stop of the keyboard');
  assert.ok(result.requests.length > 0);
  for (const url of result.requests) {
    // Not even a data: URL: the WebAssembly is made from the page's own bytes, with no fetch the policy refuses.
    assert.match(url, /^(file:|blob:)/, `request to ${url}`);
  }
  assert.deepEqual(result.consoleErrors, []);
});

test('each machine: the preview and its report are what xm2tarv-preview --machine makes', async () => {
  const module = join(work, 'example.xm');
  // Every machine of the programs' table but the page's first, which the other tests play on.
  for (const machine of [...machineFacts(nativeBuild).keys()].slice(1)) {
    const cli = runPrograms(module, machine);
    const result = await convertInPage(module, { machine });
    assert.ok(result.wav.bytes.equals(cli.wav), `the ${machine} .wav`);
    assert.equal(result.sna.name, `example.${machineFacts(nativeBuild).get(machine).snapshot}`);
    assert.ok(result.sna.bytes.equals(cli.sna), `the ${machine} snapshot is what xm2tarv-tap writes`);
    assert.equal(result.report, cli.report);
    assert.deepEqual(result.consoleErrors, []);
  }
});

test('no download before a module, after a rejected one, or left from an earlier one', async () => {
  const { context, page, consoleErrors } = await openPage();
  const visible = () => page.$$eval('.downloads a', (links) => links.filter((link) =>
    getComputedStyle(link).display !== 'none').map((link) => link.id));
  const focusable = () => page.$$eval('.downloads a', (links) => links.filter((link) => link.offsetParent !== null).length);
  assert.deepEqual(await visible(), []);
  assert.equal(await focusable(), 0);
  await give(page, join(work, 'example.xm'));
  await answerOf(page);
  await page.waitForFunction(() => document.getElementById('kit-note').dataset.made !== undefined);
  assert.equal((await visible()).length, 4 + fixtures.outputs.filter((row) => row.machine_file === '0').length,
               'the programs\' files and the song alone for a program of one\'s own');
  await give(page, join(work, 'cut_in_pattern_data.xm'));
  const rejected = await answerOf(page);
  assert.match(rejected.status, /^The module was rejected: cut_in_pattern_data\.xm/);
  assert.deepEqual(await visible(), []);
  assert.equal(await page.$eval('#error', (node) => node.getAttribute('role')), 'alert');
  assert.match(await page.$eval('#error', (node) => node.textContent), /^Error: Pattern data is damaged/);
  assert.deepEqual(consoleErrors, []);
  await context.close();
});

test('choosing the same file again after the tracker saved it gives the new song', async () => {
  const { context, page, consoleErrors } = await openPage();
  await give(page, join(work, 'example.xm'), { name: 'song.xm' });
  const first = await answerOf(page);
  await give(page, join(work, 'rows_not_a_multiple_of_8.xm'), { name: 'song.xm' });
  const second = await answerOf(page);
  const cli = runPrograms(join(work, 'rows_not_a_multiple_of_8.xm'));
  assert.ok(!first.asm.bytes.equals(second.asm.bytes));
  assert.ok(second.asm.bytes.equals(cli.asm), 'the new source');
  assert.ok(second.wav.bytes.equals(cli.wav), 'the new preview');
  assert.equal(second.messages, cli.messages);
  assert.deepEqual(consoleErrors, []);
  await context.close();
});

test('a file saved over once chosen: another machine renders the song on show, from the bytes read then', async () => {
  const { context, page, consoleErrors } = await openPage();
  const song = join(mkdtempSync(join(work, 'saved-')), 'song.xm');
  copyFileSync(join(work, 'example.xm'), song);
  await page.setInputFiles('#module', song);
  await answerOf(page);
  // The tracker saves another song over it: Chromium no longer reads the file chosen.
  copyFileSync(join(work, 'rows_not_a_multiple_of_8.xm'), song);
  await page.selectOption('#machine', 'pentagon');
  const again = await answerOf(page);
  const cli = runPrograms(join(work, 'example.xm'), 'pentagon');
  assert.match(again.status, /^Converted and rendered song\.xm/);
  assert.equal(again.messages, cli.messages);
  assert.ok(again.wav.bytes.equals(cli.wav), 'the song on show, on the Pentagon');
  assert.deepEqual(consoleErrors, []);
  await context.close();
});

test('a followed file is converted again within two seconds of changing', async () => {
  // Headless Chromium grants no file handle to a test: the page follows
  // anything with getFile(), as a picked or dropped file's handle is.
  const { context, page, consoleErrors } = await openPage();
  const example = [...readFileSync(join(work, 'example.xm'))];
  const other = [...readFileSync(join(work, 'rows_not_a_multiple_of_8.xm'))];
  await page.evaluate(({ example }) => {
    window.testFile = new File([new Uint8Array(example)], 'song.xm', { lastModified: 1000 });
    return window.xm2tarvFollow({ getFile: async () => window.testFile });
  }, { example });
  const first = await answerOf(page);
  assert.match(first.status, /^Converted and rendered song\.xm/);
  const saved = Date.now();
  await page.evaluate(({ other }) => {
    window.testFile = new File([new Uint8Array(other)], 'song.xm', { lastModified: 2000 });
  }, { other });
  await page.waitForFunction(() => document.getElementById('messages').textContent.length > 0, null, { timeout: 2500 });
  const second = await answerOf(page);
  assert.ok(Date.now() - saved < 4000);
  assert.ok(second.asm.bytes.equals(runPrograms(join(work, 'rows_not_a_multiple_of_8.xm')).asm));
  assert.deepEqual(consoleErrors, []);
  await context.close();
});

test('following: it names the file, a save goes on where it played, and a file it cannot follow turns it off', async () => {
  const { context, page, consoleErrors } = await openPage();
  const follow = () => page.evaluate(() => ({ checked: document.getElementById('follow').checked,
                                               disabled: document.getElementById('follow').disabled,
                                               label: document.getElementById('follow-label').textContent,
                                               note: document.getElementById('follow-note').textContent }));
  assert.deepEqual(await follow(), { checked: false, disabled: true, label: 'Follow this file',
                                     note: 'Choose a module with the button above to follow it.' });
  const long = [...readFileSync(fixtures.long)];
  await page.evaluate(({ long }) => {
    window.testFile = new File([new Uint8Array(long)], 'song.xm', { lastModified: 1000 });
    return window.xm2tarvFollow({ getFile: async () => window.testFile });
  }, { long });
  await answerOf(page);
  assert.deepEqual(await follow(), { checked: true, disabled: false, label: 'Follow song.xm',
                                     note: 'Following song.xm: a save converts it again.' });
  await page.evaluate(() => { document.getElementById('preview').currentTime = 30; });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.getElementById('preview').currentTime > 30.2);
  // Saved again: the same song a second longer.
  await page.evaluate(({ long }) => {
    const bytes = new Uint8Array(long);
    window.testFile = new File([bytes, new Uint8Array(1)], 'song.xm', { lastModified: 2000 });
  }, { long });
  await page.waitForFunction(() => /^Reading|^Convert/.test(document.getElementById('status').textContent) &&
                             document.getElementById('preview').paused, null, { timeout: 2500 });
  await answerOf(page);
  await page.waitForFunction(() => !document.getElementById('preview').paused);
  const time = await page.evaluate(() => document.getElementById('preview').currentTime);
  assert.ok(time >= 30 && time < 34, `on from 30 s: ${time}`);
  // A file dropped without a handle replaces it: following stops, and says why.
  await give(page, join(work, 'example.xm'), { drop: true });
  await answerOf(page);
  assert.deepEqual(await follow(), { checked: false, disabled: true, label: 'Follow this file',
    note: 'No longer following song.xm: example.xm came without a way to read it again: choose it with the button ' +
          'to follow it.' });
  assert.equal(await page.evaluate(() => document.getElementById('module').files[0]?.name), 'example.xm',
               'the input shows the dropped file');
  assert.deepEqual(consoleErrors, []);
  await context.close();
});

test('the picture marks every kind the report counts where it happens, and a click there seeks', async () => {
  const module = join(work, 'every_report_finding.xm');
  const { context, page, consoleErrors } = await openPage();
  await give(page, module);
  const answer = await answerOf(page);
  const kinds = ['Silent notes', 'Unplayed notes', 'Out of tune', 'Ignored speed', 'Ignored effects', 'Out of range'];
  for (const kind of kinds) assert.match(answer.report, new RegExp(`^${kind}: `, 'm'));
  // Every kind, and the module's warning, marked where the position it names starts.
  assert.deepEqual(await page.$$eval('#legend li[data-kind]', (items) => items.map((item) => item.dataset.kind)),
                   ['0', '1', '2', '3', '4', '5', '6']);
  await page.click('#warnings a');
  assert.equal(await page.$eval('#mark-said', (node) => node.textContent),
               'converter warning: Patterns length should be multiple of 8 at (pos:01 ptn:#01 row:00)');
  // Each report line links to its first mark: the player goes to that row.
  for (const kind of kinds) {
    const line = await page.$eval(`#report a[data-kind="${kinds.indexOf(kind)}"]`, (link) => link.textContent);
    const [, row] = /row:([0-9a-f]{2})/.exec(line);
    const [, position] = /pos:([0-9a-f]{2})/.exec(line);
    await page.click(`#report a[data-kind="${kinds.indexOf(kind)}"]`);
    const said = await page.$eval('#mark-said', (node) => node.textContent);
    assert.match(said, new RegExp(`pos:${position} .*row:${row}`));
    const time = await page.$eval('#preview', (audio) => audio.currentTime);
    // Rows of 120 ms, more on the 48K; position 1 starts at row 16.
    const songRow = (Number.parseInt(position, 16) === 0 ? 0 : 16) + Number.parseInt(row, 16);
    assert.ok(Math.abs(time - songRow * 0.1236) < 0.06 || songRow >= 24, `${kind}: ${time} s for row ${songRow}`);
  }
  // A click on the picture seeks there.
  const box = await page.$eval('#picture', (canvas) => { const r = canvas.getBoundingClientRect();
    return [r.x + (Number(canvas.dataset.timeFrom) + Number(canvas.dataset.timeTo)) / 2, r.y]; });
  await page.mouse.click(box[0], box[1] + 10);
  const time = await page.$eval('#preview', (audio) => [audio.currentTime, audio.duration]);
  assert.ok(Math.abs(time[0] - time[1] / 2) < 0.1, `seeked to ${time[0]} of ${time[1]}`);
  assert.deepEqual(consoleErrors, []);
  await context.close();
});

// The page through the scenarios' driver (desk.mjs).
function driverOf(page) {
  const run = () => page.evaluate(() => document.getElementById('results').dataset.run ?? '0');
  return {
    page,
    give: async (path, name) => {
      const before = await run();
      await give(page, path, { name });
      await page.waitForFunction((was) => (document.getElementById('results').dataset.run ?? '0') !== was, before);
    },
    select: (id, value) => page.selectOption(`#${id}`, value),
    narrow: (width, height) => page.setViewportSize({ width, height }),
    waitFor: (fn, arg) => page.waitForFunction(fn, arg, { timeout: 60000 }),
    press: (key, shift = false) => page.keyboard.press(shift ? `Shift+${key}` : key),
    download: async (id) => {
      // Chromium lets a page start ten downloads in a burst and drops the
      // eleventh: a click whose download does not start is made again.
      for (let tries = 1; ; ++tries) {
        try {
          const [file] = await Promise.all([page.waitForEvent('download', { timeout: tries === 1 ? 3000 : 30000 }),
                                            page.click(`#${id}`)]);
          return readFileSync(await file.path());
        } catch (error) {
          if (tries > 1 || error.name !== 'TimeoutError') throw error;
        }
      }
    },
  };
}

for (const [title, scenario] of deskScenarios) {
  test(title, async () => {
    const { context, page, consoleErrors } = await openPage();
    await scenario(driverOf(page), fixtures);
    assert.deepEqual(consoleErrors, []);
    await context.close();
  });
}

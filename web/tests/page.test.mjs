// The page in Debian's Chromium, opened from disk: it must say what the
// converter says, offer exactly the files the programs write, play the
// preview, and make no request but for the page itself and its own blobs.
//
//   XM2TARV_PAGE          the built page (default: build-web/xm2tarv.html)
//   XM2TARV_NATIVE_BUILD  a native build with xm2tarv, xm2tarv-preview and
//                         make_seed_corpus, to compare with (default: build)
//   CHROMIUM              the browser (default: chromium on the PATH)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, copyFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, basename } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const pagePath = resolve(process.env.XM2TARV_PAGE ?? join(root, 'build-web/xm2tarv.html'));
const nativeBuild = resolve(process.env.XM2TARV_NATIVE_BUILD ?? join(root, 'build'));
const browserPath = process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

let browser;
let work;

before(async () => {
  assert.ok(existsSync(pagePath), `the page is built at ${pagePath}`);
  work = mkdtempSync(join(tmpdir(), 'xm2tarv-page-'));
  execFileSync(join(nativeBuild, 'make_seed_corpus'), [work]);
  copyFileSync(join(root, 'examples/example.xm'), join(work, 'example.xm'));
  browser = await chromium.launch({
    executablePath: browserPath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// What the programs do with a copy of `module` in a folder of its own.
function runPrograms(module) {
  const folder = mkdtempSync(join(work, 'cli-'));
  const song = join(folder, basename(module));
  copyFileSync(module, song);
  const converter = spawnSync(join(nativeBuild, 'xm2tarv'), [song], { cwd: folder, encoding: 'utf8' });
  const preview = spawnSync(join(nativeBuild, 'xm2tarv-preview'), [song, join(folder, 'preview.wav')],
                            { cwd: folder, encoding: 'utf8' });
  const asm = song.slice(0, -2) + 'asm';
  const wav = join(folder, 'preview.wav');
  return {
    messages: converter.stdout,
    status: converter.status,
    asm: existsSync(asm) ? readFileSync(asm) : null,
    wav: existsSync(wav) ? readFileSync(wav) : null,
    // The report: the preview's lines after the converter's, less where it was written.
    report: preview.status === 0 ? preview.stdout.slice(converter.stdout.length).replace(/Preview written to .*\n$/, '') : null,
  };
}

// A module of `positions` positions of one 256-row pattern, two channels, a
// C-4 held from the first row, at tempo 15 and BPM 32 (rows of 1.17 s).
function longModule(positions) {
  const header = Buffer.alloc(336);
  header.write('Extended Module: ', 0, 'latin1');
  header.writeUInt16LE(positions, 64);   // song length
  header.writeUInt16LE(2, 68);           // channels
  header.writeUInt16LE(1, 70);           // patterns
  header.writeUInt16LE(15, 76);          // tempo
  header.writeUInt16LE(32, 78);          // BPM
  const cells = Buffer.alloc(512 + 2, 0x80);
  cells.set([0x83, 49, 1], 0);           // C-4, instrument 1
  const pattern = Buffer.alloc(9);
  pattern.writeUInt32LE(9, 0);
  pattern.writeUInt16LE(256, 5);
  pattern.writeUInt16LE(cells.length, 7);
  return Buffer.concat([header, pattern, cells]);
}

// Opens the page from disk, gives it `module` (chosen in the file input, or
// dropped on the page), and waits for its answer.
async function convertInPage(module, { drop = false } = {}) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const requests = [];
  const consoleErrors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
  page.on('pageerror', (error) => consoleErrors.push(String(error)));
  await page.goto(pathToFileURL(pagePath).href);
  await page.keyboard.press('Tab');
  const firstFocus = await page.evaluate(() => document.activeElement?.id);
  if (drop) {
    const bytes = [...readFileSync(module)];
    const dataTransfer = await page.evaluateHandle(({ name, bytes }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], name));
      return transfer;
    }, { name: basename(module), bytes });
    await page.dispatchEvent('#drop-zone', 'drop', { dataTransfer });
  } else {
    await page.setInputFiles('#module', module);
  }
  await page.waitForFunction(() => /^(Converted and rendered|Converted; there is no preview|The module was rejected)/
    .test(document.getElementById('status').textContent), null, { timeout: 120000 });
  const text = (id) => page.$eval(`#${id}`, (node) => node.textContent);
  const hidden = (id) => page.$eval(`#${id}`, (node) => node.hidden);
  const download = async (id) => {
    if (await hidden(id)) return null;
    const [file] = await Promise.all([page.waitForEvent('download'), page.click(`#${id}`)]);
    return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
  };
  const result = {
    messages: await text('messages'),
    report: await text('report'),
    asm: await download('download-asm'),
    wav: await download('download-wav'),
    previewHidden: await hidden('preview'),
    progressUpdates: Number(await page.$eval('#progress', (node) => node.dataset.updates ?? 0)),
    duration: await page.$eval('#preview', (audio) => audio.hidden ? null : new Promise((done) => {
      if (audio.readyState >= 1) done(audio.duration);
      else audio.addEventListener('loadedmetadata', () => done(audio.duration));
    })),
    requests,
    consoleErrors,
    firstFocus,
  };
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
    assert.match(url, /^(file:|data:|blob:)/, `request to ${url}`);
  }
  assert.deepEqual(result.consoleErrors, []);
});

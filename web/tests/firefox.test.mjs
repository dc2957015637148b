// The page in Debian's Firefox ESR, opened from disk and driven over WebDriver
// BiDi by puppeteer-core: what the Chromium tests ask of it, in the other
// browser people use. Firefox cannot keep a file, so the page offers no
// "Follow this file" there and says to choose the file again.
//
//   XM2TARV_PAGE, XM2TARV_NATIVE_BUILD  as for page.test.mjs
//   FIREFOX                             the browser (default: firefox-esr on the PATH)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, copyFileSync, existsSync, rmSync, utimesSync, statSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, basename } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { runPrograms as runProgramsIn, runTap, runMenu, runPreview, machineFacts, outputFacts } from './programs.mjs';
import * as modules from './modules.mjs';
import { deskScenarios, writeDeskModules } from './desk.mjs';
import puppeteer from 'puppeteer-core';

const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const pagePath = resolve(process.env.XM2TARV_PAGE ?? join(root, 'build-web/xm2tarv.html'));
const nativeBuild = resolve(process.env.XM2TARV_NATIVE_BUILD ?? join(root, 'build'));
const firefoxPath = process.env.FIREFOX ?? execFileSync('sh', ['-c', 'command -v firefox-esr || command -v firefox'],
                                                        { encoding: 'utf8' }).trim();

let browser;
let work;
let downloads;
let fixtures;

before(async () => {
  assert.ok(existsSync(pagePath), `the page is built at ${pagePath}`);
  work = mkdtempSync(join(tmpdir(), 'xm2tarv-firefox-'));
  downloads = join(work, 'downloads');
  execFileSync('mkdir', ['-p', downloads]);
  execFileSync(join(nativeBuild, 'make_seed_corpus'), ['--modules', work]);
  copyFileSync(join(root, 'examples/example.xm'), join(work, 'example.xm'));
  fixtures = { ...writeDeskModules(work, { writeFileSync, join, modules }), programs: (path) => runPrograms(path),
              tap: (path, options, output) => runTap(nativeBuild, work, path, options, output),
              menu: (songs, options, output) => runMenu(nativeBuild, work, songs, options, output),
              preview: (path, options) => runPreview(nativeBuild, work, path, options),
              machines: machineFacts(nativeBuild), outputs: outputFacts(nativeBuild) };
  browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: firefoxPath,
    headless: true,
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.helperApps.neverAsk.saveToDisk': 'text/plain,audio/wav,application/octet-stream',
      // The tests press play as a listener would; this spares them the first click a real visit has.
      'media.autoplay.default': 0,
    },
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

async function openPage() {
  const page = await browser.newPage();
  const consoleErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warn' || message.type() === 'warning') {
      consoleErrors.push(message.text());
    }
  });
  page.on('pageerror', (error) => consoleErrors.push(String(error)));
  await page.goto(pathToFileURL(pagePath).href);
  // The machines come from the converter, once its worker has started.
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  return { page, consoleErrors };
}

async function give(page, module, name = basename(module)) {
  const copy = join(mkdtempSync(join(work, 'give-')), name);
  copyFileSync(module, copy);
  // Saved when the module was: the same file chosen again, as from its own folder.
  utimesSync(copy, statSync(module).atime, statSync(module).mtime);
  const input = await page.$('#module');
  await input.uploadFile(copy);
}

async function answerOf(page) {
  await page.waitForFunction(() => /^(Converted and rendered|Converted .*; there is no preview|The module was rejected)/
    .test(document.getElementById('status').textContent), { timeout: 120000 });
  return page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    messages: document.getElementById('messages').textContent,
    report: document.getElementById('report').textContent,
    visible: [...document.querySelectorAll('.downloads a')].filter((link) => getComputedStyle(link).display !== 'none')
      .map((link) => link.id),
  }));
}

// Clicks a download and waits for Firefox to have saved the whole file.
async function download(page, id) {
  const name = await page.$eval(`#${id}`, (link) => link.download);
  const target = join(downloads, name);
  rmSync(target, { force: true });
  await page.click(`#${id}`);
  for (let tries = 0; tries < 200; ++tries) {
    if (existsSync(target) && !readdirSync(downloads).some((file) => file.endsWith('.part'))) break;
    await new Promise((done) => setTimeout(done, 50));
  }
  return { name, bytes: readFileSync(target) };
}

test('firefox: the example gives the programs\' source, preview, tape and snapshot', async () => {
  const module = join(work, 'example.xm');
  const cli = runPrograms(module);
  const { page, consoleErrors } = await openPage();
  assert.equal(await page.$eval('#follow-box', (node) => node.hidden), true, 'no following without file handles');
  assert.equal(await page.$eval('#follow-hint', (node) => node.hidden), false);
  await give(page, module);
  const answer = await answerOf(page);
  assert.match(answer.status, /^Converted and rendered example\.xm, read at /);
  assert.equal(answer.report, cli.report);
  assert.deepEqual(answer.visible.slice(0, 4), ['download-asm', 'download-wav', 'download-tap', 'download-sna']);
  // And the song alone for a program of one's own, once made.
  await page.waitForFunction(() => document.getElementById('kit-note').dataset.made !== undefined);
  assert.deepEqual((await answerOf(page)).visible.slice(4), fixtures.outputs.filter((row) => row.machine_file === '0')
    .map((row) => `download-kit-${row.extension}`));
  for (const [id, bytes] of [['download-asm', cli.asm], ['download-wav', cli.wav], ['download-tap', cli.tap],
                             ['download-sna', cli.sna]]) {
    const file = await download(page, id);
    assert.ok(file.bytes.equals(bytes), `${file.name} is what the programs write`);
  }
  assert.deepEqual(consoleErrors, []);
  await page.close();
});

test('firefox: another machine, a rejected module, and the same file chosen again', async () => {
  const { page, consoleErrors } = await openPage();
  assert.deepEqual((await page.evaluate(() => [...document.querySelectorAll('.downloads a')]
    .filter((link) => getComputedStyle(link).display !== 'none').length)), 0);
  await page.select('#machine', 'pentagon');
  await give(page, join(work, 'example.xm'), 'song.xm');
  const pentagon = await answerOf(page);
  assert.equal(pentagon.report, runPrograms(join(work, 'example.xm'), 'pentagon').report);
  await give(page, join(work, 'cut_in_pattern_data.xm'), 'song.xm');
  const rejected = await answerOf(page);
  assert.deepEqual(rejected.visible, []);
  await give(page, join(work, 'rows_not_a_multiple_of_8.xm'), 'song.xm');
  const again = await answerOf(page);
  const cli = runPrograms(join(work, 'rows_not_a_multiple_of_8.xm'), 'pentagon');
  assert.equal(again.messages, cli.messages);
  assert.equal(again.report, cli.report);
  assert.ok((await download(page, 'download-wav')).bytes.equals(cli.wav));
  assert.deepEqual(consoleErrors, []);
  await page.close();
});

test('firefox: the picture marks every counted kind, its report lines go to their marks, a click seeks', async () => {
  const { page, consoleErrors } = await openPage();
  await give(page, join(work, 'every_report_finding.xm'));
  await answerOf(page);
  const kinds = ['Silent notes', 'Unplayed notes', 'Out of tune', 'Ignored speed', 'Ignored effects', 'Out of range'];
  // Every kind, and the module's warning, marked where the position it names starts.
  assert.deepEqual(await page.$$eval('#legend li[data-kind]', (items) => items.map((item) => item.dataset.kind)),
                   ['0', '1', '2', '3', '4', '5', '6']);
  await page.click('#warnings a');
  assert.equal(await page.$eval('#mark-said', (node) => node.textContent),
               'converter warning: Patterns length should be multiple of 8 at (pos:01 ptn:#01 row:00)');
  for (let kind = 0; kind < kinds.length; ++kind) {
    const line = await page.$eval(`#report a[data-kind="${kind}"]`, (link) => link.textContent);
    assert.ok(line.startsWith(`${kinds[kind]}: `));
    await page.click(`#report a[data-kind="${kind}"]`);
    const [, position, row] = /pos:([0-9a-f]{2}) ptn:#[0-9a-f]{2} row:([0-9a-f]{2})/.exec(line);
    assert.match(await page.$eval('#mark-said', (node) => node.textContent), new RegExp(`pos:${position} .*row:${row}`));
  }
  const box = await page.$eval('#picture', (canvas) => { const r = canvas.getBoundingClientRect();
    return { x: r.x + (Number(canvas.dataset.timeFrom) + Number(canvas.dataset.timeTo)) / 2, y: r.y }; });
  await page.mouse.click(box.x, box.y + 10);
  const [time, duration] = await page.$eval('#preview', (audio) => [audio.currentTime, audio.duration]);
  assert.ok(Math.abs(time - duration / 2) < 0.1, `seeked to ${time} of ${duration}`);
  assert.deepEqual(consoleErrors, []);
  await page.close();
});

// The page through the scenarios' driver (desk.mjs).
function driverOf(page) {
  const run = () => page.evaluate(() => document.getElementById('results').dataset.run ?? '0');
  return {
    page,
    give: async (path, name) => {
      const before = await run();
      // As the page's own click on the input does before the browser's picker
      // opens: Firefox takes the same file chosen again for no change.
      await page.$eval('#module', (input) => { input.value = ''; });
      await give(page, path, name);
      await page.waitForFunction((was) => (document.getElementById('results').dataset.run ?? '0') !== was, {}, before);
    },
    select: (id, value) => page.select(`#${id}`, value),
    narrow: (width, height) => page.setViewport({ width, height }),
    waitFor: (fn, arg) => page.waitForFunction(fn, { timeout: 60000 }, arg),
    press: async (key, shift = false) => {
      if (shift) await page.keyboard.down('Shift');
      await page.keyboard.press(key);
      if (shift) await page.keyboard.up('Shift');
    },
    download: async (id) => (await download(page, id)).bytes,
  };
}

for (const [title, scenario] of deskScenarios) {
  test(`firefox: ${title}`, async () => {
    const { page, consoleErrors } = await openPage();
    await scenario(driverOf(page), fixtures);
    assert.deepEqual(consoleErrors, []);
    await page.close();
  });
}

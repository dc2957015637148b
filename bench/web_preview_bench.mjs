// Times the page from choosing a module to a drawn picture and a playable
// preview (the audio's metadata loaded), in Debian's Chromium and Firefox
// ESR, opened from disk; prints each browser's medians of `runs` in ms.
//   node bench/web_preview_bench.mjs <page> <module> [runs]
import { chromium } from '../web/tests/node_modules/playwright-core/index.mjs';
import puppeteer from '../web/tests/node_modules/puppeteer-core/lib/puppeteer/puppeteer-core.js';
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';

const [page, module, runs = '5'] = process.argv.slice(2);
const which = (name) => execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();

// In the page: from the choice to the drawn picture and to the playable
// preview, by the page's own clock.
const waitReady = () => new Promise((done) => {
  let pictured = null;
  const check = () => {
    const audio = document.getElementById('preview');
    if (pictured === null && document.getElementById('picture').dataset.drawnMs) {
      pictured = performance.now() - window.benchStart;
    }
    if (/^Converted and rendered/.test(document.getElementById('status').textContent) && audio.readyState >= 1) {
      done([pictured ?? performance.now() - window.benchStart, performance.now() - window.benchStart]);
    } else {
      setTimeout(check, 2);
    }
  };
  check();
});

async function measure(tab, choose) {
  const times = [];
  for (let run = 0; run < Number(runs); ++run) {
    await tab.evaluate(() => {
      document.getElementById('status').textContent = '';
      delete document.getElementById('picture').dataset.drawnMs;
      window.benchStart = performance.now();
    });
    await choose();
    times.push(await tab.evaluate(waitReady));
  }
  const median = (which) => times.map((time) => time[which]).sort((a, b) => a - b)[Math.floor(times.length / 2)];
  return `picture ${median(0).toFixed(0)} playable ${median(1).toFixed(0)}`;
}

const chromiumBrowser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? which('chromium') });
const chromiumTab = await chromiumBrowser.newPage();
await chromiumTab.goto(pathToFileURL(page).href);
// Cleared first, as the page's own click on the input does: a browser takes
// the same file chosen again for no change.
const clearInput = (tab) => tab.evaluate(() => { document.getElementById('module').value = ''; });
const inChromium = await measure(chromiumTab, async () => {
  await clearInput(chromiumTab);
  await chromiumTab.setInputFiles('#module', module);
});
await chromiumBrowser.close();

const firefox = await puppeteer.launch({ browser: 'firefox', headless: true,
                                         executablePath: process.env.FIREFOX ?? which('firefox-esr') });
const firefoxTab = await firefox.newPage();
await firefoxTab.goto(pathToFileURL(page).href);
const input = await firefoxTab.$('#module');
const inFirefox = await measure(firefoxTab, async () => {
  await clearInput(firefoxTab);
  await input.uploadFile(module);
});
await firefox.close();
console.log(`chromium ${inChromium} firefox ${inFirefox}`);

// Times the page's conversion of a module: the page is opened from disk in
// Debian's Chromium, given the module `runs` times, and the worker's own
// timing of each conversion (copy into the WebAssembly heap, checks,
// conversion and source text) is read from the page. Prints the median in ms.
//   node bench/web_bench.mjs <page> <module> [runs]
import { chromium } from '../web/tests/node_modules/playwright-core/index.mjs';
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';

const [page, module, runs = '7'] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
const times = [];
const tab = await browser.newPage();
await tab.goto(pathToFileURL(page).href);
for (let run = 0; run < Number(runs); ++run) {
  // The same file chosen again is a change only once the input is cleared.
  await tab.evaluate(() => {
    delete document.getElementById('status').dataset.convertMs;
    document.getElementById('module').value = '';
  });
  await tab.setInputFiles('#module', module);
  await tab.waitForFunction(() => document.getElementById('status').dataset.convertMs !== undefined, null,
                            { timeout: 120000 });
  times.push(Number(await tab.$eval('#status', (node) => node.dataset.convertMs)));
}
await browser.close();
times.sort((a, b) => a - b);
console.log(times[Math.floor(times.length / 2)].toFixed(1));

// What the native programs make of a module, for the page's tests to compare
// with: xm2tarv's lines and source, xm2tarv-preview's WAV and report on a
// machine, and xm2tarv-tap's tape and snapshot for it.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, copyFileSync, existsSync } from 'node:fs';
import { join, basename } from 'node:path';

// The rows of the build's fact_tables `table`, each an object of its columns' strings.
function factRows(nativeBuild, table) {
  const printed = spawnSync(join(nativeBuild, 'fact_tables'), [table], { encoding: 'utf8' });
  if (printed.status !== 0) throw new Error(`fact_tables ${table} failed in ${nativeBuild}`);
  const [columns, ...rows] = printed.stdout.replace(/\n$/, '').split('\n').map((line) => line.split('\t'));
  return rows.map((row) => Object.fromEntries(columns.map((column, i) => [column, row[i]])));
}

// The machine table as the programs hold it (machines/machines.h, printed by
// the build's fact_tables): each machine's facts by its name, each a string.
export function machineFacts(nativeBuild) {
  return new Map(factRows(nativeBuild, 'machines').map((row) => [row.name, row]));
}

// xm2tarv-tap's output kinds as its table holds them (engine/tap_outputs.h,
// printed by fact_tables), in the table's order.
export function outputFacts(nativeBuild) {
  return factRows(nativeBuild, 'outputs');
}

// Runs the programs in `nativeBuild` on a copy of `module` in a folder of its own under `work`.
export function runPrograms(nativeBuild, work, module, machine = '48k') {
  const folder = mkdtempSync(join(work, 'cli-'));
  const song = join(folder, basename(module));
  copyFileSync(module, song);
  const converter = spawnSync(join(nativeBuild, 'xm2tarv'), [song], { cwd: folder, encoding: 'utf8',
                                                                       maxBuffer: 1 << 26 });
  const preview = spawnSync(join(nativeBuild, 'xm2tarv-preview'), ['--machine', machine, song,
                            join(folder, 'preview.wav')], { cwd: folder, encoding: 'utf8', maxBuffer: 1 << 26 });
  // The machine's snapshot, as the table has it (a .sna for the 48K, a .z80
  // that names another); xm2tarv-tap takes only a machine with a frame, and
  // writes the engine's units the default machine's files.
  const facts = machineFacts(nativeBuild).get(machine);
  const snapshot = `song.${facts.snapshot}`;
  if (existsSync(join(nativeBuild, 'xm2tarv-tap'))) {
    spawnSync(join(nativeBuild, 'xm2tarv-tap'), [song, join(folder, 'song.tap')], { cwd: folder });
    spawnSync(join(nativeBuild, 'xm2tarv-tap'),
              facts.frame === '1' ? ['--machine', machine, song, join(folder, snapshot)] : [song, join(folder, snapshot)],
              { cwd: folder });
  }
  const file = (name) => (existsSync(join(folder, name)) ? readFileSync(join(folder, name)) : null);
  return {
    messages: converter.stdout,
    status: converter.status,
    asm: file(basename(song).slice(0, -2) + 'asm'),
    wav: file('preview.wav'),
    tap: file('song.tap'),
    sna: file(snapshot),
    // The report: the preview's lines after the converter's, less where it was written.
    report: preview.status === 0 ? preview.stdout.slice(converter.stdout.length).replace(/Preview written to .*\n$/, '') : null,
  };
}

// What xm2tarv-tap in `nativeBuild` makes of `module` with `options` (such
// as --loop and --org) into `output` (its extension the kind): its lines, its
// status and the file, or null when it wrote none.
export function runTap(nativeBuild, work, module, options, output) {
  const folder = mkdtempSync(join(work, 'tap-'));
  const song = join(folder, basename(module));
  copyFileSync(module, song);
  const run = spawnSync(join(nativeBuild, 'xm2tarv-tap'), [...options, song, join(folder, output)],
                        { cwd: folder, encoding: 'utf8' });
  const written = join(folder, output);
  return { lines: run.stdout, status: run.status, bytes: existsSync(written) ? readFileSync(written) : null };
}

// The WAV xm2tarv-preview in `nativeBuild` writes for `module` with `options` (such as --solo and --machine).
export function runPreview(nativeBuild, work, module, options) {
  const folder = mkdtempSync(join(work, 'preview-'));
  const song = join(folder, basename(module));
  copyFileSync(module, song);
  spawnSync(join(nativeBuild, 'xm2tarv-preview'), [...options, song, join(folder, 'preview.wav')], { cwd: folder });
  return existsSync(join(folder, 'preview.wav')) ? readFileSync(join(folder, 'preview.wav')) : null;
}

// What xm2tarv-tap --menu in `nativeBuild` makes of `modules` ([[path,
// name]], each copied under its name into a folder of its own, named so on
// the command line) with `options` into `output`: its lines, its status and
// the file, or null when it wrote none.
export function runMenu(nativeBuild, work, modules, options, output) {
  const folder = mkdtempSync(join(work, 'menu-'));
  for (const [path, name] of modules) copyFileSync(path, join(folder, name));
  const run = spawnSync(join(nativeBuild, 'xm2tarv-tap'), ['--menu', ...options, ...modules.map(([, name]) => name), output],
                        { cwd: folder, encoding: 'utf8' });
  const written = join(folder, output);
  return { lines: run.stdout, status: run.status, bytes: existsSync(written) ? readFileSync(written) : null };
}

// Downloads held to the choices on screen, for desk.mjs's scenarios (the
// driver `d` and the fixtures are described there): each option changed at
// several moments while a long song renders.
import assert from 'node:assert/strict';
import { basename } from 'node:path';
import { settled } from './page_reads.mjs';

const links = ['download-wav', 'download-tap', 'download-sna', 'download-kit-asm', 'download-kit-c'];
// The links each option's change withdraws: the preview's choices (the
// tape's --joystick, which times the preview too, among them) every file,
// the tape's other options the tape, the snapshot and the placed player,
// the label the source.
const withdrawnBy = { loop: ['download-tap', 'download-sna'], org: ['download-tap', 'download-sna', 'download-kit-c'],
                      label: ['download-kit-asm'] };

// What the page's options on screen ask of the programs: the preview's, the
// tape's, the snapshot's (named and given --machine as the machine table
// `machines` has it), the source's and the placed player's options.
function programOptions({ machine, speaker, solo, loop, joystick, org, label }, machines) {
  const facts = machines.get(machine);
  const stick = joystick ? ['--joystick'] : [];
  return {
    preview: ['--machine', machine, '--speaker', speaker, ...(solo === '-1' ? [] : ['--solo', solo]), ...stick],
    tape: [...(loop ? ['--loop'] : []), ...stick, '--org', org],
    snapshot: [...(loop ? ['--loop'] : []), ...stick, '--org', org,
               ...(facts.frame === '1' ? ['--machine', machine] : [])],
    snapshotName: `song.${facts.snapshot}`,
    source: label === '' ? [] : ['--label', label],
    player: ['--org', org],
  };
}

// A song rendering, then each option changed `at` milliseconds after a change
// that starts a render again: every download offered afterwards is the
// programs' file for the options on screen, and none is offered in between.
export async function downloadsOnScreen(d, { long, tap, preview, machines }) {
  // The page as it opens; the tape's address as its field shows it.
  const shown = { machine: '48k', speaker: 'line', solo: '-1', loop: false, joystick: false, label: '',
                  org: await d.page.evaluate(() => document.getElementById('tape-org').value) };
  // Each option changed as a user does, and what is offered at that very
  // moment, before the page's thread has taken anything from the worker.
  const change = (option, value) => d.page.evaluate(({ option, value, links, withdrawnBy }) => {
    if (option === 'loop' || option === 'joystick') {
      const box = document.getElementById(`tape-${option}`);
      if (box.checked !== value) box.click();
    } else {
      const typed = { org: 'tape-org', label: 'kit-label' }[option];
      const field = document.getElementById(typed ?? option);
      field.value = value;
      field.dispatchEvent(new Event(typed ? 'input' : 'change', { bubbles: true }));
    }
    return (withdrawnBy[option] ?? links).filter((id) => document.getElementById(id).hasAttribute('href'));
  }, { option, value, links, withdrawnBy });
  // [what starts the render, what is changed during it, how long after]
  const steps = [
    [null, ['loop', true], 0],
    [['machine', '128k'], ['org', '#9000'], 100],
    [['solo', '1'], ['machine', 'pentagon'], 250],
    [['speaker', 'tv'], ['solo', '0'], 0],
    [['machine', '48k'], ['speaker', 'line'], 100],
    [['solo', '-1'], ['loop', false], 250],
    [['speaker', 'tv'], ['org', '40000'], 100],
    [['machine', 'plus3'], ['org', '$A000'], 0],
    [['solo', '1'], ['speaker', 'line'], 250],
    [['machine', 'ideal'], ['loop', true], 100],
    [['speaker', 'tv'], ['machine', '128k'], 0],
    [['machine', 'pentagon'], ['solo', '-1'], 250],
    [['machine', '128k'], ['joystick', true], 100],
    [['solo', '0'], ['label', 'tune_a'], 100],
    [['speaker', 'tv'], ['joystick', false], 250],
    [['speaker', 'line'], ['label', ''], 250],
  ];
  const renders = [];
  for (const [starts, [option, value], after] of steps) {
    if (starts) {
      await change(starts[0], starts[1]);
      shown[starts[0]] = starts[1];
    } else {
      await d.give(long, basename(long));
    }
    await new Promise((done) => setTimeout(done, after));
    const offered = await change(option, value);
    shown[option] = value;
    assert.deepEqual(offered, [], `nothing offered right after ${option} became ${value}`);
    await settled(d);
    await d.waitFor((ids) => ids.every((id) => document.getElementById(id).hasAttribute('href')), links);
    renders.push(await d.page.evaluate(() => Number(document.getElementById('status').dataset.renderMs)));
    const wanted = programOptions(shown, machines);
    const what = JSON.stringify(shown);
    assert.ok((await d.download('download-wav')).equals(preview(long, wanted.preview)), `the WAV for ${what}`);
    const tape = tap(long, wanted.tape, 'song.tap');
    assert.equal(tape.status, 0, tape.lines);
    assert.ok((await d.download('download-tap')).equals(tape.bytes), `the tape for ${what}`);
    const snapshot = tap(long, wanted.snapshot, wanted.snapshotName);
    assert.equal(snapshot.status, 0, snapshot.lines);
    assert.ok((await d.download('download-sna')).equals(snapshot.bytes), `the snapshot for ${what}`);
    for (const [id, options, output] of [['download-kit-asm', wanted.source, 'song.asm'],
                                         ['download-kit-c', wanted.player, 'song.c']]) {
      const made = tap(long, options, output);
      assert.equal(made.status, 0, made.lines);
      assert.ok((await d.download(id)).equals(made.bytes), `${output} for ${what}`);
    }
  }
  // How long the renders took, for the note on how far into one each change came.
  console.log(`renders of long.xm: ${renders.map((ms) => Math.round(ms)).join(', ')} ms`);
}

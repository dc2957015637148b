// Reading the page in the scenarios of desk.mjs, through its driver `d`:
// when it has answered, what its player does, what an element says.

export const finishedPattern = '^(Converted and rendered|Converted .*; there is no preview|The module was rejected)';

// Waits for the page's answer to the last module and gives its status line.
export async function settled(d) {
  await d.waitFor((pattern) => new RegExp(pattern).test(document.getElementById('status').textContent),
                  finishedPattern);
  return d.page.evaluate(() => document.getElementById('status').textContent);
}

// The player's state: where it is, whether it plays, whether anything in the page sounds.
export function playerState(d) {
  return d.page.evaluate(() => {
    const audio = document.getElementById('preview');
    return { time: audio.currentTime, duration: audio.duration, paused: audio.paused, src: audio.getAttribute('src'),
             hidden: audio.hidden,
             sounding: [...document.querySelectorAll('audio, video')].some((media) => !media.paused && media.currentSrc),
             placeholder: document.getElementById('no-preview').hidden ? null
               : document.getElementById('no-preview').textContent };
  });
}

// Chooses `example` as song.xm and plays it, Space pressed from the page's body.
export async function songPlaying(d, example) {
  await d.give(example, 'song.xm');
  await settled(d);
  await d.page.evaluate(() => document.activeElement.blur());
  await d.press('Space');
  await playing(d, 0.2);
}

// Waits until the player has its song's length and stands at `atLeast` seconds or later.
export async function playing(d, atLeast = 0) {
  await d.waitFor((at) => {
    const audio = document.getElementById('preview');
    return audio.readyState >= 1 && !audio.paused && audio.currentTime >= at;
  }, atLeast);
}

export const textOf = (d, id) => d.page.evaluate((name) => document.getElementById(name).textContent, id);

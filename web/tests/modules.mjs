// Small XM modules for the page's tests, written byte by byte: a header of
// `channels` channels at `tempo` and `bpm` playing `orders`, and unpacked
// patterns of `rows` rows whose cells at `cells[row][channel]` are
// [note, instrument, volume, effect, parameter] (note 49 is C-4, 97 key-off).
export function xmModule({ channels = 2, tempo = 6, bpm = 125, orders = [0], patterns = [{ rows: 64, cells: {} }] }) {
  const header = Buffer.alloc(336);
  header.write('Extended Module: ', 0, 'latin1');
  header.writeUInt32LE(276, 60);
  header.writeUInt16LE(orders.length, 64);
  header.writeUInt16LE(channels, 68);
  header.writeUInt16LE(patterns.length, 70);
  header.writeUInt16LE(tempo, 76);
  header.writeUInt16LE(bpm, 78);
  orders.forEach((pattern, position) => header.writeUInt8(pattern, 80 + position));
  const stored = patterns.map(({ rows, cells }) => {
    const data = Buffer.alloc(rows * channels * 5);
    for (const [row, byChannel] of Object.entries(cells)) {
      for (const [channel, cell] of Object.entries(byChannel)) {
        data.set(cell, (Number(row) * channels + Number(channel)) * 5);
      }
    }
    const patternHeader = Buffer.alloc(9);
    patternHeader.writeUInt32LE(9, 0);
    patternHeader.writeUInt16LE(rows, 5);
    patternHeader.writeUInt16LE(data.length, 7);
    return Buffer.concat([patternHeader, data]);
  });
  return Buffer.concat([header, ...stored]);
}

// A song of `positions` positions of one 256-row pattern, a C-4 held in
// voice 0 from the first row and an E-4 in voice 1 from row 128, at tempo 15
// and BPM 32 (rows of 1.17 s): 5 minutes a position.
export function longModule(positions) {
  return xmModule({ tempo: 15, bpm: 32, orders: new Array(positions).fill(0),
                    patterns: [{ rows: 256, cells: { 0: { 0: [49, 1, 0, 0, 0] }, 128: { 1: [53, 1, 0, 0, 0] } } }] });
}

// A song that plays nothing: two positions of empty rows.
export function silentModule() {
  return xmModule({ orders: [0, 0], patterns: [{ rows: 32, cells: {} }] });
}

// A short song of four 16-row positions: notes in both voices, a hit, a note
// out of range (C-0 at position 2, row 5, channel 1) and a note with
// instrument 3 (a silent note) at position 3, row 2.
export function deskModule() {
  const tune = { rows: 16, cells: { 0: { 0: [49, 1, 0, 0, 0], 1: [61, 1, 0, 0, 0] }, 8: { 0: [51, 1, 0, 0, 0] },
                                    12: { 1: [49, 2, 0, 0, 0] } } };
  const low = { rows: 16, cells: { 0: { 0: [56, 1, 0, 0, 0] }, 5: { 1: [1, 1, 0, 0, 0] } } };
  const odd = { rows: 16, cells: { 2: { 0: [52, 3, 0, 0, 0] }, 4: { 1: [44, 1, 0, 0, 0] } } };
  return xmModule({ orders: [0, 0, 1, 2], patterns: [tune, low, odd] });
}

// The largest module the converter takes: 256 patterns of 256 rows in 32
// channels, each played once (65,536 rows). Voice 0 plays a scale with a
// speed command every 64 rows; voice 1 a note below the engine's range
// (C-0, a converter warning) on every other row of the first 235 patterns
// (30,080 warnings) and a held note elsewhere; every later channel a note
// every fourth row (the report's unplayed notes), with a volume slide, and
// a hit every 16 rows.
export function largestModule() {
  const channels = 32;
  const rows = 256;
  const patterns = [];
  for (let number = 0; number < 256; ++number) {
    const data = Buffer.alloc(rows * channels * 5);
    const cell = (row, channel, values) => data.set(values, (row * channels + channel) * 5);
    for (let row = 0; row < rows; ++row) {
      cell(row, 0, [25 + ((row + number) % 48), 1, 0, row % 64 === 0 ? 0x0f : 0, row % 64 === 0 ? 6 : 0]);
      if (number < 235 && row % 2 === 0) cell(row, 1, [1, 1, 0, 0, 0]);
      else if (row % 32 === 1) cell(row, 1, [61 + (row % 12), 1, 0, 0, 0]);
      for (let channel = 2; channel < channels; ++channel) {
        if (row % 4 === channel % 4) cell(row, channel, [37 + channel, 1, 0, 0x0a, 0x0f]);
      }
      if (row % 16 === 8) cell(row, 2, [49, 2, 0, 0, 0]);
    }
    const patternHeader = Buffer.alloc(9);
    patternHeader.writeUInt32LE(9, 0);
    patternHeader.writeUInt16LE(rows, 5);
    patternHeader.writeUInt16LE(data.length, 7);
    patterns.push(patternHeader, data);
  }
  const header = Buffer.alloc(336);
  header.write('Extended Module: ', 0, 'latin1');
  header.writeUInt32LE(276, 60);
  header.writeUInt16LE(256, 64);
  header.writeUInt16LE(channels, 68);
  header.writeUInt16LE(256, 70);
  header.writeUInt16LE(3, 76);
  header.writeUInt16LE(125, 78);
  for (let position = 0; position < 256; ++position) header.writeUInt8(position, 80 + position);
  return Buffer.concat([header, ...patterns]);
}

// `size` bytes of noise, the same each time (xorshift32): no module at all, and as large as a file one might drop.
export function noise(size) {
  const words = new Uint32Array(Math.ceil(size / 4));
  let state = 2463534242;
  for (let index = 0; index < words.length; ++index) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    words[index] = state;
  }
  return Buffer.from(words.buffer, 0, size);
}

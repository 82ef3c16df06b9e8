// Random pages and page sources for the module's properties, the same for
// the same seed: mostly what authors write, with the bytes that the format
// treats apart (blanks in runs, backticks, CR, NUL, tabs, bytes with bit 7
// set, UTF-8) often enough that every rule is crossed many times.

// A generator of 32-bit numbers (mulberry32) from a seed.
export function random(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (t ^ (t >>> 14)) >>> 0;
  };
  const below = (n) => next() % n;
  return {
    below,
    chance: (p) => next() / 2 ** 32 < p,
    pick: (list) => list[below(list.length)],
  };
}

const printable = Array.from({length: 95}, (_, i) => 0x20 + i);
const letters = Array.from({length: 26}, (_, i) => 0x41 + i);
const odd = [0x00, 0x09, 0x0d, 0x60, 0x7f, 0x80, 0x81, 0xa0, 0xc3, 0xe9, 0xfe, 0xff];
const utf8 = [[0xc3, 0xa9], [0xe2, 0x80, 0x9c], [0xe2, 0x80, 0x9d], [0xe2, 0x80, 0xa6]];

// One byte of a row's or a name's text.
function cell(rng) {
  return rng.chance(0.25) ? 0x20 : rng.pick(printable);
}

function text(rng, length, oddness) {
  const out = [];
  while (out.length < length) {
    if (rng.chance(oddness)) {
      out.push(...(rng.chance(0.5) ? rng.pick(utf8) : [rng.pick(odd)]));
    } else if (rng.chance(0.05)) {
      // A long run of blanks, which the record codes as run bytes.
      out.push(...Array(1 + rng.below(60)).fill(0x20));
    } else {
      out.push(cell(rng));
    }
  }
  return out.slice(0, length);
}

// A page: a name of 0 to 41 bytes and 0 to 24 rows of 0 to 39 bytes.
export function randomPage(rng) {
  const nameLength = rng.chance(0.05) ? 0 : rng.chance(0.05) ? 41 : 1 + rng.below(12);
  const name = rng.chance(0.9) ?
    Array.from({length: nameLength}, () => rng.pick(letters)) :
    text(rng, nameLength, 0.2);
  const rows = [];
  const count = rng.chance(0.1) ? 24 : rng.below(25);
  // One page in five has odd bytes in some rows; the others are plain text.
  const oddness = rng.chance(0.2) ? 0.05 : 0;
  for (let i = 0; i < count; ++i) {
    const length = rng.chance(0.2) ? 0 : rng.chance(0.1) ? 39 : rng.below(40);
    rows.push(new Uint8Array(text(rng, length, rng.chance(0.3) ? oddness : 0)));
  }
  return {name: new Uint8Array(name), rows};
}

// A page source of a few pages, lines of any length, and any line ends.
export function randomSource(rng) {
  const out = [];
  const pages = rng.below(6);
  for (let p = 0; p < pages; ++p) {
    const end = () => out.push(...(rng.chance(0.1) ? [0x0d, 0x0a] : [0x0a]));
    if (rng.chance(0.1)) {
      out.push(...text(rng, rng.below(50), 0.2));
    } else {
      out.push(...Array.from({length: 1 + rng.below(10)}, () => rng.pick(letters)));
      if (rng.chance(0.2)) out.push(0x20, ...text(rng, rng.below(20), 0.1));
    }
    end();
    const rows = rng.below(rng.chance(0.1) ? 30 : 25);
    for (let i = 0; i < rows; ++i) {
      const length = rng.chance(0.1) ? 40 + rng.below(50) : rng.below(40);
      out.push(...text(rng, length, rng.chance(0.2) ? 0.05 : 0));
      end();
    }
    if (rng.chance(0.8)) {
      out.push(0x60, ...text(rng, rng.below(5), 0));
      end();
    }
  }
  // Often no line feed at the very end.
  if (rng.chance(0.3) && out.length > 0) out.pop();
  return new Uint8Array(out);
}

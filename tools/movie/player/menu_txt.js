// Reads menu.txt, the root calls the simulated movie player received, one per line:
//   MOVIE <TAB> PATH [<TAB> VALUE]...
// with values null, undefined, true, false, int:N, uint:N, num:N (inf, -inf, nan), str:TEXT
// (escapes \\ \t \n \r \xHH) and type:N (another game type, no payload: undefined here).
'use strict';

function unescapeText(t, where) {
  const bytes = [];
  const raw = Buffer.from(t, 'utf8');
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] !== 0x5c) {
      bytes.push(raw[i]);
      continue;
    }
    const e = String.fromCharCode(raw[i + 1]);
    if (e === '\\') bytes.push(0x5c);
    else if (e === 't') bytes.push(9);
    else if (e === 'n') bytes.push(10);
    else if (e === 'r') bytes.push(13);
    else if (e === 'x' && /^[0-9A-F]{2}$/.test(raw.subarray(i + 2, i + 4).toString('latin1'))) {
      bytes.push(parseInt(raw.subarray(i + 2, i + 4).toString('latin1'), 16));
      i += 2;
    } else throw new Error(`${where}: a bad escape in a text`);
    i++;
  }
  return Buffer.from(bytes).toString('utf8');
}

function parseValue(field, where) {
  if (field === 'null') return null;
  if (field === 'undefined') return undefined;
  if (field === 'true') return true;
  if (field === 'false') return false;
  const m = /^(int|uint|num|str|type):(.*)$/s.exec(field);
  if (!m) throw new Error(`${where}: a value that is none of the kinds: ${field.slice(0, 40)}`);
  const [, kind, text] = m;
  if (kind === 'str') return unescapeText(text, where);
  if (kind === 'type') return undefined;
  if (kind === 'num') {
    const special = { inf: Infinity, '-inf': -Infinity, nan: NaN };
    if (text in special) return special[text];
  }
  if (!/^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$/.test(text)) throw new Error(`${where}: a bad number: ${text}`);
  return Number(text);
}

// [{ movie, path, values, line }]
function parseMenuTxt(text, name = 'menu.txt') {
  const calls = [];
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  lines.forEach((line, i) => {
    const where = `${name}:${i + 1}`;
    const fields = line.split('\t');
    if (fields.length < 2 || !fields[0] || !fields[1]) throw new Error(`${where}: not MOVIE TAB PATH [TAB VALUE]...`);
    calls.push({ movie: fields[0], path: fields[1], values: fields.slice(2).map((f) => parseValue(f, where)), line: i + 1 });
  });
  return calls;
}

module.exports = { parseMenuTxt, parseValue };

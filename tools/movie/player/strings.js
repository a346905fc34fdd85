// Reads the string tables (assets/strings/*.toml): { language: { "section.key": text } }.
// The tables hold sections and `key = "text"` lines with basic-string escapes, nothing more.
'use strict';
const fs = require('fs');
const path = require('path');

function readTable(file) {
  const out = {};
  let section = '';
  for (const raw of fs.readFileSync(file, 'utf8').split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    const head = /^\[([^\]]+)\]$/.exec(line);
    if (head) {
      section = head[1];
      continue;
    }
    const kv = /^([A-Za-z0-9_.-]+)\s*=\s*"((?:[^"\\]|\\.)*)"\s*(#.*)?$/.exec(line);
    if (!kv) throw new Error(`${file}: a line that is not key = "text": ${line}`);
    out[section ? `${section}.${kv[1]}` : kv[1]] = JSON.parse(`"${kv[2]}"`);
  }
  return out;
}

function readTables(dir) {
  const tables = {};
  for (const name of fs.readdirSync(dir).filter((n) => n.endsWith('.toml')).sort()) {
    tables[name.slice(0, -5)] = readTable(path.join(dir, name));
  }
  return tables;
}

module.exports = { readTable, readTables };

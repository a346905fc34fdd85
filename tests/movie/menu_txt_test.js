// menu.txt's reader: every value kind, every escape, and the malformed lines it must refuse.
'use strict';
const assert = require('assert');
const { parseMenuTxt, parseValue } = require('../../tools/movie/player/menu_txt.js');

const values = [
  ['null', null], ['undefined', undefined], ['true', true], ['false', false],
  ['int:-1', -1], ['uint:4294967295', 4294967295], ['num:0.5', 0.5], ['num:-2e-7', -2e-7],
  ['num:inf', Infinity], ['num:-inf', -Infinity], ['type:9', undefined],
  ['str:', ''], ['str:a\\tb\\nc\\rd', 'a\tb\nc\rd'], ['str:back\\\\slash', 'back\\slash'],
  ['str:\\x01\\x7F', '\x01\x7f'], ['str:ΠΡΟΣΘΉΚΗ Việt', 'ΠΡΟΣΘΉΚΗ Việt'], ['str:a:b', 'a:b'],
];
for (const [field, want] of values) assert.deepStrictEqual(parseValue(field, 't'), want, field);
assert.ok(Number.isNaN(parseValue('num:nan', 't')));

for (const bad of ['str:\\q', 'str:\\x4', 'str:\\x4g', 'str:\\', 'int:', 'int:1x', 'num:1.', 'text:a', 'NULL', '']) {
  assert.throws(() => parseValue(bad, 'menu.txt:3'), /menu\.txt:3/, `refuses ${JSON.stringify(bad)}`);
}

const calls = parseMenuTxt('korvex_menu\troot.korvex_set\tstr:T\tnull\tint:0\nkorvex_menu_1\troot.korvex_hide\n');
assert.deepStrictEqual(calls, [
  { movie: 'korvex_menu', path: 'root.korvex_set', values: ['T', null, 0], line: 1 },
  { movie: 'korvex_menu_1', path: 'root.korvex_hide', values: [], line: 2 },
]);
assert.deepStrictEqual(parseMenuTxt(''), []);
assert.throws(() => parseMenuTxt('korvex_menu\troot.korvex_set\nno-path\n'), /menu\.txt:2/);
assert.throws(() => parseMenuTxt('korvex_menu\troot.korvex_set\tstr:a\tbogus\n'), /menu\.txt:1: a value/);
console.log('menu.txt reader: ok');

// The menu movie in a real Flash player (Ruffle in headless Chromium): korvex_set with every row
// kind, status, marker and key, every hint form, the search field's three states, an empty page,
// each language's longest texts, and korvex_hide. A case fails on any console error of the
// player or when its picture does not show what the values say; every case leaves its picture.
//   node movie_in_browser.js MOVIE LAYOUT.json STRINGS_DIR OUT_DIR BROKEN_MOVIE
// BROKEN_MOVIE is the same movie with a korvex_set no verifier accepts: the run first checks
// that it would notice.
'use strict';
const fs = require('fs');
const path = require('path');
const { MoviePlayer } = require('../../tools/movie/player/player.js');
const { Picture } = require('./picture.js');
const { readTables } = require('../../tools/movie/player/strings.js');

const [moviePath, layoutPath, stringsDir, outDir, brokenPath] = process.argv.slice(2);
const L = JSON.parse(fs.readFileSync(layoutPath, 'utf8'));
const C = L.colours;
const R = L.rows;
const { PNG } = require(require.resolve('pngjs', { paths: [process.env.KORVEX_BROWSER_MODULES] }));

// Rows move up into the search field's place on a page without one.
let top = R.y;
const rowsTop = (v) => (v.search === undefined || v.search === null ? R.y_no_search : R.y);
const rowY = (i) => top + i * R.height;
const mid = (i) => rowY(i) + R.height / 2;
const labelRect = (i) => [R.label_x, rowY(i) + 4, 260, R.height - 8];
const rightRect = (i) => [R.right - 200, rowY(i) + 4, 200, R.height - 8];
const wholeRow = (i) => [L.panel[0] + 4, rowY(i), L.panel[2] - 8, R.height]; // inside the panel's edge
const hintRect = (k) => [L.hints.x, L.hints.y + k * L.hints.height, L.hints.width, L.hints.height - 4];
const stripX = R.x + 3; // inside the highlight bar's accent strip

// The ten values, with what most cases leave alone.
function view(v) {
  return [v.title ?? 'TIES', v.search === undefined ? null : v.search, v.position ?? '1 / 1', v.rows ?? '',
          v.highlight ?? -1, v.help ?? '', v.searchLabel ?? 'Search:', v.noMatches ?? 'No matches',
          v.path ?? 'HOME', v.hints ?? ''];
}
const row = (kind, label, right = '', marker = '0', status = '', key = '') =>
  [kind, label, right, marker, status, key].join('\t');

function expect(fails, ok, what) {
  if (!ok) fails.push(what);
}

// Where the highlight bar is: the rows whose accent strip shows.
function barRows(pic) {
  const lit = [];
  for (let i = 0; i < R.count; i++) if (pic.is(stripX, mid(i), C.accent)) lit.push(i);
  return lit;
}

const cases = [
  {
    name: 'row-kinds',
    v: { title: 'EVERY KIND', position: '3 / 5', highlight: 2, help: 'Shown with every kind of row.',
         path: 'HOME > KINDS', hints: 'Up/Down: Navigate',
         rows: [row('a', 'An action', 'detail'), row('s', 'A submenu', '3 items'), row('1', 'A toggle that is on'),
                row('0', 'A toggle that is off'), row('v', 'A value', '1.25 wide')].join('\n') },
    check(pic, f) {
      expect(f, JSON.stringify(barRows(pic)) === '[2]', `highlight on row 2, found on rows ${barRows(pic)}`);
      for (let i = 0; i < 5; i++) expect(f, pic.ink(labelRect(i)) > 150, `row ${i} shows its label`);
      for (const i of [0, 1, 4]) expect(f, pic.ink(rightRect(i)) > 100, `row ${i} shows its right-hand text`);
      const [sx, sw] = R.switch;
      // The toggle's state comes from its kind letter: the on switch is green with its knob
      // right, the off one grey with its knob left.
      expect(f, pic.is(sx + 16, mid(2), C.on) && pic.ink([sx + sw - 20, mid(2) - 6, 12, 12], 230) > 40,
             'the on toggle is green with its knob at the right');
      expect(f, pic.colour([sx, rowY(3), sw, R.height], C.on) === 0 && pic.is(sx + 13, mid(3), C.off_edge),
             'the off toggle has no green and its knob at the left');
      expect(f, pic.colour([sx, rowY(0), sw, R.height], C.on) === 0, 'an action row has no switch');
      expect(f, pic.ink([R.right - 16, mid(1) - 10, 16, 20], 160) > 10, 'the submenu row has its chevron');
      expect(f, pic.ink([R.right - 12, mid(4) - 8, 12, 16], 160) > 10, 'the value row has its right arrow');
      expect(f, pic.ink(L.title) > 300 && pic.ink(L.position) > 50 && pic.ink(L.path) > 50 && pic.ink(L.help) > 100 &&
             pic.ink(hintRect(0)) > 100, 'title, position, path, help and hints show');
      expect(f, pic.ink(wholeRow(5)) === 0, 'no sixth row');
    },
  },
  {
    name: 'statuses',
    v: { highlight: 0, rows: [row('v', 'Width', '1.25'), row('v', 'Width', '1.25', '0', 'u'),
                               row('v', 'Width', '1.25', '0', 'e'), row('v', 'Width', '1.25', '0', 'x')].join('\n') },
    check(pic, f) {
      const normal = pic.brightest(labelRect(0));
      expect(f, pic.brightest(labelRect(1)) < normal - 60, 'an unavailable row is dimmed');
      expect(f, pic.brightest(labelRect(3)) < normal - 60, 'a locked row is dimmed');
      expect(f, pic.brightest(labelRect(2)) >= normal - 30, 'an unlocked experimental row is not dimmed');
      expect(f, pic.colour(wholeRow(2), C.experimental) > 40, 'an experimental row has its orange sign');
      for (const i of [0, 1, 3]) expect(f, pic.colour(wholeRow(i), C.experimental) === 0, `row ${i} has no orange sign`);
      // The padlock's body is a solid block of its colour; text edges give only a few such pixels.
      const signs = (i) => pic.colour([R.label_x + 40, mid(i) - 4, 120, 16], C.locked, 6);
      expect(f, signs(3) > 100, `a locked row has its padlock (${signs(3)})`);
      expect(f, signs(0) < 15 && signs(2) < 15, `rows that are not locked have none (${signs(0)}, ${signs(2)})`);
    },
  },
  {
    name: 'marker-and-key',
    v: { highlight: 1, rows: [row('a', 'Marked', '', '1'), row('a', 'On a key', '', '0', '', 'Ctrl+F5'),
                               row('v', 'Both', 'Crimson', '1', '', 'LB+RB'), row('a', 'Neither')].join('\n') },
    check(pic, f) {
      const marker = (i) => pic.colour([R.marker_x - 7, mid(i) - 7, 14, 14], C.marker);
      expect(f, marker(0) > 40 && marker(2) > 40, 'marked rows have their dot');
      expect(f, marker(1) === 0 && marker(3) === 0, 'unmarked rows have none');
      const keyBox = (i) => pic.colour([L.panel[0] + L.panel[2] / 2, rowY(i), L.panel[2] / 2, R.height], C.key_edge, 12);
      expect(f, keyBox(1) > 60 && keyBox(2) > 60, 'rows on a key show it in a box');
      expect(f, keyBox(0) === 0 && keyBox(3) === 0, 'rows on no key have no box');
    },
  },
  {
    name: 'hints',
    v: { rows: row('a', 'Row'), highlight: 0,
         hints: 'Up/Down: Navigate\t~Left/Right: Adjust\tEsc/Backspace: Back\n~F2: Bind key\nType to filter' },
    check(pic, f) {
      const line = pic.runs(hintRect(0), 24);
      expect(f, line.length === 3, `three hints on the first line, found ${line.length}`);
      if (line.length === 3) {
        const b = line.map(([x0, x1]) => pic.brightest([x0, hintRect(0)[1], x1 - x0 + 1, hintRect(0)[3]]));
        expect(f, b[1] < b[0] - 60 && b[1] < b[2] - 60, `the dimmed hint is darker (${b})`);
      }
      expect(f, pic.brightest(hintRect(1)) < 150 && pic.ink(hintRect(1), 80) > 50, 'a line of one dimmed hint is dim');
      expect(f, pic.ink(hintRect(2)) > 50, 'the third group shows');
    },
  },
  {
    name: 'capture-hints',
    v: { rows: row('a', 'Row', '', '0', '', '...'), highlight: 0, help: 'Press the keys for "Row".',
         hints: 'Press a key or combination to bind\nEsc: Cancel\tDel: Remove key' },
    check(pic, f) {
      expect(f, pic.ink(hintRect(0)) > 100 && pic.runs(hintRect(1), 24).length === 2, 'two groups, two hints in the second');
      expect(f, pic.ink(hintRect(2), 80) === 0, 'no third group');
    },
  },
  {
    name: 'search-empty',
    v: { search: '', rows: row('a', 'Row'), highlight: 0 },
    check(pic, f) {
      expect(f, pic.colour(L.search, C.key_edge, 12) > 400, 'the search field is drawn');
      expect(f, pic.ink(L.search) > 50, 'with its label');
      expect(f, pic.colour(L.search, C.accent) > 30, 'and its caret');
    },
  },
  {
    name: 'search-text',
    v: { search: 'silk', searchLabel: 'Search:', rows: row('a', 'Silk tie'), highlight: 0 },
    check(pic, f) {
      const runs = pic.runs([L.search[0] + 4, L.search[1] + 8, L.search[2] - 8, L.search[3] - 16], 8, 140);
      expect(f, runs.length >= 2, `the label and the text are both in the field (${runs.length} runs)`);
    },
  },
  {
    name: 'no-search',
    v: { search: null, rows: row('a', 'Row'), highlight: 0 },
    check(pic, f) {
      expect(f, pic.colour(L.search, C.key_edge, 12) === 0, 'no search field for null');
      expect(f, pic.ink(labelRect(0)) > 50, 'the rows move up into its place');
    },
  },
  {
    name: 'empty-page',
    v: { search: 'zzz', position: '0 / 0', rows: '', highlight: -1, noMatches: 'No matches' },
    check(pic, f) {
      expect(f, barRows(pic).length === 0, 'no highlight');
      expect(f, pic.ink(L.empty) > 100, 'the no-matches text shows');
      expect(f, pic.ink(L.position) > 30, 'the position shows 0 / 0');
      for (let i = 1; i < R.count; i++) expect(f, pic.opaque(wholeRow(i)) === pic.colour(wholeRow(i), C.panel, 6), `row ${i} is empty panel`);
    },
  },
  {
    name: 'ten-rows-last-lit',
    v: { position: '25 / 25', highlight: 9, hints: 'Up/Down: Navigate\tPgUp/PgDn: Page',
         rows: Array.from({ length: 10 }, (_, i) => row('a', `Row ${16 + i}`)).join('\n') },
    check(pic, f) {
      expect(f, JSON.stringify(barRows(pic)) === '[9]', `highlight on the last row, found ${barRows(pic)}`);
      for (let i = 0; i < 10; i++) expect(f, pic.ink(labelRect(i)) > 50, `row ${i} shows`);
    },
  },
];

// Each language's longest texts: its ten longest strings as rows (every kind in turn), its
// longest as title and help, and its hint texts with keys filled in as hints.
function languageCase(lang, table) {
  const texts = Object.values(table).filter((t) => !t.includes('\n'));
  const longest = [...texts].sort((a, b) => b.length - a.length || (a < b ? -1 : 1));
  const kinds = ['a', 's', '1', '0', 'v'];
  const fill = (t) => t.replace(/\{keys\}/g, 'Esc/Backspace').replace(/\{clear\}/g, 'Del').replace(/\{[a-z_]+\}/g, 'Width');
  const hint = (k) => fill(table[`menu.hint.${k}`] || '');
  const rows = longest.slice(0, 10).map((t, i) =>
    row(kinds[i % 5], fill(t), i % 5 === 4 ? fill(longest[10 + i] || '') : '', String(i % 2), ['', 'u', 'e', 'x'][i % 4],
        i % 3 === 0 ? 'Ctrl+Shift+F12' : ''));
  return {
    name: `language-${lang}`,
    v: { title: fill(longest[0]).toUpperCase(), search: '', position: '10 / 68',
         rows: rows.join('\n'), highlight: 3, help: fill(table['menu.status.locked'] || longest[0]),
         searchLabel: table['menu.search'], noMatches: table['menu.no_matches'],
         path: `${(table['menu.home'] || 'Home').toUpperCase()} > ${fill(longest[1]).toUpperCase()}`,
         hints: [[hint('navigate'), hint('page'), '~' + hint('adjust'), hint('back')].join('\t'),
                 [hint('select'), '~' + hint('unbind_hold'), hint('close_hold')].join('\t'),
                 [hint('filter'), '~' + hint('erase')].join('\t')].join('\n') },
    check(pic, f) {
      expect(f, JSON.stringify(barRows(pic)) === '[3]', `highlight on row 3, found ${barRows(pic)}`);
      for (let i = 0; i < 10; i++) expect(f, pic.ink(labelRect(i), 80) > 50, `row ${i} shows its label`);
      expect(f, pic.ink(L.title) > 300 && pic.ink(L.help) > 300, 'the title and the help show');
      for (let k = 0; k < 3; k++) expect(f, pic.ink(hintRect(k), 80) > 100, `hint line ${k} shows`);
      // Long texts stay on the panel: nothing is drawn outside it.
      const [px, py, pw, ph] = L.panel;
      const outside = pic.opaque([0, 0, L.stage[0], L.stage[1]]) - pic.opaque([px - 2, py - 2, pw + 4, ph + 4]);
      expect(f, outside === 0, `${outside} pixels drawn outside the panel`);
    },
  };
}

async function shoot(player, name) {
  const file = path.join(outDir, `${name}.png`);
  const pic = new Picture(PNG.sync.read(await player.picture(file)));
  return pic;
}

(async () => {
  fs.mkdirSync(outDir, { recursive: true });
  const failures = [];
  const browser = await MoviePlayer.launch();

  // A movie the player refuses must show up as errors, or no error here could be trusted.
  const broken = await MoviePlayer.open(brokenPath, { browser });
  await broken.call('korvex_set', view({ rows: row('a', 'Row'), highlight: 0 }));
  if (!broken.errors().some((e) => /VerifyError|Error #1023/.test(e))) {
    failures.push(`broken movie: the player's verifier error was not seen (${broken.errors().join(' | ') || 'no console lines'})`);
  }
  await broken.close();

  const player = await MoviePlayer.open(moviePath, { browser });
  const first = await shoot(player, '00-before-any-view');
  if (first.opaque([0, 0, L.stage[0], L.stage[1]]) !== 0) failures.push('the movie shows something before its first view');

  const tables = readTables(stringsDir);
  const all = [...cases, ...Object.keys(tables).sort().map((lang) => languageCase(lang, tables[lang]))];
  let previous = null;
  for (const c of all) {
    await player.call('korvex_set', view(c.v));
    top = rowsTop(c.v);
    const pic = await shoot(player, c.name);
    const fails = [];
    c.check(pic, fails);
    // Rows of the previous view that this one lacks are gone.
    const n = c.v.rows ? c.v.rows.split('\n').length : 0;
    if (previous && previous > n) {
      for (let i = Math.max(n, 1); i < previous; i++) {
        if (pic.ink(labelRect(i), 80) !== 0) fails.push(`row ${i} of the previous view is still drawn`);
      }
    }
    previous = n;
    const errs = player.errors().splice(0);
    player.log.length = 0;
    for (const e of errs) fails.push(`console: ${e}`);
    console.log(`${fails.length ? 'FAIL' : 'ok  '} ${c.name}${fails.length ? ': ' + fails.join('; ') : ''}`);
    if (fails.length) failures.push(`${c.name}: ${fails.join('; ')}`);
  }

  await player.call('korvex_hide', []);
  const hidden = await shoot(player, 'zz-hidden');
  const drawn = hidden.opaque([0, 0, L.stage[0], L.stage[1]]);
  console.log(`${drawn ? 'FAIL' : 'ok  '} hide${drawn ? `: ${drawn} pixels still drawn` : ''}`);
  if (drawn) failures.push(`hide: ${drawn} pixels still drawn`);
  await player.call('korvex_set', view(cases[0].v));
  top = rowsTop(cases[0].v);
  const again = await shoot(player, 'zz-shown-again');
  const back = [];
  cases[0].check(again, back);
  console.log(`${back.length ? 'FAIL' : 'ok  '} shown again after hide${back.length ? ': ' + back.join('; ') : ''}`);
  if (back.length) failures.push(`shown again: ${back.join('; ')}`);
  for (const e of player.errors()) failures.push(`console: ${e}`);
  await player.close();
  await browser.close();

  console.log(`${all.length + 2} cases, pictures in ${outDir}`);
  if (failures.length) {
    console.log(`${failures.length} failed`);
    process.exit(1);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});

// Checks what menu_pictures.js left for the fixture run (fixtures/menu.txt, frames f0..f3 after
// 0, 1, 3 and 5 calls): a picture per view, the menu drawn over the frames where it was open and
// only there, both mods' menus over the frame where both were open, and the sheet.
//   node menu_pictures_check.js GAME_DIR SHEET.png
'use strict';
const fs = require('fs');
const path = require('path');
const { PNG } = require(require.resolve('pngjs', { paths: [process.env.KORVEX_BROWSER_MODULES] }));

const [gameDir, sheet] = process.argv.slice(2);
const pics = path.join(gameDir, 'pictures');
const fails = [];
const expect = (ok, what) => { if (!ok) fails.push(what); };
const read = (f) => PNG.sync.read(fs.readFileSync(path.join(pics, f)));
const px = (img, x, y) => Array.from(img.data.subarray((y * img.width + x) * 4, (y * img.width + x) * 4 + 3));
const same = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);
const backdrop = [0x88, 0xaa, 0xcc];

const views = fs.readdirSync(pics).filter((f) => /^korvex_menu/.test(f)).sort();
expect(JSON.stringify(views) === JSON.stringify(['korvex_menu-001-neckties-bow-ties.png', 'korvex_menu-002-player-tie.png',
                                                'korvex_menu_1-003-second-mod.png']), `one picture per view: ${views}`);
expect(!fs.existsSync(path.join(pics, 'f0+menu.png')), 'no menu over the frame before the first view');
expect(!fs.existsSync(path.join(pics, 'f3+menu.png')), 'no menu over the frame after both were hidden');
for (const f of ['f1', 'f2']) {
  const file = `${f}+menu.png`;
  if (!fs.existsSync(path.join(pics, file))) {
    fails.push(`${file} is missing`);
    continue;
  }
  const img = read(file);
  expect(img.width === 640 && img.height === 360, `${file} keeps the frame's size`);
  expect(!same(px(img, 150, 180), backdrop), `${file}: the panel is drawn over the frame`);
  expect(same(px(img, 600, 300), backdrop), `${file}: the frame shows beside the panel`);
}
// At f2 both mods' menus were open: their half-transparent panels lie over each other, so the
// frame shows through darker than under one.
if (fs.existsSync(path.join(pics, 'f1+menu.png')) && fs.existsSync(path.join(pics, 'f2+menu.png'))) {
  const one = px(read('f1+menu.png'), 150, 250);
  const two = px(read('f2+menu.png'), 150, 250);
  expect(two[2] < one[2], `two menus drawn over each other (${one} against ${two})`);
}
expect(fs.existsSync(sheet) && PNG.sync.read(fs.readFileSync(sheet)).width > 600, 'the sheet shows the pages side by side');
if (fails.length) {
  console.log(`menu pictures: ${fails.join('; ')}`);
  process.exit(1);
}
console.log('menu pictures of the fixture run: ok');

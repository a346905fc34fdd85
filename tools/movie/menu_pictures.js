// Pictures of the menu as the player saw it. Replays the root calls of a korvex-sim run (menu.txt
// beside its log) into the real menu movie in Ruffle, and leaves in the game folder's pictures/:
//   MOVIE-NNN-TITLE.png  one per view the movie accepted (every korvex_set), the whole stage
//   FRAME+menu.png       each frame picture of the scene service listed in pictures/frames.txt
//                        ("NAME <TAB> number of root calls by then"), with the menu as it stood at
//                        that frame drawn over it
// and at SHEET a contact sheet of the pages: the first view of every title, side by side.
//   node menu_pictures.js MOVIE GAME_DIR SHEET.png LAYOUT.json
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { MoviePlayer } = require('./player/player.js');
const { parseMenuTxt } = require('./player/menu_txt.js');

const [moviePath, gameDir, sheetPath, layoutPath] = process.argv.slice(2);
const layout = JSON.parse(fs.readFileSync(layoutPath, 'utf8'));
const picturesDir = path.join(gameDir, 'pictures');

function slug(title) {
  const s = String(title).normalize('NFKD').replace(/[^\x00-\x7f]/g, '').toLowerCase()
    .replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 40);
  return s || 'page';
}

function readFrames() {
  const file = path.join(picturesDir, 'frames.txt');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line, i) => {
    const [name, count] = line.split('\t');
    if (!name || !/^[0-9]+$/.test(count || '')) throw new Error(`${file}:${i + 1}: not NAME TAB COUNT`);
    // The name becomes a file name here and an argument of ImageMagick: a plain name only.
    if (!/^[A-Za-z0-9_][A-Za-z0-9_.+-]*$/.test(name) || name.includes('..')) {
      throw new Error(`${file}:${i + 1}: a picture name that is not a plain file name: ${name}`);
    }
    return { name, after: Number(count) };
  });
}

function magick(tool, args) {
  execFileSync(tool, args, { stdio: ['ignore', 'ignore', 'inherit'] });
}

(async () => {
  const calls = parseMenuTxt(fs.readFileSync(path.join(gameDir, 'menu.txt'), 'utf8'));
  const menuCalls = calls.filter((c) => /^korvex_menu/.test(c.movie) &&
                                        (c.path === 'root.korvex_set' || c.path === 'root.korvex_hide'));
  const frames = readFrames();
  fs.mkdirSync(picturesDir, { recursive: true });
  for (const f of fs.readdirSync(picturesDir)) {
    if (/^korvex_menu.*-[0-9]+-.*\.png$/.test(f) || /\+menu\.png$/.test(f)) fs.unlinkSync(path.join(picturesDir, f));
  }

  const browser = await MoviePlayer.launch();
  const players = new Map();       // movie name -> player
  const shown = new Map();         // movie name -> picture of its view on screen, or null
  const firstOfTitle = new Map();  // title -> picture
  const errors = [];
  let views = 0;
  let frameAt = 0;
  const composite = (upTo) => {
    while (frameAt < frames.length && frames[frameAt].after <= upTo) {
      const f = frames[frameAt++];
      const frame = path.join(picturesDir, `${f.name}.png`);
      const over = [...shown.values()].filter(Boolean);
      if (!over.length || !fs.existsSync(frame)) continue;
      const size = execFileSync('identify', ['-format', '%wx%h', frame]).toString();
      const args = [frame];
      for (const p of over) args.push('(', p, '-resize', `${size}!`, ')', '-composite');
      args.push(path.join(picturesDir, `${f.name}+menu.png`));
      magick('convert', args);
    }
  };
  for (const call of menuCalls) {
    composite(call.line - 1);
    let p = players.get(call.movie);
    if (!p) {
      p = await MoviePlayer.open(moviePath, { browser });
      players.set(call.movie, p);
    }
    await p.call(call.path.slice(5), call.values);
    for (const e of p.errors()) errors.push(`menu.txt:${call.line}: ${e}`);
    p.log.length = 0;
    if (call.path === 'root.korvex_set') {
      views++;
      const file = path.join(picturesDir, `${call.movie}-${String(views).padStart(3, '0')}-${slug(call.values[0])}.png`);
      await p.picture(file);
      shown.set(call.movie, file);
      if (!firstOfTitle.has(call.values[0])) firstOfTitle.set(call.values[0], file);
    } else {
      shown.set(call.movie, null);
    }
  }
  composite(Infinity);
  for (const p of players.values()) await p.close();
  await browser.close();

  if (firstOfTitle.size) {
    // The sheet: each page's panel on the dark backdrop, named by its title.
    const [x, y, w, h] = layout.panel;
    const tiles = [];
    let k = 0;
    for (const [title, file] of firstOfTitle) {
      const tile = path.join(path.dirname(sheetPath), `.menu-sheet-${k++}.png`);
      magick('convert', [file, '-crop', `${w + 16}x${h + 16}+${x - 8}+${y - 8}`, '+repage',
                         '-background', '#3a3f47', '-flatten', '-resize', '50%', tile]);
      tiles.push('-label', title, tile);
    }
    magick('montage', ['-font', 'DejaVu-Sans', '-pointsize', '16', '-fill', '#e8ecf2', '-background', '#1b1f26',
                       ...tiles, '-tile', `${Math.min(3, firstOfTitle.size)}x`, '-geometry', '+12+12', sheetPath]);
    for (let i = 0; i < k; i++) fs.unlinkSync(path.join(path.dirname(sheetPath), `.menu-sheet-${i}.png`));
  }
  console.log(`menu pictures: ${views} view(s) of ${firstOfTitle.size} page(s) from ${menuCalls.length} call(s)` +
              `${frames.length ? `, ${frames.length} frame(s)` : ''}`);
  if (errors.length) {
    for (const e of errors) console.log(`  ${e}`);
    throw new Error('the menu movie reported errors while replaying menu.txt');
  }
})().catch((e) => {
  console.error(`menu pictures: ${e.message}`);
  process.exit(1);
});

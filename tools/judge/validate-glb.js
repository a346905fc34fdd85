// Runs the Khronos glTF validator over every .glb file of a folder, on several worker threads.
//   node validate-glb.js MODULE_DIR GLB_DIR [WORKERS] [ALLOWED_CODE,...]
// Prints one line per file with a disallowed issue (errors and warnings other than the allowed
// codes), then a summary line "validated N files: E errors, W warnings, ..." and exits 1 when
// any disallowed issue was found, 2 when the validator could not run.
'use strict';
const fs = require('fs');
const path = require('path');
const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');

if (isMainThread) {
  const [moduleDir, glbDir, workersArg, allowedArg] = process.argv.slice(2);
  if (!moduleDir || !glbDir) {
    console.error('usage: node validate-glb.js MODULE_DIR GLB_DIR [WORKERS] [ALLOWED_CODE,...]');
    process.exit(2);
  }
  const files = fs.readdirSync(glbDir).filter((f) => f.endsWith('.glb')).sort();
  const workers = Math.max(1, Math.min(parseInt(workersArg || '2', 10) || 2, files.length || 1));
  const allowed = (allowedArg || '').split(',').filter((s) => s.length > 0);
  const totals = { files: 0, errors: 0, warnings: 0, infos: 0, hints: 0, allowed: 0, disallowed: 0 };
  const codes = {};
  let running = workers;
  let failed = false;
  for (let w = 0; w < workers; ++w) {
    const share = files.filter((_, i) => i % workers === w).map((f) => path.join(glbDir, f));
    const worker = new Worker(__filename, { workerData: { moduleDir, files: share, allowed } });
    worker.on('message', (m) => {
      if (m.line) console.log(m.line);
      if (m.totals) {
        for (const k of Object.keys(totals)) totals[k] += m.totals[k];
        for (const [c, n] of Object.entries(m.codes)) codes[c] = (codes[c] || 0) + n;
      }
    });
    worker.on('error', (e) => {
      console.error('validator worker failed: ' + e);
      failed = true;
    });
    worker.on('exit', () => {
      if (--running > 0) return;
      const seen = Object.entries(codes).map(([c, n]) => c + ' x' + n).join(', ');
      console.log(`validated ${totals.files} files: ${totals.errors} errors, ${totals.warnings} warnings, ` +
                  `${totals.infos} infos, ${totals.hints} hints; disallowed ${totals.disallowed}; codes: ${seen || 'none'}`);
      if (failed || totals.files !== files.length) process.exit(2);
      process.exit(totals.disallowed > 0 ? 1 : 0);
    });
  }
} else {
  const validator = require(path.join(workerData.moduleDir, 'node_modules', 'gltf-validator'));
  const allowed = new Set(workerData.allowed);
  (async () => {
    const totals = { files: 0, errors: 0, warnings: 0, infos: 0, hints: 0, allowed: 0, disallowed: 0 };
    const codes = {};
    for (const file of workerData.files) {
      const bytes = new Uint8Array(fs.readFileSync(file));
      const report = await validator.validateBytes(bytes, { uri: path.basename(file), maxIssues: 0 });
      const issues = report.issues;
      totals.files += 1;
      totals.errors += issues.numErrors;
      totals.warnings += issues.numWarnings;
      totals.infos += issues.numInfos;
      totals.hints += issues.numHints;
      const bad = [];
      for (const m of issues.messages) {
        codes[m.code] = (codes[m.code] || 0) + 1;
        if (allowed.has(m.code)) {
          totals.allowed += 1;
        } else if (m.severity <= 1) {
          totals.disallowed += 1;
          bad.push(`${m.code} (${m.severity === 0 ? 'error' : 'warning'}) at ${m.pointer || '-'}: ${m.message}`);
        }
      }
      if (bad.length > 0) parentPort.postMessage({ line: path.basename(file) + ': ' + bad.join('; ') });
    }
    parentPort.postMessage({ totals, codes });
  })().catch((e) => {
    parentPort.postMessage({ line: 'validator failed: ' + e });
    process.exit(2);
  });
}

// Times the reorder of optimize-paths on the segments of a job file that
// page_bench --write-job wrote ("M x,y D x,y" pairs, in plotter units), for
// the peer comparison of bench/compare-peer.sh. Only reorder() is timed: the
// parse and the copies it is handed are not.
//   node reorder-segments.mjs JOB [RUNS]
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

import { reorder } from 'optimize-paths';

const [jobPath, runsText = '3'] = process.argv.slice(2);
const runs = Number.parseInt(runsText, 10);
if (!jobPath || !(runs >= 1)) {
  console.error('usage: node reorder-segments.mjs JOB [RUNS]');
  process.exit(2);
}

const version = JSON.parse(
  readFileSync(new URL('./node_modules/optimize-paths/package.json', import.meta.url), 'utf8'),
).version;

const job = readFileSync(jobPath, 'latin1');
const segments = [];
for (const m of job.matchAll(/M(-?[\d.]+),(-?[\d.]+) D(-?[\d.]+),(-?[\d.]+)/g)) {
  segments.push([
    { x: Number(m[1]), y: Number(m[2]) },
    { x: Number(m[3]), y: Number(m[4]) },
  ]);
}
if (segments.length === 0) {
  console.error(`${jobPath}: no "M x,y D x,y" segments found`);
  process.exit(1);
}

// Pen-up travel from the origin through the paths in order, in plotter units:
// tells that the reorder did its work, and how well.
function travel(paths) {
  let total = 0;
  let at = { x: 0, y: 0 };
  for (const p of paths) {
    total += Math.hypot(p[0].x - at.x, p[0].y - at.y);
    at = p[p.length - 1];
  }
  return total;
}

const times = [];
let ordered = [];
for (let run = 0; run < runs; ++run) {
  const copy = segments.map((s) => s.map((p) => ({ x: p.x, y: p.y })));
  const start = performance.now();
  ordered = reorder(copy);
  times.push(performance.now() - start);
}
if (ordered.length !== segments.length) {
  console.error(`reorder returned ${ordered.length} paths for ${segments.length}`);
  process.exit(1);
}

const ms = (t) => t.toFixed(1);
console.log(
  `optimize-paths ${version} reorder of ${segments.length} segments: ` +
    `first run ${ms(times[0])} ms, best of ${runs} ${ms(Math.min(...times))} ms ` +
    `(runs: ${times.map(ms).join(', ')} ms)`,
);
console.log(
  `pen-up travel: ${Math.round(travel(segments))} units in input order, ` +
    `${Math.round(travel(ordered))} after reorder`,
);

// Bundles the app with each bundler, as their users would configure them:
//   node build.mjs OUT
// writes OUT/<bundler>-<target>/ with app.js (or app.mjs / app.cjs for
// Node) and, for pages, index.html.  The package must be in node_modules
// (the test unpacks the packed tarball there).
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import * as esbuild from 'esbuild';
import webpack from 'webpack';
import { rollup } from 'rollup';
import { nodeResolve } from '@rollup/plugin-node-resolve';
import { build as viteBuild } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, 'out'));
const src = (name) => join(here, 'src', name);

// A page that loads the bundle: as a module, or as a classic script.
function page(dir, script, module = true) {
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'index.html'),
    `<!doctype html><meta charset="utf-8"><pre id="result"></pre><script${module ? ' type="module"' : ''} src="./${script}"></script>\n`);
}

function pack(config) {
  return new Promise((resolvePack, reject) =>
    webpack(config, (error, stats) => {
      if (error) return reject(error);
      if (stats.hasErrors()) return reject(new Error(stats.toString({ all: false, errors: true })));
      resolvePack();
    }));
}

async function roll(input, dir, file, resolveOptions) {
  const bundle = await rollup({ input, plugins: [nodeResolve(resolveOptions)], onwarn: () => {} });
  await bundle.write({ dir, entryFileNames: file, format: 'es', inlineDynamicImports: true });
  await bundle.close();
}

const builds = {
  // esbuild copies nothing named with new URL(): the inline entry.  The
  // main entry still builds for a browser, and says what is missing at run
  // time.
  'esbuild-browser': async (dir) => {
    await esbuild.build({ entryPoints: [src('browser-inline.js')], bundle: true, format: 'esm', platform: 'browser', outfile: join(dir, 'app.js'), logLevel: 'silent' });
    page(dir, 'app.js');
  },
  'esbuild-browser-main': async (dir) => {
    await esbuild.build({ entryPoints: [src('browser.js')], bundle: true, format: 'esm', platform: 'browser', outfile: join(dir, 'app.js'), logLevel: 'silent' });
    page(dir, 'app.js');
  },
  'esbuild-node': (dir) =>
    esbuild.build({ entryPoints: [src('node-inline.js')], bundle: true, format: 'esm', platform: 'node', outfile: join(dir, 'app.mjs'), logLevel: 'silent' }),
  // webpack follows new URL(..., import.meta.url) and emits the files.
  'webpack-browser': async (dir) => {
    await pack({ mode: 'production', target: 'web', entry: src('browser.js'), output: { path: dir, filename: 'app.js' } });
    page(dir, 'app.js', false);
  },
  'webpack-node': (dir) =>
    pack({ mode: 'production', target: 'node', entry: src('node.js'), output: { path: dir, filename: 'app.cjs' } }),
  // Rollup copies nothing either: the inline entry.
  'rollup-browser': async (dir) => {
    await roll(src('browser-inline.js'), dir, 'app.js', { browser: true });
    page(dir, 'app.js');
  },
  'rollup-node': (dir) => roll(src('node-inline.js'), dir, 'app.mjs', { exportConditions: ['node'] }),
  // Vite copies the files named with new URL() beside its bundle.
  'vite-browser': (dir) =>
    viteBuild({ root: here, base: './', logLevel: 'silent', configFile: false, build: { outDir: dir, emptyOutDir: true } }),
};

const only = process.argv.slice(3);
for (const [name, build] of Object.entries(builds)) {
  if (only.length > 0 && !only.includes(name)) continue;
  const dir = join(out, name);
  mkdirSync(dir, { recursive: true });
  const start = Date.now();
  await build(dir);
  console.log(`${name}: ${Date.now() - start} ms`);
}

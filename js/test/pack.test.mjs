// `npm pack` gives a package that installs offline into an empty project and
// converts a WAV file there under Node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { wavFile } from './helpers.mjs';

const packageDir = join(dirname(fileURLToPath(import.meta.url)), '..');

const CONVERT = `
import { readFileSync, writeFileSync } from 'node:fs';
import { load } from 'velmodsp';
const [input, output, rate] = process.argv.slice(2);
const wav = readFileSync(input);
const channels = wav.readUInt16LE(22), inRate = wav.readUInt32LE(24);
const words = new Int16Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length));
const velmodsp = await load();
const out = velmodsp.resample(words, inRate, Number(rate), { channels });
const header = Buffer.from(wav.subarray(0, 44));
header.writeUInt32LE(36 + out.byteLength, 4);
header.writeUInt32LE(Number(rate), 24);
header.writeUInt32LE(Number(rate) * channels * 2, 28);
header.writeUInt32LE(out.byteLength, 40);
writeFileSync(output, Buffer.concat([header, Buffer.from(out.buffer)]));
console.log(velmodsp.simd ? 'simd' : 'scalar', out.length / channels);
`;

test('the packed package installs offline into an empty project and converts a file', () => {
  const dir = mkdtempSync(join(tmpdir(), 'velmodsp-pack-'));
  try {
    const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8', env: { ...process.env, npm_config_cache: join(dir, 'cache') } });
    const name = npm(['pack', '--silent', '--pack-destination', dir], packageDir).trim().split('\n').at(-1);
    const files = JSON.parse(npm(['pack', '--dry-run', '--json'], packageDir))[0].files.map((f) => f.path).sort();
    for (const f of ['LICENSE', 'dist/inline-assets.js', 'dist/velmodsp-simd.wasm', 'dist/velmodsp.wasm', 'dist/worklet-processor.js',
      'index.d.ts', 'index.js', 'inline.d.ts', 'inline.js', 'node.js', 'src/core.js', 'src/nodes.js', 'src/package.js', 'worklet.d.ts', 'worklet.js'])
      assert.ok(files.includes(f), `${f} is packed`);
    assert.ok(!files.some((f) => /^(test|demo|glue|tools)\//.test(f)), 'tests, demo, glue and tools stay out');
    const project = join(dir, 'project');
    mkdirSync(project);
    writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'consumer', private: true, type: 'module' }));
    npm(['install', '--offline', '--no-audit', '--no-fund', join(dir, name)], project);
    const stereo = new Int16Array(2 * 44100).map((_, i) => Math.round(8000 * Math.sin(i / 7)));
    writeFileSync(join(project, 'in.wav'), wavFile(stereo, 2, 44100));
    writeFileSync(join(project, 'convert.mjs'), CONVERT);
    const said = execFileSync(process.execPath, ['convert.mjs', 'in.wav', 'out.wav', '48000'], { cwd: project, encoding: 'utf8' });
    assert.equal(said.trim(), 'simd 48000');
    const out = readFileSync(join(project, 'out.wav'));
    assert.equal(out.readUInt32LE(24), 48000);
    assert.equal(out.length, 44 + 48000 * 2 * 2);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

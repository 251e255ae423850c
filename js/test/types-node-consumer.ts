// Compiled by types.test.mjs with tsc --noEmit in a Node-only setting
// (--lib es2022 --types node, no DOM): the declarations of every entry must
// compile there too.
import { readFileSync } from 'node:fs';
import * as velmodsp from 'velmodsp';
import * as inline from 'velmodsp/inline';

export async function convert(path: string): Promise<Int16Array> {
  const api = await velmodsp.load({ source: readFileSync(path) });
  const { module } = await inline.compile();
  inline.instantiate(module);
  const r = new api.Resampler({ inRate: 44100, outRate: 48000 });
  const out = r.process(new Int16Array(441), { last: true });
  r.free();
  return out;
}

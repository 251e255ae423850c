// The package-level functions every entry exports (load, compile,
// instantiate, resample, Resampler, DriftController, simd), over a way of
// getting a module's bytes: read from the package's folder under Node
// (node.js), fetched from beside the code in a page (index.js), or decoded
// from the JavaScript itself (inline.js).
import { createApi, engineHasSimd, moduleImports, checkOptions } from './core.js';

// `bytesOf(simd)` gives the shipped module's bytes (or a promise of them);
// `fetchSource(url)` the bytes of a module named by a URL.
export function createPackage({ bytesOf, fetchSource }) {
  // Compiled modules, one per kind, shared by every load() of this realm.
  const compiled = new Map();
  // The API this package's own exports (resample, Resampler, simd) use.
  let api = null;

  function adopt(made) {
    if (!api) api = made;
    return made;
  }

  async function compile(options) {
    const { simd, source } = checkOptions(options, 'the compile options');
    if (simd !== undefined && typeof simd !== 'boolean')
      throw new TypeError(`simd must be a boolean or undefined, not ${typeof simd}`);
    const useSimd = simd ?? engineHasSimd();
    if (useSimd && !engineHasSimd()) throw new Error('velmodsp: this engine does not support WebAssembly SIMD');
    if (source instanceof WebAssembly.Module) return { module: source, simd: useSimd };
    if (source === undefined && compiled.has(useSimd)) return { module: compiled.get(useSimd), simd: useSimd };
    let bytes;
    if (source === undefined) bytes = await bytesOf(useSimd);
    else if (typeof source === 'string' || source instanceof URL) bytes = await fetchSource(source);
    else bytes = source;
    const module = await WebAssembly.compile(bytes);
    if (source === undefined) compiled.set(useSimd, module);
    return { module, simd: useSimd };
  }

  // The API over a compiled module, made synchronously (in a Worker or an
  // AudioWorklet that received the module).  The second argument is the
  // options ({ memoryLimit }); a boolean there, the older form, is ignored,
  // since the module itself says whether it has SIMD128.
  function instantiate(module, options) {
    if (!(module instanceof WebAssembly.Module))
      throw new TypeError(`instantiate() takes a WebAssembly.Module, not ${typeof module}`);
    const o = typeof options === 'boolean' ? {} : checkOptions(options, 'the instantiate options');
    return adopt(createApi(new WebAssembly.Instance(module, moduleImports()), o));
  }

  async function load(options) {
    const o = checkOptions(options, 'the load options');
    const plain = o.simd === undefined && o.source === undefined && o.memoryLimit === undefined;
    if (plain && api) return api;
    const { module } = await compile({ simd: o.simd, source: o.source });
    const made = createApi(await WebAssembly.instantiate(module, moduleImports()), o);
    if (plain) api = made;
    return adopt(made);
  }

  function loaded() {
    if (!api) throw new Error('velmodsp: call and await load() (or instantiate()) first');
    return api;
  }

  function simd() {
    return loaded().simd;
  }

  function resample(samples, inRate, outRate, options) {
    return loaded().resample(samples, inRate, outRate, options);
  }

  // A class of the loaded API (Resampler, DriftController) under a name
  // that exists before load(): constructing it makes the loaded API's, and
  // instanceof recognises those.
  function loadedClass(name) {
    const Class = class {
      constructor(...args) {
        return new (loaded()[name])(...args);
      }
      static [Symbol.hasInstance](value) {
        return api !== null && value instanceof api[name];
      }
    };
    Object.defineProperty(Class, 'name', { value: name });
    return Class;
  }
  const Resampler = loadedClass('Resampler');
  const DriftController = loadedClass('DriftController');

  return { compile, instantiate, load, simd, resample, Resampler, DriftController };
}

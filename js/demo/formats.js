// The sampling rate a file's container states, read from its header, so
// that the demo can decode the file at that rate: decodeAudioData resamples
// to its context's rate, and a context made at the file's own rate leaves
// the samples as they are.  Returns { rate, format } or null when the
// format is not one of these or its header says no rate.

const text = (b, at, n) => String.fromCharCode(...b.subarray(at, at + n));
const u16le = (b, at) => b[at] | (b[at + 1] << 8);
const u32le = (b, at) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
const u32be = (b, at) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;

// RIFF/RF64 WAVE: the fmt chunk's rate.
function wave(b) {
  if (!['RIFF', 'RF64'].includes(text(b, 0, 4)) || text(b, 8, 4) !== 'WAVE') return null;
  for (let at = 12; at + 8 <= b.length; ) {
    const size = u32le(b, at + 4);
    if (text(b, at, 4) === 'fmt ' && at + 16 <= b.length) return { rate: u32le(b, at + 12), format: 'WAV' };
    at += 8 + size + (size & 1);
  }
  return null;
}

// AIFF/AIFF-C: COMM's rate, an 80-bit extended float.
function aiff(b) {
  if (text(b, 0, 4) !== 'FORM' || !['AIFF', 'AIFC'].includes(text(b, 8, 4))) return null;
  for (let at = 12; at + 8 <= b.length; ) {
    const size = u32be(b, at + 4);
    if (text(b, at, 4) === 'COMM' && at + 26 <= b.length) {
      const exponent = ((b[at + 16] & 0x7f) << 8) | b[at + 17];
      const mantissa = u32be(b, at + 18) * 2 ** 32 + u32be(b, at + 22);
      return { rate: Math.round(mantissa * 2 ** (exponent - 16383 - 63)), format: 'AIFF' };
    }
    at += 8 + size + (size & 1);
  }
  return null;
}

// FLAC: STREAMINFO's 20-bit rate, at `at` (the first metadata block).
function flacRate(b, at) {
  return ((b[at + 10] << 12) | (b[at + 11] << 4) | (b[at + 12] >> 4)) >>> 0;
}
function flac(b) {
  if (text(b, 0, 4) !== 'fLaC') return null;
  return { rate: flacRate(b, 8), format: 'FLAC' };
}

// Ogg: the first packet of the first page (Vorbis, Opus or FLAC).
function ogg(b) {
  if (text(b, 0, 4) !== 'OggS') return null;
  const packet = 27 + b[26];
  if (text(b, packet, 7) === '\x01vorbis') return { rate: u32le(b, packet + 12), format: 'Ogg Vorbis' };
  // Opus is decoded at 48 kHz whatever rate its header records as the input's.
  if (text(b, packet, 8) === 'OpusHead') return { rate: 48000, format: 'Ogg Opus' };
  if (text(b, packet, 5) === '\x7fFLAC') return { rate: flacRate(b, packet + 13), format: 'Ogg FLAC' };
  return null;
}

// MPEG audio: the first frame header after any ID3v2 tag.
const MPEG_RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };
function mpeg(b) {
  let at = 0;
  if (text(b, 0, 3) === 'ID3') at = 10 + ((b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9]);
  for (const end = Math.min(b.length - 4, at + 65536); at < end; at++) {
    if (b[at] !== 0xff || (b[at + 1] & 0xe0) !== 0xe0) continue;
    const version = (b[at + 1] >> 3) & 3;
    const layer = (b[at + 1] >> 1) & 3;
    const index = (b[at + 2] >> 2) & 3;
    if (version === 1 || layer === 0 || index === 3) continue;
    return { rate: MPEG_RATES[version][index], format: 'MPEG audio' };
  }
  return null;
}

// MP4/M4A: the first audio sample entry of moov/trak/mdia/minf/stbl/stsd,
// whose rate is a 16.16 number.
function mp4(b) {
  if (text(b, 4, 4) !== 'ftyp') return null;
  const CONTAINERS = ['moov', 'trak', 'mdia', 'minf', 'stbl'];
  const walk = (from, to) => {
    for (let at = from; at + 8 <= to; ) {
      const size = u32be(b, at);
      const type = text(b, at + 4, 4);
      if (size < 8) return null;
      if (CONTAINERS.includes(type)) {
        const found = walk(at + 8, Math.min(to, at + size));
        if (found) return found;
      } else if (type === 'stsd' && at + 16 + 36 <= to) {
        const entry = at + 16;
        const rate = u32be(b, entry + 32) >>> 16;
        if (rate > 0) return { rate, format: `MP4 (${text(b, entry + 4, 4).trim()})` };
      }
      at += size;
    }
    return null;
  };
  return walk(0, b.length);
}

export function containerRate(bytes) {
  const b = new Uint8Array(bytes);
  if (b.length < 16) return null;
  for (const read of [wave, aiff, flac, ogg, mp4, mpeg]) {
    const found = read(b);
    if (found && Number.isInteger(found.rate) && found.rate > 0) return found;
  }
  return null;
}

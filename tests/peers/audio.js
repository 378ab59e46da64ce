// Audio helpers for the peer tests: a sine source and a dominant-frequency estimate.
import { AudioFrame } from '@livekit/rtc-node';

// Feeds `source` with a sine of `hz` in 10 ms frames until the returned stop() is called.
export function playSine(source, hz, amplitude = 8000) {
  const rate = source.sampleRate;
  const samples = rate / 100;
  let phase = 0;
  let running = true;
  const done = (async () => {
    while (running) {
      const frame = AudioFrame.create(rate, 1, samples);
      for (let i = 0; i < samples; i += 1) {
        frame.data[i] = Math.round(amplitude * Math.sin(phase));
        phase += (2 * Math.PI * hz) / rate;
      }
      await source.captureFrame(frame);
    }
  })();
  return async () => {
    running = false;
    await done;
  };
}

// The frequency of the largest bin of a Hann-windowed FFT over the first power-of-two samples.
export function dominantFrequency(samples, rate) {
  let n = 1;
  while (n * 2 <= samples.length) n *= 2;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < n; i += 1) re[i] = samples[i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1)));
  for (let i = 1, j = 0; i < n; i += 1) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let size = 2; size <= n; size *= 2) {
    const angle = (-2 * Math.PI) / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < size / 2; k += 1) {
        const wr = Math.cos(angle * k);
        const wi = Math.sin(angle * k);
        const a = start + k;
        const b = a + size / 2;
        const tr = re[b] * wr - im[b] * wi;
        const ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  let best = 1;
  for (let k = 2; k < n / 2; k += 1) {
    if (re[k] ** 2 + im[k] ** 2 > re[best] ** 2 + im[best] ** 2) best = k;
  }
  return (best * rate) / n;
}

export function rms(samples) {
  let sum = 0;
  for (const s of samples) sum += s * s;
  return Math.sqrt(sum / Math.max(1, samples.length));
}

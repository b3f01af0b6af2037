// Times sequential light calls through the bridge and reports the figures to the native side.
(async () => {
  const bridge = window.__TAVRIX__;
  const state = document.getElementById('state');

  // Nearest-rank percentile over sorted samples.
  const percentile = (sorted, p) => sorted[Math.max(0, Math.ceil((p / 100) * sorted.length) - 1)];
  const summarize = (samples, wallMs) => {
    const sorted = Float64Array.from(samples).sort();
    const n = sorted.length;
    const median = n % 2 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    const sum = samples.reduce((total, value) => total + value, 0);
    return {
      calls: n,
      medianMs: median,
      p99Ms: percentile(sorted, 99),
      meanMs: sum / n,
      minMs: sorted[0],
      maxMs: sorted[n - 1],
      totalMs: wallMs,
      callsPerSecond: (n * 1000) / wallMs,
    };
  };

  // The smallest step performance.now() takes here; figures below it are rounded.
  const timerStep = () => {
    let step = Infinity;
    for (let i = 0; i < 20; i += 1) {
      const start = performance.now();
      let next = performance.now();
      while (next === start) next = performance.now();
      step = Math.min(step, next - start);
    }
    return step;
  };

  const series = async (cmd, makeArgs, calls, warmup) => {
    for (let i = 0; i < warmup; i += 1) await bridge.invoke(cmd, makeArgs(i));
    const samples = new Array(calls);
    await bridge.invoke('series_begin', { name: cmd });
    const begin = performance.now();
    for (let i = 0; i < calls; i += 1) {
      const start = performance.now();
      await bridge.invoke(cmd, makeArgs(i));
      samples[i] = performance.now() - start;
    }
    const wall = performance.now() - begin;
    await bridge.invoke('series_end', {});
    return summarize(samples, wall);
  };

  const report = { ok: false };
  try {
    // A shown window, as in the product: a hidden page may be throttled.
    await bridge.invoke('plugin:window|show', { label: 'main' });
    const { calls, warmup } = await bridge.invoke('bench_config', {});
    report.timerStepMs = timerStep();
    report.warmup = warmup;
    report.ping = await series('ping', () => ({}), calls, warmup);
    report.echo = await series('echo', (i) => ({ seq: i, name: 'table', tags: ['a', 'b'] }), calls, warmup);
    report.ok = true;
  } catch (error) {
    report.error = String(error);
  }
  state.textContent = 'done';
  await bridge.invoke('report', report);
})();

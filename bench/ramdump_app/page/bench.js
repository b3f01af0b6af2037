// Takes each VPX_RAMDUMP as the front end does (its parser, a queue, one upload at a time) and
// tells the native side at the upload call, which ends the timed path.
(async () => {
  const bridge = window.__TAVRIX__;
  const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);
  const parse = (payload) => {
    if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
    const { dump, seq, epoch, signature } = payload;
    if (typeof dump !== 'string' || dump === '') return null;
    if (!isNumber(seq) || seq <= 0 || !isNumber(epoch)) return null;
    const item = { dump, seq, epoch };
    if (typeof signature === 'object' && signature !== null) {
      const { kid, ms, mac } = signature;
      if (isNumber(kid) && isNumber(ms) && typeof mac === 'string') item.signature = { kid, ms, mac };
    }
    return item;
  };
  const queue = [];
  let working = false;
  const upload = (item) =>
    bridge.invoke('uploaded', { seq: item.seq, length: item.dump.length, tail: item.dump.slice(-4) });
  const work = async () => {
    if (working) return;
    working = true;
    while (queue.length > 0) await upload(queue.shift());
    working = false;
  };
  await bridge.listen('VPX_RAMDUMP', (event) => {
    const item = parse(event.payload);
    if (!item) {
      void bridge.invoke('uploaded', { seq: -1, length: 0, tail: '' });
      return;
    }
    queue.push(item);
    void work();
  });
  // A shown window, as in the product: a hidden page may be throttled.
  await bridge.invoke('plugin:window|show', { label: 'main' });
  await bridge.invoke('ready', {});
})();

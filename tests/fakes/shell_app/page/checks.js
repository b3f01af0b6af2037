// Runs every bridge check, then reports the results to the native side.
(async () => {
  const bridge = window.__TAVRIX__;
  if (sessionStorage.getItem('phase') === 'reloaded') {
    // A new page load gets a new token: calls still work after a reload.
    const results = JSON.parse(sessionStorage.getItem('results'));
    results.afterReload = await bridge.invoke('echo', { again: true }).then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error }),
    );
    await bridge.invoke('report', results);
    return;
  }
  const results = {};
  const settle = (promise) =>
    promise.then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error }),
    );
  // A step that never ends is reported rather than waited for. Large payloads, 32 MiB among
  // them, go through the slow script road too, and the test's processes run side by side: on a
  // loaded machine a step may take a minute. The bound stays inside the test's own limit.
  // The steps that met it are named in the report, and the test fails on any of them.
  const stepBound = 150000;
  results.unfinished = [];
  const withTimeout = (step, promise) => {
    let timer;
    const bound = new Promise((resolve) => {
      timer = setTimeout(() => {
        results.unfinished.push(step);
        resolve({ timeout: true });
      }, stepBound);
    });
    return Promise.race([promise, bound]).finally(() => clearTimeout(timer));
  };

  results.shimPresent = typeof bridge === 'object' && bridge.label === 'main';
  results.inlineScriptRan = window.inlineScriptRan === true;
  results.location = window.location.href;
  results.startStore = bridge.startStore;
  const startEntries = bridge.startStore?.entries;
  results.startEntriesArePlain = startEntries ? Object.getPrototypeOf(startEntries) === Object.prototype : null;
  results.rendering = bridge.rendering;

  const tricky = { text: "</script>\u2028\u2029'\"\\ é 😀", nested: { list: [1, 2.5, null, true] } };
  results.echo = await settle(bridge.invoke('echo', tricky));
  const canonical = (value) =>
    JSON.stringify(value, (key, inner) =>
      inner && typeof inner === 'object' && !Array.isArray(inner)
        ? Object.fromEntries(Object.keys(inner).sort().map((name) => [name, inner[name]]))
        : inner,
    );
  results.echoMatches = canonical(results.echo.value) === canonical(tricky);
  results.unknown = await settle(bridge.invoke('no_such_command', {}));
  results.lightThrow = await settle(bridge.invoke('light_throw', {}));
  results.taskThrow = await withTimeout('taskThrow', settle(bridge.invoke('task_throw', {})));
  results.blockingThrow = await withTimeout('blockingThrow', settle(bridge.invoke('blocking_throw', {})));

  const progress = [];
  const channel = new bridge.Channel((value) => progress.push(value));
  const answer = await settle(bridge.invoke('blocking_progress', { onProgress: channel }));
  results.progress = { answer, seenBeforeAnswer: progress.slice() };

  const events = [];
  const written = [];
  let largeArrived = () => {};
  const writtenLarge = new Promise((resolve) => (largeArrived = resolve));
  await bridge.listen('test-event', (event) => events.push(event));
  await bridge.listen('test-event-main', (event) => events.push(event));
  await bridge.listen('test-event-written', (event) => {
    // The large one is told by its length and its text's shape, not copied into the report.
    if (event.payload?.n !== 4) return written.push(event);
    const { text } = event.payload;
    largeArrived({ keys: Object.keys(event.payload), length: text.length, holds: /^x*\u00e9$/.test(text) });
  });
  results.emit = await settle(bridge.invoke('emit_to_page', {}));
  const pageEmit = await settle(bridge.emit('test-event', { from: 'page' }));
  const large = await withTimeout('largeEvent', writtenLarge);
  await new Promise((resolve) => setTimeout(resolve, 300));
  results.events = { pageEmit, received: events, written, large };

  // RAM snapshots written by their writer arrive as the value the bridge writes.
  const snapshotsAsValue = [];
  const snapshotsWritten = [];
  let snapshotsExpected = Infinity;
  let allSnapshotsArrived = () => {};
  const snapshotsArrived = new Promise((resolve) => (allSnapshotsArrived = resolve));
  const countSnapshot = (list) => (event) => {
    list.push(event.payload);
    if (snapshotsAsValue.length >= snapshotsExpected && snapshotsWritten.length >= snapshotsExpected) {
      allSnapshotsArrived();
    }
  };
  await bridge.listen('snapshot-as-value', countSnapshot(snapshotsAsValue));
  await bridge.listen('VPX_RAMDUMP', countSnapshot(snapshotsWritten));
  const snapshotsSent = await settle(bridge.invoke('emit_snapshots', {}));
  snapshotsExpected = snapshotsSent.ok && typeof snapshotsSent.value === 'number' ? snapshotsSent.value : 0;
  if (snapshotsAsValue.length >= snapshotsExpected && snapshotsWritten.length >= snapshotsExpected) {
    allSnapshotsArrived();
  }
  await withTimeout('snapshots', snapshotsArrived);
  const patternHolds = (bytes) => {
    for (let i = 0; i < bytes.length; i += 1) if (bytes.charCodeAt(i) !== ((i * 7 + 3) & 0xff)) return false;
    return true;
  };
  // Six bits at a time from the pattern itself, with none of the engine's or the shell's encoders.
  const alphabet = Array.from('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/', (c) =>
    c.charCodeAt(0),
  );
  const referenceBase64 = (size) => {
    const out = new Uint8Array(Math.ceil(size / 3) * 4);
    for (let i = 0, put = 0; i < size; i += 3, put += 4) {
      const take = Math.min(3, size - i);
      let v = 0;
      for (let k = 0; k < 3; k += 1) v = (v << 8) | (k < take ? ((i + k) * 7 + 3) & 0xff : 0);
      for (let k = 0; k < 4; k += 1) out[put + k] = k <= take ? alphabet[(v >> (18 - 6 * k)) & 0x3f] : 61;
    }
    return new TextDecoder('ascii').decode(out);
  };
  const byteValues = (bytes) => new Set(Array.from(bytes.slice(0, 256), (c) => c.charCodeAt(0))).size;
  // In the order sent: a small snapshot and a large one take different roads to the page.
  const bySeq = (list) => list.slice().sort((a, b) => a.seq - b.seq);
  const asValue = bySeq(snapshotsAsValue);
  results.snapshots = {
    sent: snapshotsSent,
    cases: bySeq(snapshotsWritten).map((payload, i) => {
      const bytes = atob(payload.dump);
      return {
        keys: Object.keys(payload),
        signatureKeys: payload.signature ? Object.keys(payload.signature) : null,
        bytes: bytes.length,
        byteValues: byteValues(bytes),
        patternHolds: patternHolds(bytes),
        sameAsReference: payload.dump === referenceBase64(bytes.length),
        sameAsValue: JSON.stringify(payload) === JSON.stringify(asValue[i]),
      };
    }),
  };

  results.notGranted = await settle(bridge.invoke('plugin:process|kill', {}));
  results.grantedWithoutPlugin = await settle(bridge.invoke('plugin:menu|new', {}));
  results.log = [
    await settle(bridge.invoke('plugin:log|log', { level: 3, message: 'page info line' })),
    await settle(bridge.invoke('plugin:log|log', { level: 2, message: 'page debug line' })),
  ];

  const paths = (await settle(bridge.invoke('media_paths', {}))).value;
  const fetchStatus = (path) =>
    new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve('loaded');
      image.onerror = () => resolve('refused');
      image.src = bridge.convertFileSrc(path);
    });
  results.media = {
    inside: await fetchStatus(paths.inside),
    outside: await fetchStatus(paths.outside),
    escape: await fetchStatus(paths.escape),
  };

  // A hidden picture input, opened by the native side as a click would: its chooser is ours,
  // worded and filtered as the input asks, and its answer reaches the page.
  const picture = document.createElement('input');
  Object.assign(picture, { type: 'file', hidden: true, accept: '.jpg, .jpeg,.png,image/webp' });
  Object.assign(picture.dataset, {
    pictureInput: '',
    chooserTitle: 'Choisir une image pour votre avatar',
    chooserFilter: 'Images (JPG, PNG, WebP)',
    chooserAccept: 'Ouvrir_vite',
    chooserCancel: 'Annuler',
  });
  document.body.append(picture);
  // A chooser closed without a file ends the step too, told apart by its answer.
  const picked = new Promise((resolve) => {
    for (const step of ['change', 'cancel']) {
      picture.addEventListener(step, () => bridge.invoke('note_chooser_step', { step }), { once: true });
    }
    picture.addEventListener('change', () => resolve(Array.from(picture.files, (file) => file.name)), { once: true });
    picture.addEventListener('cancel', () => resolve('cancelled'), { once: true });
  });
  const chooser = await withTimeout('chooser', settle(bridge.invoke('choose_picture', { path: paths.outside })));
  results.fileChooser = { chooser, picked: await withTimeout('picked', picked) };

  results.showWindow = await settle(bridge.invoke('plugin:window|show', { label: 'main' }));
  results.visible = await settle(bridge.invoke('plugin:window|is_visible', { label: 'main' }));

  // Every call is answered, also one deeper than the reader takes or larger than the cap.
  let deep = [];
  for (let i = 0; i < 300; i += 1) deep = [deep];
  results.deep = await withTimeout('deep', settle(bridge.invoke('echo', { deep })));
  results.large = await withTimeout('large', settle(bridge.invoke('echo', { text: 'a'.repeat(33554433) })));

  // No frame loads anything: not a srcdoc, not a sandboxed one, not one of the app's own pages.
  const addFrame = (setup) =>
    new Promise((resolve) => {
      const frame = document.createElement('iframe');
      setup(frame);
      const looked = () => {
        let text = null;
        try {
          text = frame.contentDocument ? frame.contentDocument.body?.textContent ?? '' : null;
        } catch {
          text = null;
        }
        let shim = false;
        try {
          shim = frame.contentWindow.__TAVRIX__ !== undefined;
        } catch {
          shim = false;
        }
        resolve({ text, shim });
      };
      frame.onload = () => setTimeout(looked, 100);
      setTimeout(looked, 1500);
      document.body.appendChild(frame);
    });
  results.frames = {
    srcdoc: await addFrame((frame) => {
      frame.srcdoc = '<p>frame</p>';
    }),
    sandboxed: await addFrame((frame) => {
      frame.setAttribute('sandbox', 'allow-scripts');
      frame.srcdoc = '<p>sandboxed</p>';
    }),
    sameOrigin: await addFrame((frame) => {
      frame.src = '/index.html';
    }),
    data: await addFrame((frame) => {
      frame.src = 'data:text/html,<p>data</p>';
    }),
  };
  results.frameHasShim = Object.values(results.frames).some((frame) => frame.shim);
  // A call with a made-up token is dropped: it never gets an answer.
  window.webkit.messageHandlers.tavrix.postMessage(
    JSON.stringify({ id: 4000000000, cmd: 'report', token: 'forged', args: { forged: true } }),
  );
  await new Promise((resolve) => setTimeout(resolve, 200));

  // The page stays on the app's origin.
  const before = window.location.href;
  for (const target of ['https://example.invalid/', 'file:///etc/passwd', 'data:text/html,<p>x</p>']) {
    window.location.href = target;
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
  results.navigationBlocked = window.location.href === before;
  results.popupBlocked = window.open('https://example.invalid/') === null;

  sessionStorage.setItem('results', JSON.stringify(results));
  sessionStorage.setItem('phase', 'reloaded');
  window.location.reload();
})();

// Records every deep link it receives; links of the form tavrix://test/<action>?... make it
// call one shell operation and record the outcome.
(async () => {
  const api = window.__TAVRIX__;
  const settle = (promise) =>
    promise.then(
      (value) => ({ ok: true, value: value === undefined ? null : value }),
      (error) => ({ ok: false, error }),
    );
  const record = (entry) => api.invoke('record', entry);
  const position = (query) => {
    const to = query.get('to');
    return /^\d+$/.test(to) ? Number(to) : to;
  };
  const actions = {
    hide: () => api.invoke('hide_main'),
    visible: () => api.invoke('plugin:window|is_visible', { label: 'main' }),
    current: () => api.invoke('plugin:deep-link|get_current'),
    exit: (query) => api.invoke('plugin:process|exit', { code: JSON.parse(query.get('code')) }),
    restart: () => api.invoke('plugin:process|restart'),
    move: (query) =>
      api.invoke(
        query.get('constrained') === '1'
          ? 'plugin:positioner|move_window_constrained'
          : 'plugin:positioner|move_window',
        { position: position(query) },
      ),
    tray_event: (query) =>
      api.invoke('tray_event', {
        x: Number(query.get('x')),
        y: Number(query.get('y')),
        width: Number(query.get('w')),
        height: Number(query.get('h')),
      }),
    tray_state: (query) =>
      api.invoke('plugin:positioner|set_tray_icon_state', {
        position: { Physical: { x: Number(query.get('x')), y: Number(query.get('y')) } },
        size: { Physical: { width: Number(query.get('w')), height: Number(query.get('h')) } },
      }),
  };
  await api.listen('deep-link://new-url', async (message) => {
    await record({ kind: 'deep-link', payload: message.payload });
    let url;
    try {
      url = new URL(message.payload[0]);
    } catch {
      return;
    }
    if (url.host !== 'test') return;
    const name = url.pathname.slice(1);
    const action = actions[name];
    const result = action ? await settle(action(url.searchParams)) : { ok: false, error: 'no such action' };
    await record({ kind: 'action', action: name, result });
  });
  const current = await settle(api.invoke('plugin:deep-link|get_current'));
  const config = await api.invoke('ready', { current });
  if (config.show) await api.invoke('plugin:window|show', { label: 'main' });
})();

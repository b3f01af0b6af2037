// Injected at document start into the top frame of every app page load.
// The native side replaces the placeholders; the token never leaves this closure.
(() => {
  'use strict';
  if (window.__TAVRIX__) return;
  const token = '__TAVRIX_TOKEN__';
  const label = '__TAVRIX_LABEL__';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavrix;

  let nextId = 1;
  const pending = new Map();
  const channels = new Map();
  const listeners = new Map();

  // The native side's cap; a larger call is refused here, before it is copied across.
  const maxMessageBytes = Number('__TAVRIX_MAX_MESSAGE_BYTES__');
  const tooLarge = '__TAVRIX_TOO_LARGE__';
  // "software" when the view draws without a GPU, else "gpu".
  const rendering = '__TAVRIX_RENDERING__';
  // {path, entries}: a store file as it was when this document started, or null.
  const startStore = __TAVRIX_START_STORE__;

  function post(message) {
    const text = JSON.stringify(message);
    // Each UTF-16 unit is at least one byte of UTF-8: longer texts are over the cap for sure.
    if (text.length > maxMessageBytes) return false;
    handler.postMessage(text);
    return true;
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      this.nextSeq = 0;
      this.early = new Map();
      channels.set(this.id, this);
    }

    deliver(seq, value) {
      this.early.set(seq, value);
      while (this.early.has(this.nextSeq)) {
        const item = this.early.get(this.nextSeq);
        this.early.delete(this.nextSeq);
        this.nextSeq += 1;
        try {
          this.onmessage(item);
        } catch (error) {
          console.error(error);
        }
      }
    }

    close() {
      channels.delete(this.id);
    }

    toJSON() {
      return `__CHANNEL__:${this.id}`;
    }
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        if (!post({ id, cmd: String(cmd), token, args: args === undefined ? {} : args })) {
          pending.delete(id);
          reject(tooLarge);
        }
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  // Listeners get events sent to every window ("*") and events sent to this window.
  function listen(event, callback) {
    const id = nextId++;
    listeners.set(id, { event: String(event), callback });
    return Promise.resolve(() => listeners.delete(id));
  }

  async function once(event, callback) {
    const unlisten = await listen(event, (message) => {
      unlisten();
      callback(message);
    });
    return unlisten;
  }

  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload: payload ?? null });
  const emitTo = (target, event, payload) =>
    invoke('plugin:event|emit_to', { target, event, payload: payload ?? null });

  const ipc = Object.freeze({
    settle(id, ok, value) {
      const entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      if (ok) entry.resolve(value);
      else entry.reject(value);
    },
    channel(id, seq, value) {
      const channel = channels.get(id);
      if (channel) channel.deliver(seq, value);
    },
    event(name, payload, target) {
      if (target !== '*' && target !== label) return;
      for (const entry of Array.from(listeners.values())) {
        if (entry.event !== name) continue;
        try {
          entry.callback({ event: name, payload });
        } catch (error) {
          console.error(error);
        }
      }
    },
  });

  const api = Object.freeze({
    invoke,
    Channel,
    listen,
    once,
    emit,
    emitTo,
    label,
    rendering,
    startStore: startStore === null ? null : Object.freeze(startStore),
    convertFileSrc: (path) => `tavrix-asset://localhost/${encodeURIComponent(path)}`,
  });

  // The file input whose chooser opens next: the native chooser takes its words from it.
  let lastFileInput = null;
  window.addEventListener(
    'click',
    (event) => {
      const target = event.target;
      if (target instanceof HTMLInputElement && target.type === 'file') lastFileInput = target;
    },
    true,
  );
  const fileInputWords = () => {
    const input = lastFileInput;
    if (!input) return {};
    const data = input.dataset;
    return {
      title: data.chooserTitle || '',
      filter: data.chooserFilter || '',
      accept: data.chooserAccept || '',
      cancel: data.chooserCancel || '',
      types: input.accept || '',
    };
  };

  Object.defineProperty(window, '__TAVRIX_FILE_INPUT__', { value: fileInputWords, writable: false, configurable: false });
  Object.defineProperty(window, '__TAVRIX_IPC__', { value: ipc, writable: false, configurable: false });
  Object.defineProperty(window, '__TAVRIX__', { value: api, writable: false, configurable: false });
})();

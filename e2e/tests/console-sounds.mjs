// The console's synthesised sounds as the end-to-end runs hear them.

// Records every oscillator the page's audio contexts make from now on, as a sound name.
export const recordSounds = `
  if (!window.__consoleSounds) {
    window.__consoleSounds = [];
    const Context = window.AudioContext || window.webkitAudioContext;
    const create = Context.prototype.createOscillator;
    Context.prototype.createOscillator = function () {
      const oscillator = create.call(this);
      const voice = { frequencies: [], wave: null };
      window.__consoleSounds.push(voice);
      const param = oscillator.frequency;
      const set = param.setValueAtTime.bind(param);
      const ramp = param.linearRampToValueAtTime.bind(param);
      param.setValueAtTime = (value, time) => {
        voice.wave = oscillator.type;
        voice.frequencies.push(value);
        return set(value, time);
      };
      param.linearRampToValueAtTime = (value, time) => {
        voice.frequencies.push(value);
        return ramp(value, time);
      };
      return oscillator;
    };
  }
  return true;`;

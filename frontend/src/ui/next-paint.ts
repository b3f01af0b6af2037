// Resolves once a frame has shown what the page holds now: a click's answer (the entry lit,
// the card pressed) paints before the next page is built. A window that gets no frame goes on
// after `fallbackMs`.
export function afterNextPaint(fallbackMs = 100): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, fallbackMs);
    requestAnimationFrame(() => {
      setTimeout(() => {
        clearTimeout(fallback);
        resolve();
      }, 0);
    });
  });
}

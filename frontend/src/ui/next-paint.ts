// Resolves once a frame has shown what the page holds now: a click's answer (the entry lit,
// the card pressed) paints before the next page is built. A window that gets no frame goes on
// after a moment.
export function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, 100);
    requestAnimationFrame(() => {
      setTimeout(() => {
        clearTimeout(fallback);
        resolve();
      }, 0);
    });
  });
}

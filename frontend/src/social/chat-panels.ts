// Where the open chat panels sit along the bottom of the main area: side by side while they
// fit, else fanned out so that every one keeps a visible strip, none past the area's edges.
const chatPanelGap = 12;
const chatPanelMaxWidth = 352;

export interface ChatArea {
  left: number;
  width: number;
}

interface ChatPanelPlace {
  left: number;
  width: number;
}

export function chatPanelPlaces(openCount: number, area: ChatArea): ChatPanelPlace[] {
  if (openCount <= 0) return [];
  const room = Math.max(0, area.width - 2 * chatPanelGap);
  const width = Math.min(chatPanelMaxWidth, room);
  const sideBySide = width + chatPanelGap;
  const step =
    openCount === 1 ? 0 : Math.min(sideBySide, Math.max(0, room - width) / (openCount - 1));
  return Array.from({ length: openCount }, (_, index) => ({
    left: Math.round(area.left + chatPanelGap + index * step),
    width,
  }));
}

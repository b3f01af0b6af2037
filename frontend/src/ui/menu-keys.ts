// The keys of a menu opened from a button: arrows move through the items and wrap, Home and End
// go to the ends, Escape and Tab close it.
type MenuMove = { kind: 'focus'; index: number } | { kind: 'close' } | { kind: 'none' };

export function menuMove(key: string, current: number, count: number): MenuMove {
  if (count === 0) return key === 'Escape' || key === 'Tab' ? { kind: 'close' } : { kind: 'none' };
  switch (key) {
    case 'ArrowDown':
      return { kind: 'focus', index: current < 0 ? 0 : (current + 1) % count };
    case 'ArrowUp':
      return { kind: 'focus', index: current < 0 ? count - 1 : (current - 1 + count) % count };
    case 'Home':
      return { kind: 'focus', index: 0 };
    case 'End':
      return { kind: 'focus', index: count - 1 };
    case 'Escape':
    case 'Tab':
      return { kind: 'close' };
    default:
      return { kind: 'none' };
  }
}

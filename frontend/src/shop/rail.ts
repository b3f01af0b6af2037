// Which ends of a sideways row still have cards to scroll to (more than 4 pixels).
const RAIL_EDGE_PX = 4;

export function railEnds(
  scrollLeft: number,
  clientWidth: number,
  scrollWidth: number,
): { prev: boolean; next: boolean } {
  return {
    prev: scrollLeft > RAIL_EDGE_PX,
    next: scrollWidth - clientWidth - scrollLeft > RAIL_EDGE_PX,
  };
}

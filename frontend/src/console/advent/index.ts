// What the console advent page uses.
export {
  adventBoardId,
  adventDoors,
  adventLamps,
  adventTabs,
  bannerPanel,
  chosenDoor,
  confirmHint,
  counterText,
  doorBoard,
  doorCard,
  doorSelection,
  type AdventTab,
  type DoorCard,
  type DoorSelection,
} from './advent-rules';
export { useDoorSelect } from './use-door-select';

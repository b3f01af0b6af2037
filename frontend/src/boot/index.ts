export { BootError } from './boot-sequence';
export { useBoot } from './use-boot';
export { FrameworkInstallError, installFramework } from './framework-install';
export {
  readVpxPaths,
  resetJoystickSettings,
  testVpxInstallation,
  type VpxPaths,
} from './installation-check';

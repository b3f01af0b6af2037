export { BootError, runBoot, splashMs, type BootDeps, type BootErrorCode } from './boot-sequence';
export { useBoot, programBootDeps } from './use-boot';
export {
  FrameworkInstallError,
  installFramework,
  isAllowedFrameworkUrl,
  type FrameworkErrorStep,
  type FrameworkInstallStep,
} from './framework-install';
export { checkFrameworkUpdate, decideFrameworkUpdate } from './framework-update';
export {
  checkInstallation,
  readVpxPaths,
  resetJoystickSettings,
  testVpxInstallation,
  type VpxPaths,
} from './installation-check';

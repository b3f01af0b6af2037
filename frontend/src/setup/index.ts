export { frameworkInstallErrorText } from './framework-errors';
export { readDeviceName, useDeviceRegistration } from './device-registration';
export { setupEntryQuery, stepFromQuery, wizardSteps } from './wizard-steps';
export { GraphicsWizard } from './graphics-wizard';

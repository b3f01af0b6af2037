export { finishSetup } from './finish';
export { frameworkInstallErrorText } from './framework-errors';
export { readDeviceName, registrationPageUrl, useDeviceRegistration } from './device-registration';
export { setupEntryQuery, stepFromQuery, wizardSteps, type WizardStep } from './wizard-steps';
export { GraphicsWizard } from './graphics-wizard';

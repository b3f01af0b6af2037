export { finishSetup } from './finish';
export { frameworkInstallErrorText } from './framework-errors';
export { useDeviceRegistration, registrationPageUrl } from './device-registration';
export { setupEntryQuery, stepFromQuery, wizardSteps, type WizardStep } from './wizard-steps';

// The set-up wizard's steps, in order.
export const wizardSteps = ['welcome', 'account', 'configuration', 'graphics', 'finish'] as const;
type WizardStep = (typeof wizardSteps)[number];

// The route query that opens the wizard at a step (the boot opens it at the VPX step when
// the installation check fails).
export function setupEntryQuery(step: WizardStep): { step: WizardStep } {
  return { step };
}

export function stepFromQuery(value: unknown): WizardStep {
  const text: unknown = Array.isArray(value) ? (value as unknown[])[0] : value;
  return wizardSteps.find((step) => step === text) ?? 'welcome';
}

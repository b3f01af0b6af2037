export { default as GraphicsWizard } from './GraphicsWizard.vue';
export { useGraphicsWizardStore } from './store';

export { default as GraphicsWizard } from './GraphicsWizard.vue';

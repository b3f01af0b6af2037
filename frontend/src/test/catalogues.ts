// Both languages' texts, loaded before every test file as the page has them once each has been
// used: tests switch languages straight through the i18n instance.
import { loadCatalogue } from '../i18n';

await Promise.all([loadCatalogue('fr'), loadCatalogue('en')]);

// English texts, with exactly the keys and placeholders of fr.ts.
import type fr from './fr';

type Catalogue<T> = { [K in keyof T]: T[K] extends string ? string : Catalogue<T[K]> };

const en: Catalogue<typeof fr> = {
  common: {
    appName: 'Tavrix',
    close: 'Close',
    cancel: 'Cancel',
    ok: 'Ok',
    yes: 'Yes',
    no: 'No',
    loading: 'Loading…',
    retry: 'Retry',
    quit: 'Quit',
    unassigned: 'Unassigned',
  },
  window: {
    minimize: 'Minimize',
    maximize: 'Maximize or restore',
    close: 'Close',
  },
  maintenance: {
    title: 'Maintenance in progress',
    defaultMessage:
      'The Tavrix servers are under maintenance.\nThe service will be back shortly, thank you for your patience.',
  },
  console: {
    suspendedBanner: 'Console mode is paused on this screen; it resumes afterwards.',
  },
  dialogs: {
    error: 'Error',
    warning: 'Warning',
    success: 'Success',
    info: 'Information',
  },
  errors: {
    unexpected: 'An unexpected error occurred: {cause}',
  },
};

export default en;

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
  graphicsWizard: {
    steps: {
      viewMode: {
        title: 'View mode',
        description: 'Choose how Visual Pinball X shows your tables, and on which screen.',
      },
      layout: {
        title: 'Cabinet layout',
        description: 'Place the DMD and the score HUD on your cabinet’s screens.',
        dmd: 'DMD',
        hud: 'HUD',
        playTag: 'play',
        screenFor: 'Screen for the {label}',
        playScreen: 'Play screen',
        hint: 'Drag the DMD and the HUD where you want them.',
        defaultsInfo:
          'These places apply to every table, except those whose HUD you moved during a game.',
        inGameInfo:
          'During a game you can also drag the HUD: its place is remembered for that table.',
        reset: 'Default places',
      },
    },
    previous: 'Previous',
    next: 'Next',
    finish: 'Save',
    loading: 'Loading screens…',
    error: 'The display settings could not be saved: {error}',
    skip: 'Skip this step',
  },
  viewMode: {
    label: 'View mode',
    desktop: {
      title: 'Desktop',
      description: 'The table seen at an angle, on a landscape computer screen.',
    },
    cabinet: {
      title: 'Cabinet',
      description: 'The playfield in portrait over a whole screen, as in a pinball cabinet.',
    },
    display: 'Play screen',
    displayOption: 'Screen {number} ({size})',
    primary: 'primary',
    displayHint: 'Visual Pinball X will show the playfield over this whole screen.',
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

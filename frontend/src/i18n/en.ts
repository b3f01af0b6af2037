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
    place: 'Rank',
    player: 'Player',
    score: 'Score',
    next: 'Next',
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
        description:
          'The desktop view for a regular screen, or the cabinet view for a portrait playfield.',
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
  boot: {
    initializing: 'Initializing application...',
    checkingPrerequisites: 'Checking prerequisites...',
    checkingUpdates: 'Checking for updates...',
    updating: 'Updating...',
    restarting: 'Restarting application...',
    checkingServer: 'Checking server connection...',
    checkingMaintenance: 'Checking maintenance mode...',
    checkingFirstRun: 'Checking first run...',
    checkingAuth: 'Checking application login...',
    checkingFramework: 'Checking framework installation...',
    checkingFrameworkVersion: 'Checking framework version...',
    frameworkUpdating: 'Updating the Tavrix framework...',
    retry: 'Retry',
    quit: 'Quit',
    errors: {
      serverUnreachable: 'Unable to connect to the server. The application cannot start.',
      vpinmameInvalid: 'The VPinMAME version is invalid. The application cannot start.',
      frameworkInvalid: 'Framework installation is invalid. The application cannot start',
      frameworkInvalidWithCause:
        'Framework installation is invalid. The application cannot start: {cause}',
      unexpected: 'Startup failed: {cause}',
      frameworkUpdate: 'The Tavrix framework update failed, the installed version is kept: {cause}',
    },
    discord: {
      homeScreen: 'On the home screen',
      soloPlay: 'Playing solo',
    },
  },
  auth: {
    welcomeTitle: 'Welcome to Tavrix',
    connectPrompt:
      'Connect this computer to your Tavrix account: the sign-in page opens in your browser.',
    connect: 'Sign in',
    waitingToken: 'Preparing the sign-in…',
    waitingBrowser: 'Waiting for the sign-in in your browser…',
    reopenBrowser: 'Open the page in the browser again',
  },
  setup: {
    steps: {
      welcome: 'Welcome',
      account: 'Account',
      configuration: 'Configuration',
      graphics: 'Display',
      finish: 'Done',
    },
    stepOf: 'Step {current} of {total}',
    intro: {
      title: 'Welcome to Tavrix',
      body: 'A few steps get your computer ready: choose your language, connect your account, then set up Visual Pinball X.',
      language: 'Language',
    },
    account: {
      title: 'Connect your account',
      description:
        'Link this computer to your Tavrix account. The sign-in page opens in your browser; come back here once signed in.',
    },
    framework: {
      description: 'Tavrix needs Visual Pinball X and VPinMAME to launch tables.',
      only64bit: 'Only 64-bit versions are supported.',
      useExisting: 'You already have Visual Pinball X and VPinMAME: tell us where they are.',
      or: 'or',
      installFramework:
        'Install the Tavrix framework: Visual Pinball X, VPinMAME and everything else, ready to play.',
      useExistingButton: 'Use my installation',
      installFrameworkButton: 'Install the Tavrix framework',
    },
    selfFramework: {
      title: 'Your Visual Pinball X installation',
      vpxExecutable: 'Visual Pinball X executable (VPinballX64.exe)',
      vpmSetup: 'VPinMAME set-up program (Setup64.exe)',
      tablesDirectory: 'Tables folder',
      romsDirectory: 'ROMs folder',
      browse: 'Browse…',
      notSet: 'No path chosen',
      validateButton: 'Validate',
      verifyErrorTitle: 'The installation check failed',
    },
    tavrixFramework: {
      title: 'Install the Tavrix framework',
      description: 'The Tavrix framework is downloaded, then installed in the folder you choose.',
      programsIntro: 'It holds:',
      vpx: 'Visual Pinball X 64-bit',
      vpinmame: 'VPinMAME 64-bit',
      installDirectory: 'Installation folder',
      installButton: 'Install',
      installing: 'Installing…',
      states: {
        preparing: 'Preparing…',
        downloading: 'Downloading the framework…',
        verifyingSignature: 'Checking the framework…',
        installing: 'Installing the framework…',
        writingVersion: 'Saving the version…',
        configuringVpx: 'Setting up Visual Pinball X…',
        verifyingVpx: 'Checking Visual Pinball X…',
        success: 'The Tavrix framework is installed.',
      },
    },
    graphics: {
      title: 'Display',
      description:
        'Choose how Visual Pinball X shows the tables. You can change this later in the settings.',
      continue: 'Continue',
    },
    finish: {
      title: 'All set',
      body: 'Tavrix restarts to apply your settings.',
      restart: 'Restart Tavrix',
    },
  },
  dialogs: {
    error: 'Error',
    warning: 'Warning',
    success: 'Success',
    info: 'Information',
    install: {
      title: 'Table installation',
      waiting: 'One more installation waiting | {count} more installations waiting',
      states: {
        initializing: 'Preparing…',
        fetchingInfo: 'Fetching the table’s details…',
        downloading: 'Downloading the table…',
        verifying: 'Checking the package signature…',
        installing: 'Installing the files…',
        success: 'The table is installed.',
        verifyFailed: 'The package signature is invalid.',
        installFailed: 'The installation failed.',
      },
    },
  },
  errors: {
    setup: {
      directoryVerify: 'Error verifying installation directory',
      directoryVerifyWithError: 'Error verifying installation directory: {error}',
      frameworkDownload: 'Error downloading framework: {error}',
      frameworkSignature: 'Error verifying framework signature',
      frameworkInstall: 'Error installing framework: {error}',
      frameworkVersionWrite: 'Error writing framework version: {error}',
      vpxVerify: 'Error verifying Visual Pinball X installation: {error}',
      invalidInstallation: 'Your installation is invalid. Please check file paths.',
    },
    unexpected: 'An unexpected error occurred: {cause}',
    nakama: {
      notConnected: 'Not connected to the game server.',
    },
    solo: {
      playSettingsUnavailable: 'This table’s play settings are unavailable right now ({code}).',
      vpxDirsNotConfigured: 'The Visual Pinball X tables and ROMs folders are not set up.',
      scoreSessionLost: 'The score session was lost: this game’s scores are no longer recorded.',
    },
    store: {
      vpxDirsNotConfigured: 'The Visual Pinball X tables and ROMs folders are not set up.',
    },
  },
  // Game server: connection, presence, invitations, tournaments and leaderboards.
  presence: {
    offline: 'Offline',
    online: 'Online',
    solo: 'In solo',
    lobby: 'In lobby',
    match: 'In a match',
    away: 'Away',
  },
  tournament: {
    notRegistered: 'You are not registered for this tournament, or it cannot be played.',
    ended: 'This tournament has ended.',
    wrongTable: 'This table is not part of the tournament.',
    startFailed: 'The tournament game could not be started.',
    playTournament: 'Tournament game',
    tableInstall: {
      description: 'This tournament’s table is not installed. Install it to take part.',
    },
  },
  match: {
    invite: {
      received: '{name} invites you to a match',
      join: 'Join',
    },
  },
  solo: {
    leaderboardEmpty: 'No scores yet.',
    leaderboardNotRanked: 'Not ranked',
    leaderboardRanks: 'Ranks {first} to {last}',
    leaderboardMyPosition: 'My position',
    leaderboardPrevious: 'Previous page',
    leaderboardNext: 'Next page',
    unknownPlayer: 'Unknown player',
    tableAuthor: 'Table by {author}',
    launchInProgress: 'Starting Visual Pinball X…',
    inPlay: 'Game in progress. Good luck!',
  },
  // Texts the solo HUD and the install prompt show.
  nakama: {
    leaderboard: {
      loading: 'Loading the leaderboard…',
      unavailable: 'Leaderboard unavailable',
      notRanked: 'Not ranked on this table yet',
    },
    overlay: {
      sessionSolo: 'Tavrix Session Solo',
      position: 'Pos.',
      player: 'Player',
    },
    tableInstall: {
      title: 'Table not installed',
      description: 'This table is not installed. Do you want to install it now?',
      install: 'Install',
      later: 'Later',
      installing: 'Installing…',
      gameNotFound: 'This table cannot be found in the catalogue.',
    },
  },
  store: {
    uninstallSuccess: 'The table was uninstalled.',
    uninstallError: 'The uninstall failed.',
  },
};

export default en;

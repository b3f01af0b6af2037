// French texts: the default and fallback language. Every key here is in en.ts too.
export default {
  common: {
    appName: 'Tavrix',
    close: 'Fermer',
    cancel: 'Annuler',
    ok: 'Ok',
    yes: 'Oui',
    no: 'Non',
    loading: 'Chargement…',
    retry: 'Réessayer',
    quit: 'Quitter',
    place: 'Place',
    player: 'Joueur',
    score: 'Score',
    next: 'Suivant',
    unassigned: 'Non assigné',
  },
  window: {
    minimize: 'Réduire',
    maximize: 'Agrandir ou restaurer',
    close: 'Fermer',
  },
  maintenance: {
    title: 'Maintenance en cours',
    defaultMessage:
      'Les serveurs de Tavrix sont en maintenance.\nLe service revient au plus vite, merci de votre patience.',
  },
  console: {
    suspendedBanner: 'Le mode console est en pause pendant cet écran ; il reprendra ensuite.',
  },
  graphicsWizard: {
    steps: {
      viewMode: {
        title: 'Mode d’affichage',
        description:
          'La vue bureau pour un écran classique, ou la vue borne pour un plateau en portrait.',
      },
      layout: {
        title: 'Disposition de la borne',
        description: 'Placez le DMD et le HUD des scores sur les écrans de votre borne.',
        dmd: 'DMD',
        hud: 'HUD',
        playTag: 'jeu',
        screenFor: 'Écran du {label}',
        playScreen: 'Écran de jeu',
        hint: 'Faites glisser le DMD et le HUD à l’endroit voulu.',
        defaultsInfo:
          'Ces positions valent pour toutes les tables, sauf celles dont vous avez déplacé le HUD en jeu.',
        inGameInfo:
          'Pendant une partie, vous pouvez aussi déplacer le HUD : sa place est retenue pour la table.',
        reset: 'Positions par défaut',
      },
    },
    previous: 'Précédent',
    next: 'Suivant',
    finish: 'Enregistrer',
    loading: 'Chargement des écrans…',
    error: 'Impossible d’enregistrer les réglages d’affichage : {error}',
    skip: 'Passer cette étape',
  },
  viewMode: {
    label: 'Mode d’affichage',
    desktop: {
      title: 'Bureau',
      description: 'La table vue en perspective, sur un écran d’ordinateur en paysage.',
    },
    cabinet: {
      title: 'Borne',
      description: 'Le plateau en portrait sur tout un écran, comme dans une borne de flipper.',
    },
    display: 'Écran de jeu',
    displayOption: 'Écran {number} ({size})',
    primary: 'principal',
    displayHint: 'Visual Pinball X affichera le plateau sur tout cet écran.',
  },
  boot: {
    initializing: "Initialisation de l'application...",
    checkingPrerequisites: 'Vérification des prérequis...',
    checkingUpdates: 'Vérification des mises à jour...',
    updating: 'Mise à jour en cours...',
    restarting: "Redémarrage de l'application...",
    checkingServer: 'Vérification de la connexion au serveur...',
    checkingMaintenance: 'Vérification du mode maintenance...',
    checkingFirstRun: 'Vérification de la première exécution...',
    checkingAuth: "Vérification de la connexion à l'application...",
    checkingFramework: "Vérification de l'installation du framework...",
    checkingFrameworkVersion: 'Vérification de la version du framework...',
    frameworkUpdating: 'Mise à jour du framework Tavrix...',
    retry: 'Réessayer',
    quit: 'Quitter',
    errors: {
      serverUnreachable:
        "Impossible de se connecter au serveur, l'application ne peut pas démarrer.",
      vpinmameInvalid: "La version de VPinMAME est invalide, l'application ne peut pas démarrer.",
      frameworkInvalid:
        "L'installation du framework est invalide, l'application ne peut pas démarrer",
      frameworkInvalidWithCause:
        "L'installation du framework est invalide, l'application ne peut pas démarrer : {cause}",
      unexpected: 'Le démarrage a échoué : {cause}',
      frameworkUpdate:
        'La mise à jour du framework Tavrix a échoué, la version installée est conservée : {cause}',
    },
    discord: {
      homeScreen: "Sur l'écran d'accueil",
      soloPlay: 'En partie solo',
    },
  },
  auth: {
    welcomeTitle: 'Bienvenue sur Tavrix',
    connectPrompt:
      'Connectez cet ordinateur à votre compte Tavrix : la page de connexion s’ouvre dans votre navigateur.',
    connect: 'Se connecter',
    waitingToken: 'Préparation de la connexion…',
    waitingBrowser: 'En attente de la connexion dans le navigateur…',
    reopenBrowser: 'Rouvrir la page dans le navigateur',
  },
  setup: {
    steps: {
      welcome: 'Bienvenue',
      account: 'Compte',
      configuration: 'Configuration',
      graphics: 'Affichage',
      finish: 'Terminé',
    },
    stepOf: 'Étape {current} sur {total}',
    intro: {
      title: 'Bienvenue dans Tavrix',
      body: 'Quelques étapes suffisent pour préparer votre ordinateur : choisissez votre langue, connectez votre compte, puis configurez Visual Pinball X.',
      language: 'Langue',
    },
    account: {
      title: 'Connectez votre compte',
      description:
        'Associez cet ordinateur à votre compte Tavrix. La page de connexion s’ouvre dans votre navigateur ; revenez ici une fois connecté.',
    },
    framework: {
      description: 'Tavrix a besoin de Visual Pinball X et de VPinMAME pour lancer les tables.',
      only64bit: 'Seules les versions 64 bits sont prises en charge.',
      useExisting: 'Vous avez déjà Visual Pinball X et VPinMAME : indiquez leurs emplacements.',
      or: 'ou',
      installFramework:
        'Installez le framework Tavrix : Visual Pinball X, VPinMAME et tout le nécessaire, prêts à jouer.',
      useExistingButton: 'Utiliser mon installation',
      installFrameworkButton: 'Installer le framework Tavrix',
    },
    selfFramework: {
      title: 'Votre installation de Visual Pinball X',
      vpxExecutable: 'Exécutable de Visual Pinball X (VPinballX64.exe)',
      vpmSetup: 'Programme d’installation de VPinMAME (Setup64.exe)',
      tablesDirectory: 'Dossier des tables',
      romsDirectory: 'Dossier des ROMs',
      browse: 'Parcourir…',
      notSet: 'Aucun chemin choisi',
      validateButton: 'Valider',
      verifyErrorTitle: 'La vérification de l’installation a échoué',
    },
    tavrixFramework: {
      title: 'Installer le framework Tavrix',
      description:
        'Le framework Tavrix est téléchargé puis installé dans le dossier de votre choix.',
      programsIntro: 'Il contient :',
      vpx: 'Visual Pinball X 64 bits',
      vpinmame: 'VPinMAME 64 bits',
      installDirectory: 'Dossier d’installation',
      installButton: 'Installer',
      installing: 'Installation…',
      states: {
        preparing: 'Préparation…',
        downloading: 'Téléchargement du framework…',
        verifyingSignature: 'Vérification du framework…',
        installing: 'Installation du framework…',
        writingVersion: 'Enregistrement de la version…',
        configuringVpx: 'Configuration de Visual Pinball X…',
        verifyingVpx: 'Vérification de Visual Pinball X…',
        success: 'Le framework Tavrix est installé.',
      },
    },
    graphics: {
      title: 'Affichage',
      description:
        'Choisissez comment Visual Pinball X affiche les tables. Vous pourrez changer ce réglage plus tard.',
      continue: 'Continuer',
    },
    finish: {
      title: 'Tout est prêt',
      body: 'Tavrix va redémarrer pour appliquer vos réglages.',
      restart: 'Redémarrer Tavrix',
    },
  },
  dialogs: {
    error: 'Erreur',
    warning: 'Attention',
    success: 'Succès',
    info: 'Information',
    install: {
      title: 'Installation de la table',
      waiting: 'Une autre installation en attente | {count} autres installations en attente',
      states: {
        initializing: 'Préparation…',
        fetchingInfo: 'Récupération des informations de la table…',
        downloading: 'Téléchargement de la table…',
        verifying: 'Vérification de la signature du package…',
        installing: 'Installation des fichiers…',
        success: 'La table est installée.',
        verifyFailed: 'La signature du package est invalide.',
        installFailed: 'L’installation a échoué.',
      },
    },
  },
  errors: {
    setup: {
      directoryVerify: "Erreur lors de la vérification du répertoire d'installation",
      directoryVerifyWithError:
        "Erreur lors de la vérification du répertoire d'installation : {error}",
      frameworkDownload: 'Erreur lors du téléchargement du framework : {error}',
      frameworkSignature: 'Erreur lors de la vérification de la signature du framework',
      frameworkInstall: "Erreur lors de l'installation du framework : {error}",
      frameworkVersionWrite: "Erreur lors de l'écriture de la version du framework : {error}",
      vpxVerify: "Erreur lors de la vérification de l'installation de Visual Pinball X : {error}",
      invalidInstallation:
        'Votre installation est invalide, veuillez vérifier les chemins des fichiers.',
    },
    unexpected: 'Une erreur inattendue est survenue : {cause}',
    nakama: {
      notConnected: 'Non connecté au serveur de jeu.',
    },
    solo: {
      playSettingsUnavailable:
        'Les réglages de jeu de cette table sont indisponibles pour le moment ({code}).',
      vpxDirsNotConfigured:
        'Les dossiers des tables et des ROMs de Visual Pinball X ne sont pas configurés.',
      scoreSessionLost:
        'La session de score a été perdue : les scores de cette partie ne sont plus enregistrés.',
    },
    store: {
      vpxDirsNotConfigured:
        'Les dossiers des tables et des ROMs de Visual Pinball X ne sont pas configurés.',
    },
  },
  // Game server: connection, presence, invitations, tournaments and leaderboards.
  presence: {
    offline: 'Hors ligne',
    online: 'En ligne',
    solo: 'En solo',
    lobby: 'Dans un salon',
    match: 'En match',
    away: 'Absent',
  },
  tournament: {
    notRegistered: 'Vous n’êtes pas inscrit à ce tournoi, ou il n’est pas jouable.',
    ended: 'Ce tournoi est terminé.',
    wrongTable: 'Cette table ne fait pas partie du tournoi.',
    startFailed: 'Impossible de démarrer la partie de tournoi.',
    playTournament: 'Partie de tournoi',
    tableInstall: {
      description:
        'La table de ce tournoi n’est pas installée. Installez-la pour participer au tournoi.',
    },
  },
  match: {
    invite: {
      received: '{name} vous invite à un match',
      join: 'Rejoindre',
    },
  },
  solo: {
    leaderboardEmpty: 'Aucun score pour l’instant.',
    leaderboardNotRanked: 'Non classé',
    leaderboardRanks: 'Places {first} à {last}',
    leaderboardMyPosition: 'Ma position',
    leaderboardPrevious: 'Page précédente',
    leaderboardNext: 'Page suivante',
    unknownPlayer: 'Joueur inconnu',
    tableAuthor: 'Table de {author}',
    launchInProgress: 'Lancement de Visual Pinball X…',
    inPlay: 'Partie en cours. Bonne chance !',
  },
  // Texts the solo HUD and the install prompt show.
  nakama: {
    leaderboard: {
      loading: 'Chargement du classement…',
      unavailable: 'Classement indisponible',
      notRanked: 'Pas encore classé sur cette table',
    },
    overlay: {
      sessionSolo: 'Tavrix Session Solo',
      position: 'Pos.',
      player: 'Joueur',
    },
    tableInstall: {
      title: 'Table non installée',
      description: 'Cette table n’est pas installée. Voulez-vous l’installer maintenant ?',
      install: 'Installer',
      later: 'Plus tard',
      installing: 'Installation en cours…',
      gameNotFound: 'Cette table est introuvable dans le catalogue.',
    },
  },
  store: {
    uninstallSuccess: 'La table a été désinstallée.',
    uninstallError: 'La désinstallation a échoué.',
  },
};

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
        description: 'Choisissez comment Visual Pinball X montre les tables, et sur quel écran.',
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
  dialogs: {
    error: 'Erreur',
    warning: 'Attention',
    success: 'Succès',
    info: 'Information',
  },
  errors: {
    unexpected: 'Une erreur inattendue est survenue : {cause}',
  },
};

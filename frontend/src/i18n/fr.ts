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
  dialogs: {
    error: 'Erreur',
    warning: 'Attention',
    success: 'Succès',
    info: 'Information',
  },
  errors: {
    unexpected: 'Une erreur inattendue est survenue : {cause}',
    nakama: {
      notConnected: 'Non connecté au serveur de jeu.',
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
  },
};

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

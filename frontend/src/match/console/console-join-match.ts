// Joining an online match from the console: a match already joined is left only after the
// player says so, and failures show in a console dialog.
import { useRouter } from 'vue-router';
import { t } from '../../i18n';
import { joinOnlineMatch, type JoinTarget } from '..';
import { useNakamaState } from '../../online';
import { useConsoleDialogs } from '../../console-kit/dialogs/console-dialogs';

const joinCodeMinLength = 4;

export function normalizeJoinCode(code: string): string | null {
  const text = code.trim().toUpperCase();
  return text.length < joinCodeMinLength ? null : text;
}

interface ConsoleJoinTarget {
  matchId: string;
  tableCode: string;
  tableName?: string;
  joinCode?: string;
}

export function useConsoleJoinMatch() {
  const router = useRouter();
  const dialogs = useConsoleDialogs();
  const nakama = useNakamaState();

  function showError(message: string): void {
    void dialogs.showMessage('error', t('console.dialogs.titles.error'), message);
  }

  async function join(target: ConsoleJoinTarget): Promise<boolean> {
    const request: JoinTarget = {
      matchId: target.matchId,
      tableCode: target.tableCode,
      tableName: target.tableName ?? null,
      joinCode: target.joinCode ?? null,
    };
    let result = await joinOnlineMatch(request, router);
    if (result.status === 'already_in_match') {
      const leave = await dialogs.confirm({
        title: t('console.joinMatch.alreadyInMatch'),
        confirmLabel: t('console.joinMatch.join'),
      });
      if (!leave) return false;
      result = await joinOnlineMatch(request, router, { force: true });
    }
    if (result.status === 'error') {
      showError(result.message);
      return false;
    }
    return result.status === 'joined';
  }

  async function joinByCode(code: string): Promise<boolean> {
    const joinCode = normalizeJoinCode(code);
    if (joinCode === null) return false;
    let matchId: string | null;
    try {
      matchId = await nakama.resolveMatchCode(joinCode);
    } catch {
      matchId = null;
    }
    if (matchId === null || matchId === '') {
      showError(t('console.joinMatch.codeNotFound'));
      return false;
    }
    return join({ matchId, tableCode: '', joinCode });
  }

  return { join, joinByCode };
}

import { defineStore } from 'pinia';
import { ref } from 'vue';
import { consoleOnly, log as nativeLog, LogLevel } from '../native/log';
import { hasBridge } from '../native/bridge';

export function formatLogLine(tag: string, message: string, now: Date = new Date()): string {
  return `[${now.toISOString()}] [${tag}] ${message}`;
}

export const useAppLogs = defineStore('appLogs', () => {
  const lines = ref<string[]>([]);

  // Never pass tokens or nonces here: the line lands in the program's log file.
  function log(tag: string, message: string): void {
    const line = formatLogLine(tag, message);
    consoleOnly('info', line);
    if (hasBridge()) {
      nativeLog(LogLevel.Info, line, `webview:${tag}`).catch(() => undefined);
    }
    lines.value.push(line);
  }

  return { lines, log };
});

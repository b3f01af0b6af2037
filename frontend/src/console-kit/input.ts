// Turns pad buttons (the native gamepad-event) and key presses into console actions, repeats
// held directions, decides whether input is accepted, and routes each action: the top scope's
// handler first, else the default behaviour.
import { defineStore } from 'pinia';
import { ref, watch } from 'vue';
import type { Router } from 'vue-router';
import { errorToText } from '../lib/error-utils';
import { noteActivity } from '../ui/motion';
import { onNativeEvent } from '../native/events';
import type { GamepadEvent } from '../native/types';
import { useAppState } from '../app-state/app-state';
import { isRepeatable, keyAction, padAction, pageJump, type ConsoleAction } from './actions';
import { useConsoleActionRegistry } from './action-registry';
import { useConsoleMode } from '../app-state/console-mode';
import { useConsoleShell } from './console-shell';
import { useInputBlock } from '../gamepad/core';
import { useConsoleFocus } from './focus';
import { createRepeater } from './repeater';
import { playBack, playClose, playOpen, playRefusal, resumeAudio } from '../ui/sounds';

// The virtual keyboard, while open, takes physical typing.
interface PhysicalTypingSink {
  isOpen(): boolean;
  type(text: string): void;
  backspace(): void;
  submit(): void;
}

let typingSink: PhysicalTypingSink | null = null;
let primaryActionRunner: (() => boolean) | null = null;

export function setPhysicalTypingSink(sink: PhysicalTypingSink | null): void {
  typingSink = sink;
}

// The notification stack's primary action, run by Y when no modal is open.
export function setPrimaryActionRunner(runner: (() => boolean) | null): void {
  primaryActionRunner = runner;
}

const textInputTypes = new Set([
  'text',
  'search',
  'email',
  'password',
  'url',
  'tel',
  'number',
  'date',
  'time',
]);

function isTextField(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return textInputTypes.has(target.type);
  return target instanceof HTMLElement && target.isContentEditable;
}

function padId(uuid: string, button: string): string {
  return `p:${uuid}:${button}`;
}

// The actions that only move within a page: harmless to give the next page late.
const waitsForPage = (action: ConsoleAction): boolean =>
  isRepeatable(action) || action === 'tabPrev' || action === 'tabNext';

export const useConsoleInput = defineStore('consoleInput', () => {
  const consoleMode = useConsoleMode();
  const appState = useAppState();
  const focus = useConsoleFocus();
  const registry = useConsoleActionRegistry();
  const shell = useConsoleShell();

  const block = useInputBlock();
  const isListening = ref(false);
  const audioUnlocked = ref(false);
  let router: Router | null = null;
  let started = false;

  function inConsoleTree(): boolean {
    return (
      router?.currentRoute.value.matched.some((record) => record.meta.consoleTree === true) ?? false
    );
  }

  function accepted(): boolean {
    return (
      consoleMode.effectiveActive &&
      appState.isBooted &&
      inConsoleTree() &&
      !block.suspended &&
      !block.gameRunning()
    );
  }

  function toggleSide(which: 'menu' | 'notifications'): void {
    if (focus.hasModal && !shell.menuOpen && !shell.notificationsOpen) {
      playRefusal();
      return;
    }
    if (which === 'menu') shell.toggleMenu();
    else shell.toggleNotifications();
    const open = which === 'menu' ? shell.menuOpen : shell.notificationsOpen;
    if (open) playOpen();
    else playClose();
  }

  function goBack(): void {
    if (focus.hasModal) {
      playRefusal();
      return;
    }
    const depth = router?.currentRoute.value.meta.console?.depth ?? 0;
    if (depth > 0 && router !== null) {
      playBack();
      router.back();
      return;
    }
    playRefusal();
  }

  function applyDefault(action: ConsoleAction): void {
    switch (action) {
      case 'up':
      case 'down':
      case 'left':
      case 'right':
        focus.move(action);
        return;
      case 'confirm':
        focus.activate();
        return;
      case 'pagePrev':
        focus.jump(-pageJump);
        return;
      case 'pageNext':
        focus.jump(pageJump);
        return;
      case 'menu':
        toggleSide('menu');
        return;
      case 'view':
        toggleSide('notifications');
        return;
      case 'back':
        goBack();
        return;
      case 'x':
      case 'y':
      case 'tabPrev':
      case 'tabNext':
        playRefusal();
        return;
    }
  }

  // While the shell swaps pages (the old page has gone, the next one is not mounted yet) no
  // scope takes a move or a shoulder: the last one waits for the next page of the same route.
  let pageChanging = false;
  let waiting: { action: ConsoleAction; path: string } | null = null;

  function pageLeaving(): void {
    pageChanging = true;
  }

  function pageEntered(): void {
    pageChanging = false;
    waiting = null;
  }

  watch(
    () => focus.topScope?.id ?? null,
    (scope) => {
      const held = waiting;
      waiting = null;
      if (scope === null || held === null || focus.hasModal) return;
      if (router?.currentRoute.value.fullPath !== held.path) return;
      focus.ensureFocus();
      handle(held.action);
    },
    { flush: 'post' },
  );

  function handle(action: ConsoleAction): void {
    if (!accepted()) return;
    if (!audioUnlocked.value) {
      resumeAudio();
      audioUnlocked.value = true;
    }
    if (pageChanging && focus.topScope === null && waitsForPage(action) && router !== null) {
      waiting = { action, path: router.currentRoute.value.fullPath };
      return;
    }
    if (action === 'y' && !focus.hasModal && primaryActionRunner?.() === true) return;
    if (registry.dispatch(action)) return;
    applyDefault(action);
  }

  const repeater = createRepeater(handle);
  // A suspension from anywhere (a controller capture) ends the held repeats at once.
  watch(
    () => block.suspended,
    (suspended) => {
      if (suspended) repeater.releaseAll();
    },
    { flush: 'sync' },
  );

  function onKeyDown(event: KeyboardEvent): void {
    if (!accepted() || event.ctrlKey || event.altKey || event.metaKey) return;
    if (isTextField(event.target)) return;
    const sink = typingSink;
    if (sink?.isOpen() === true) {
      if (event.key === 'Enter') {
        event.preventDefault();
        sink.submit();
        return;
      }
      if (event.key === 'Backspace') {
        event.preventDefault();
        sink.backspace();
        return;
      }
      if (Array.from(event.key).length === 1) {
        event.preventDefault();
        sink.type(event.key);
        return;
      }
    }
    const action = keyAction(event.key);
    if (action === null) return;
    event.preventDefault();
    if (!event.repeat) repeater.press(`k:${event.key}`, action);
  }

  function onKeyUp(event: KeyboardEvent): void {
    repeater.release(`k:${event.key}`);
    if (accepted() && !isTextField(event.target) && keyAction(event.key) === 'confirm') {
      event.preventDefault();
    }
  }

  function onGamepadEvent(event: GamepadEvent): void {
    switch (event.kind) {
      case 'button_released':
        repeater.release(padId(event.uuid, event.button));
        return;
      case 'button_pressed': {
        noteActivity();
        const action = padAction(event.button);
        if (action !== null) repeater.press(padId(event.uuid, event.button), action);
        return;
      }
      case 'disconnected':
        // No release comes for what the pad held when it went away.
        repeater.releasePrefix(`p:${event.uuid}:`);
        return;
      case 'connected':
        return;
    }
  }

  function start(appRouter: Router): void {
    if (started) return;
    started = true;
    router = appRouter;
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('blur', () => {
      repeater.releaseAll();
    });
    onNativeEvent('gamepad-event', onGamepadEvent)
      .then(() => {
        isListening.value = true;
      })
      .catch((error: unknown) => {
        console.error(`[console-input] Failed to register gamepad listener: ${errorToText(error)}`);
      });
  }

  function trigger(action: ConsoleAction): void {
    handle(action);
  }

  return {
    isListening,
    audioUnlocked,
    start,
    suspend: block.suspend,
    resume: block.resume,
    trigger,
    pageLeaving,
    pageEntered,
    blockWhile: block.blockWhile,
    isAccepted: accepted,
    isHeld: (id: string) => repeater.isHeld(id),
    press: (id: string, action: ConsoleAction) => {
      repeater.press(id, action);
    },
    release: (id: string) => {
      repeater.release(id);
    },
    releaseAll: () => {
      repeater.releaseAll();
    },
  };
});

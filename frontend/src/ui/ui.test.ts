import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick, ref } from 'vue';
import { createFakeShim } from '../native/fake-shim';
import { useNakamaState } from '../online';
import { i18n } from '../i18n';
import { useAppState } from '../app-state/app-state';
import { waitUntil } from '../test/wait';
import { avatarHue, avatarInitials } from './avatar-look';
import { useAvatars } from '../online/avatars';
import MarkdownContent from './MarkdownContent.vue';
import { markdownSizeLimit, plainMarkdown, renderMarkdown } from './markdown';
import { setMarkdownWorkerFactory } from './markdown-renderer';
import { inThreadWorker } from '../test/markdown-worker';
import { openOutsideAddress } from './open-outside';
import { dismissUnopenedAddress, unopenedAddress } from './unopened-address';
import TablePosterCard from '../catalogue/TablePosterCard.vue';
import UiModal from './UiModal.vue';
import { emptyArt } from '../catalogue';

describe('avatar look', () => {
  it.each([
    ['john_doe', 'JD'],
    ['Al', 'AL'],
    ['   ', '?'],
    ['x', 'X'],
    ['marie-claire dupont', 'MC'],
    ['élodie.fèvre', 'ÉF'],
  ])('initials of %j are %s', (name, initials) => {
    expect(avatarInitials(name)).toBe(initials);
  });

  it('gives the same hue to the same key, and another with a seed', () => {
    expect(avatarHue('ada')).toBe(avatarHue('ada'));
    expect(avatarHue('ada')).toBeGreaterThanOrEqual(0);
    expect(avatarHue('ada')).toBeLessThan(360);
    expect(avatarHue('seed-1')).not.toBe(avatarHue('ada'));
  });
});

describe('avatar store', () => {
  const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
  let batches: string[][];
  let failing: boolean;

  beforeEach(() => {
    setActivePinia(createPinia());
    batches = [];
    failing = false;
    const nakama = useNakamaState();
    const userId = ref<string | null>('00000000-0000-4000-8000-ffffffffffff');
    // The store reads only these members of the game-server store.
    Object.defineProperty(nakama, 'nakamaUserId', { get: () => userId.value });
    nakama.getUsersByIds = (ids: string[]) => {
      batches.push(ids);
      if (failing) return Promise.reject(new Error('down'));
      return Promise.resolve(
        ids.filter((id) => id !== uuid(2)).map((id) => ({ id, avatar_url: `https://a/${id}.png` })),
      );
    };
    return () => undefined;
  });

  it('asks for new ids in slices of 100 gathered over one short wait', async () => {
    const avatars = useAvatars();
    for (let i = 1; i <= 250; i += 1) expect(avatars.urlFor(uuid(i))).toBeNull();
    expect(await waitUntil(() => batches.length === 3)).toBe(true);
    expect(batches.map((b) => b.length)).toEqual([100, 100, 50]);
    expect(avatars.urlFor(uuid(1))).toBe(`https://a/${uuid(1)}.png`);
    // Known to have none: recorded, never asked again.
    expect(avatars.urlFor(uuid(2))).toBeNull();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(batches).toHaveLength(3);
  });

  it("never asks for ids that are not UUIDs, nor for the player, whose picture is the profile's", async () => {
    useAppState().userProfile = { id: 1, avatarUrl: ' https://a/me.png ' };
    const avatars = useAvatars();
    expect(avatars.urlFor('not-a-uuid')).toBeNull();
    expect(avatars.urlFor('00000000-0000-4000-8000-ffffffffffff')).toBe('https://a/me.png');
    await new Promise((resolve) => setTimeout(resolve, 60));
    expect(batches).toEqual([]);
  });

  it('waits a minute before asking again for ids whose batch failed', async () => {
    failing = true;
    const avatars = useAvatars();
    avatars.urlFor(uuid(5));
    expect(await waitUntil(() => batches.length === 1)).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 10));
    avatars.urlFor(uuid(5));
    await new Promise((resolve) => setTimeout(resolve, 60));
    expect(batches).toHaveLength(1);
  });

  it('keeps ids waiting until the game-server session exists', async () => {
    setActivePinia(createPinia());
    const nakama = useNakamaState();
    const userId = ref<string | null>(null);
    Object.defineProperty(nakama, 'nakamaUserId', { get: () => userId.value });
    nakama.getUsersByIds = (ids: string[]) => {
      batches.push(ids);
      return Promise.resolve([]);
    };
    const avatars = useAvatars();
    avatars.urlFor(uuid(9));
    await new Promise((resolve) => setTimeout(resolve, 60));
    expect(batches).toEqual([]);
    userId.value = uuid(99);
    await nextTick();
    expect(await waitUntil(() => batches.length === 1)).toBe(true);
    expect(batches[0]).toEqual([uuid(9)]);
  });
});

describe('Markdown from the network', () => {
  it.each([
    ['<img src=x onerror="alert(1)">', /onerror/],
    ['<script>window.pwned = 1</script>', /<script/],
    ['[click](javascript:alert(1))', /javascript:/],
    ['[data](data:text/html;base64,PHNjcmlwdD4=)', /data:/],
    ['<iframe src="https://evil.example"></iframe>', /<iframe/],
    ['<a href="https://x" onclick="alert(1)">x</a>', /onclick/],
    ['<div style="position:fixed">x</div>', /style=/],
  ])('strips the dangerous part of %s', (markdown, forbidden) => {
    expect(renderMarkdown(markdown, [])).not.toMatch(forbidden);
  });

  const prose =
    'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. '.repeat(24);
  const section = (n: number) =>
    `## Part ${String(n)}\n\n${prose}[link](https://tavrix.example/${String(n)})\n\n- one\n  - nested\n\n| a | b |\n|---|---|\n| ${String(n)} | x |\n\n> ${prose}\n\n`;

  it('renders a 100 KB body as Markdown', () => {
    let body = '';
    for (let n = 0; body.length < 100 * 1024; n += 1) body += section(n);
    const html = renderMarkdown(body, []);
    expect(html).toContain('<h2>Part 0</h2>');
    expect(html).toContain('<table>');
    expect(html).toContain('<li>nested</li>');
    expect(html).not.toContain('markdown-plain');
  });

  it.each([
    ['10 KB of nested quotes', `${'>'.repeat(10_000)} deep`, 'deep'],
    [
      '300 nested lists',
      Array.from({ length: 300 }, (_, i) => `${' '.repeat(i * 2)}- level ${String(i)}`).join('\n'),
      'level 299',
    ],
    ['quotes and lists inside each other', `${'> - '.repeat(40)}inner`, 'inner'],
    [
      '350 nested lists with lone CR line endings',
      Array.from({ length: 350 }, (_, i) => `${' '.repeat(i * 2)}- level ${String(i)}`).join('\r'),
      'level 349',
    ],
    [
      '300 nested lists with CR LF line endings',
      Array.from({ length: 300 }, (_, i) => `${' '.repeat(i * 2)}- level ${String(i)}`).join(
        '\r\n',
      ),
      'level 299',
    ],
    [
      'quotes deepened line by line with lone CR line endings',
      Array.from({ length: 30 }, (_, i) => `${'>'.repeat(i + 1)} quote ${String(i)}`).join('\r'),
      'quote 29',
    ],
  ])('shows %s as plain text, nothing lost', (_case, markdown, last) => {
    const html = renderMarkdown(markdown, []);
    expect(html).toMatch(/^<p class="markdown-plain">/);
    expect(html).toContain(last);
    expect(html).not.toContain('<blockquote');
  });

  it('shows a text past the size limit as plain text cut at the limit', () => {
    const huge = `<b>x</b>${'- item\n'.repeat(600_000)}`;
    const html = renderMarkdown(huge, []);
    expect(html).toMatch(/^<p class="markdown-plain">&lt;b&gt;x&lt;\/b&gt;- item/);
    expect(html.length).toBeLessThan(markdownSizeLimit * 2);
    expect(html).toContain('…');
  });

  it.each([
    ['lines', Array.from({ length: 3000 }, (_, i) => `ligne ${String(i)} <b>`).join('\n')],
    ['one line without a break', `😀${'x'.repeat(4095)}😀${'y'.repeat(9000)}`],
  ])('keeps long plain text in blocks of a few kilobytes, nothing lost: %s', (_case, text) => {
    const shown = document.createElement('div');
    shown.innerHTML = plainMarkdown(text);
    const blocks = Array.from(shown.querySelectorAll('p.markdown-plain'));
    expect(blocks.length).toBeGreaterThan(2);
    expect(blocks.every((block) => block.textContent.length <= 4097)).toBe(true);
    expect(shown.textContent).toBe(text);
    expect(shown.textContent).not.toContain('\uFFFD');
  });

  it('keeps a few levels of quotes and lists as Markdown', () => {
    const html = renderMarkdown('> a\n> > b\n> > - c\n> >   - d', []);
    expect(html).toContain('<blockquote>');
    expect(html).toContain('<li>d</li>');
  });

  describe('pictures', () => {
    const artHost = ['https://api.tavrix.example'];

    it.each([
      ['![spy](https://tracker.example/p.gif)', 'spy'],
      ['<img src="https://tracker.example/p.gif" alt="pixel">', 'pixel'],
      ['![spy](http://api.tavrix.example/media/1/original/a.png)', 'spy'],
      ['![spy](https://api.tavrix.example.evil.example/a.png)', 'spy'],
      ['![spy](//tracker.example/a.png)', 'spy'],
      ['![spy](/media/1/original/a.png)', 'spy'],
      ['<img src="https://tracker.example/p.gif">', ''],
    ])('shows %s as its alt text', (markdown, alt) => {
      const html = renderMarkdown(markdown, artHost);
      expect(html).not.toContain('<img');
      expect(html).not.toContain('tracker.example');
      if (alt !== '') expect(html).toContain(alt);
    });

    it.each([
      '<picture><source srcset="https://tracker.example/a.webp"><img src="https://api.tavrix.example/media/1/original/a.png" alt="art"></picture>',
      '<img src="https://api.tavrix.example/media/1/original/a.png" srcset="https://tracker.example/a.png 2x" alt="art">',
      '![art](https://api.tavrix.example/media/1/original/a.png)',
    ])('keeps the art host and drops any other source in %s', (markdown) => {
      const html = renderMarkdown(markdown, artHost);
      expect(html).not.toContain('tracker.example');
      expect(html).toContain(
        '<img alt="art" data-outside-src="https://api.tavrix.example/media/1/original/a.png">',
      );
      expect(html).not.toContain(' src=');
    });
  });

  it('keeps GitHub-flavoured Markdown and harmless raw HTML', () => {
    const html = renderMarkdown('| a |\n|---|\n| b |\n\n~~old~~ <b>bold</b>', []);
    expect(html).toContain('<table>');
    expect(html).toContain('<del>old</del>');
    expect(html).toContain('<b>bold</b>');
  });

  it('marks web links once, opens them through the opener, and follows no other link', async () => {
    const shim = createFakeShim();
    vi.stubGlobal('__TAVRIX__', shim);
    setMarkdownWorkerFactory(() => inThreadWorker());
    const wrapper = mount(MarkdownContent, {
      props: { markdown: '[site](https://tavrix.example/a) and [local](/main/settings)' },
      attachTo: document.body,
    });
    expect(await waitUntil(() => wrapper.findAll('a').length === 2)).toBe(true);
    await wrapper.setProps({
      markdown: '[site](https://tavrix.example/a) and [local](/main/settings) !',
    });
    expect(await waitUntil(() => wrapper.find('a').exists() && wrapper.text().endsWith('!'))).toBe(
      true,
    );
    await nextTick();
    const [web, local] = wrapper.findAll('a');
    expect(web?.attributes('target')).toBe('_blank');
    expect(web?.attributes('rel')).toBe('noopener noreferrer');
    expect(web?.findAll('svg')).toHaveLength(1);
    expect(local?.attributes('target')).toBeUndefined();
    await web?.trigger('click');
    await local?.trigger('click');
    expect(shim.calls).toEqual([
      { cmd: 'plugin:opener|open_url', args: { url: 'https://tavrix.example/a' } },
    ]);
    expect(window.location.pathname).toBe('/');
    wrapper.unmount();
    setMarkdownWorkerFactory(null);
  });
});

describe('outside addresses', () => {
  it.each([
    'mailto:someone@example.org',
    'tel:+33123456789',
    'javascript:alert(1)',
    'file:///etc/passwd',
    'tavrix://play/afm',
    '//machines.example/afm',
    ' https://machines.example/afm',
    'https://machines.example/afm ',
    '\thttps://machines.example/afm',
    'https://machines.example/\nafm',
    'https://machines.example/a fm',
    'https://machines.example/a\u0085fm',
    'https://machines.example/a\u2028fm',
    'https://machines.example/a\u00a0fm',
    'https://machines.example/\u202egnp.exe',
    'https://machines.example/\u2067afm',
    'https://user:password@machines.example/afm',
    'https://machines.example@other.example/afm',
  ])('opens %j nowhere and shows the error notice', async (url) => {
    const shim = createFakeShim();
    vi.stubGlobal('__TAVRIX__', shim);
    await openOutsideAddress(url);
    expect(shim.calls.map((c) => c.cmd)).toEqual(['plugin:dialog|message']);
    expect(shim.calls[0]?.args).toMatchObject({
      kind: 'error',
      message:
        'Cette adresse ne peut pas s’ouvrir : seules les adresses web (http ou https) sont acceptées.',
    });
  });

  // The browser's reading decides; a "\\" it reads as "/" and marks it draws as nothing count too.
  it.each([
    'http://\\user:pass@127.0.0.2:27614/x',
    'http://\\127.0.0.1:47700@127.0.0.2:27614/x',
    'https://example.com\\@evil.example/',
    'https://example.com%5C@evil.example/',
    'HTTPS://a:@machines.example/',
    'https://machines.example/a\u3164fm',
    'https://machines.example/a\u2800fm',
    'https://machines.example/a\u034ffm',
    'https://machines.example/a\u0600fm',
    'https://machines.example/a\ufe0ffm',
    'https://machines.example/a\u{e0041}fm',
  ])('opens %j nowhere, as the browser would read it elsewhere or hide part of it', async (url) => {
    const shim = createFakeShim();
    vi.stubGlobal('__TAVRIX__', shim);
    await openOutsideAddress(url);
    expect(shim.calls.map((c) => c.cmd)).toEqual(['plugin:dialog|message']);
  });

  it.each(['https://machines.example/afm?from=a@b.org', 'http://127.0.0.1:8080/caf\u00e9'])(
    'opens %j as it is',
    async (url) => {
      const shim = createFakeShim();
      vi.stubGlobal('__TAVRIX__', shim);
      await openOutsideAddress(url);
      expect(shim.calls).toEqual([{ cmd: 'plugin:opener|open_url', args: { url } }]);
    },
  );

  it('shows the refusal of the opener as the error notice, never as a rejection', async () => {
    const shim = createFakeShim((cmd) =>
      cmd === 'plugin:opener|open_url'
        ? Promise.reject(new Error('not allowed to open the URL https://x.example/'))
        : Promise.resolve(null),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    await expect(openOutsideAddress('https://x.example/')).resolves.toBeUndefined();
    expect(shim.calls.map((c) => c.cmd)).toEqual([
      'plugin:opener|open_url',
      'plugin:dialog|message',
    ]);
    expect(shim.calls[1]?.args).toMatchObject({
      kind: 'error',
      message:
        'Cette adresse ne peut pas s’ouvrir : seules les adresses web (http ou https) sont acceptées.',
    });
  });

  it('keeps an address the browser could not be started on for the player to copy', async () => {
    dismissUnopenedAddress();
    const shim = createFakeShim((cmd) =>
      cmd === 'plugin:opener|open_url'
        ? Promise.reject(new Error('cannot open https://x.example/: cannot start xdg-open'))
        : Promise.resolve(null),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    await openOutsideAddress('https://x.example/');
    expect(shim.calls.map((c) => c.cmd)).toEqual(['plugin:opener|open_url']);
    expect(unopenedAddress.value).toBe('https://x.example/');
    dismissUnopenedAddress();
  });
});

describe('poster card', () => {
  it('plays without opening the table page, and opens on a click elsewhere', async () => {
    setActivePinia(createPinia());
    const wrapper = mount(TablePosterCard, {
      props: { code: 'afm', name: 'Attack', sources: emptyArt(), playable: true, installed: true },
      global: { plugins: [i18n] },
    });
    await wrapper.get('[data-action="play"]').trigger('click');
    expect(wrapper.emitted('play')).toHaveLength(1);
    expect(wrapper.emitted('open')).toBeUndefined();
    await wrapper.trigger('click');
    expect(wrapper.emitted('open')).toHaveLength(1);
    expect(wrapper.text()).toContain('Installée');
  });
});

describe('the modal', () => {
  it('takes the focus, keeps Tab inside and gives the focus back to its opener', () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const wrapper = mount(UiModal, {
      props: { title: 'Titre' },
      slots: { default: '<button data-first>Un</button><button data-last>Deux</button>' },
      global: { plugins: [i18n] },
      attachTo: document.body,
    });
    const close = wrapper.find('[data-action="close-modal"]').element;
    const last = wrapper.find('[data-last]').element;
    expect(document.activeElement).toBe(close);
    const tab = (shiftKey: boolean) => {
      const event = new KeyboardEvent('keydown', {
        key: 'Tab',
        shiftKey,
        bubbles: true,
        cancelable: true,
      });
      document.activeElement?.dispatchEvent(event);
      return event;
    };
    expect(tab(true).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(last);
    expect(tab(false).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(close);
    wrapper.unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it("gives a confirmation's focus to its safe control", () => {
    const wrapper = mount(UiModal, {
      props: { title: 'Retirer' },
      slots: {
        default: '<button data-autofocus data-cancel>Annuler</button><button>Retirer</button>',
      },
      global: { plugins: [i18n] },
      attachTo: document.body,
    });
    expect(document.activeElement).toBe(wrapper.find('[data-cancel]').element);
    wrapper.unmount();
  });

  it.each([
    { closable: true, closes: true },
    { closable: false, closes: false },
  ])('closable $closable: Escape closes it and is taken: $closes', ({ closable, closes }) => {
    const wrapper = mount(UiModal, {
      props: { title: 'Titre', closable },
      slots: { default: '<input data-field />' },
      global: { plugins: [i18n] },
      attachTo: document.body,
    });
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    wrapper.find('[data-field]').element.dispatchEvent(event);
    expect(wrapper.emitted('close')?.length ?? 0).toBe(closes ? 1 : 0);
    expect(event.defaultPrevented).toBe(closes);
    wrapper.unmount();
  });

  it('closes the topmost dialog on Escape when the focus is outside every dialog', () => {
    const open = (title: string) =>
      mount(UiModal, { props: { title }, global: { plugins: [i18n] }, attachTo: document.body });
    const below = open('Actualité');
    const above = open('Contrôles');
    const outside = document.createElement('button');
    document.body.append(outside);
    outside.focus();
    const escape = () => {
      const event = new KeyboardEvent('keydown', {
        key: 'Escape',
        bubbles: true,
        cancelable: true,
      });
      outside.dispatchEvent(event);
      return event;
    };
    expect(escape().defaultPrevented).toBe(true);
    expect(above.emitted('close')).toHaveLength(1);
    expect(below.emitted('close')).toBeUndefined();
    above.unmount();
    expect(escape().defaultPrevented).toBe(true);
    expect(below.emitted('close')).toHaveLength(1);
    below.unmount();
    // No dialog left: Escape is the page's again.
    expect(escape().defaultPrevented).toBe(false);
    outside.remove();
  });
});

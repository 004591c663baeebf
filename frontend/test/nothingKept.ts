// Whether a failure is said once. A message put together from a screen's
// sentence and the disk's must say once that nothing was kept, and what a
// person reads at one time (a dialog and the toasts beside it) must not say
// one sentence twice, whichever parts of the page each comes from.
import type { Lang } from "../i18n";

const SAID: Record<Lang, RegExp> = {
  en: /nothing was saved|no file was saved|has not been changed|nothing was changed/gi,
  km: /ត្រូវបានរក្សាទុកទេ|ត្រូវបានផ្លាស់ប្តូរទេ/g,
};

export const timesNothingKept = (text: string, lang: Lang): number => text.match(SAID[lang])?.length ?? 0;

/** The texts drawn under `root`, each text node apart: where one element ends and the next begins is a break. */
function textsUnder(root: Node): string[] {
  const walker = root.ownerDocument!.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const texts: string[] = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) texts.push(node.textContent ?? "");
  return texts;
}

/** A text's sentences, each ended by its stop (English or Khmer), as compared: spaces and case evened out. */
export function sentencesOf(text: string): string[] {
  return (text.match(/[^.!?។]+[.!?។]+/g) ?? [])
    .map((s) => s.replace(/^[\s·•:—-]+/, "").replace(/\s+/g, " ").trim().toLowerCase())
    .filter((s) => /[\p{L}\p{N}]/u.test(s));
}

/**
 * What the person reads under `roots`, taken together, said more than once:
 * each sentence found twice (inside longer texts too), and the whole when it
 * says in more than one way that nothing was kept. Empty when all is said once.
 */
export function saidTwice(roots: Node | readonly Node[], lang: Lang): string[] {
  return saidTwiceIn(([] as Node[]).concat(roots).flatMap(textsUnder), lang);
}

/** saidTwice over texts already taken from a page, one per text node. */
export function saidTwiceIn(texts: readonly string[], lang: Lang): string[] {
  const seen = new Map<string, number>();
  for (const sentence of texts.flatMap(sentencesOf)) seen.set(sentence, (seen.get(sentence) ?? 0) + 1);
  const twice = [...seen].filter(([, n]) => n > 1).map(([sentence]) => sentence);
  const whole = texts.join("\n");
  if (timesNothingKept(whole, lang) > 1) twice.push(whole);
  return twice;
}

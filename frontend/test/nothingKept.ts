// How often one message tells the person that nothing was kept. A failure
// put together from a screen's sentence and the disk's must say it once.
import type { Lang } from "../i18n";

const SAID: Record<Lang, RegExp> = {
  en: /nothing was saved|no file was saved|has not been changed|nothing was changed/gi,
  km: /ត្រូវបានរក្សាទុកទេ|ត្រូវបានផ្លាស់ប្តូរទេ/g,
};

export const timesNothingKept = (text: string, lang: Lang): number => text.match(SAID[lang])?.length ?? 0;

/** The texts drawn under `root`, each as one string React wrote, that say it more than once. */
export function saidTwice(root: Node, lang: Lang): string[] {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const twice: string[] = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode())
    if (timesNothingKept(node.textContent ?? "", lang) > 1) twice.push(node.textContent ?? "");
  return twice;
}

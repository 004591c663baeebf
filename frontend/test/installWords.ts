// Words that promise the support desk's help with the database's key: a
// sealed copy, a recovery file for support, a key sent by e-mail. A screen on
// an installation without the support desk's keys holds none of them.
import type { Lang } from "../i18n";

export const SUPPORT_WORDS: Record<Lang, RegExp> = {
  en: /support|sealed|\bsent\b|e-mail|recovery file|quenby-recovery/i,
  km: /ផ្នែកជំនួយ|បិទត្រា|ផ្ញើ|អ៊ីមែល|ឯកសារសង្គ្រោះ|quenby-recovery/,
};

// Words that name the owner's printed recovery sheet, which can always open
// the data it was printed for: every screen that asks for a recovery key names it.
export const SHEET_WORDS: Record<Lang, RegExp> = {
  en: /printed (recovery )?sheet|sheet printed/i,
  km: /សន្លឹក/,
};

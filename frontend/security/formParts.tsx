// Pieces the screens shown before anyone signs in share: the language
// buttons and the PIN field.
import type { ComponentProps } from "react";
import type { Lang } from "../i18n";
import { Icon } from "../shell/ui";
import { typedDigits } from "../ledger/amount";

const LANGS: readonly [Lang, string][] = [
  ["en", "EN"],
  ["km", "ខ្មែរ"],
];

export function LangButtons({
  lang,
  setLang,
  label,
  className,
}: {
  lang: Lang;
  setLang: (lang: Lang) => void;
  label: string;
  className: string;
}) {
  return (
    <div className={className} role="group" aria-label={label}>
      {LANGS.map(([code, name]) => (
        <button
          key={code}
          type="button"
          lang={code}
          className={lang === code ? "on" : undefined}
          aria-pressed={lang === code}
          onClick={() => setLang(code)}
        >
          {name}
        </button>
      ))}
    </div>
  );
}

/** What a PIN field keeps of typed or pasted text: its digits (Khmer ones too), at most 8. */
export function pinDigits(text: string): string {
  return typedDigits(text).slice(0, 8);
}

type PinInputProps = Omit<ComponentProps<"input">, "value" | "onChange" | "type"> & {
  value: string;
  onValue: (digits: string) => void;
  shown: boolean;
  /** Without it the field has no eye button and keeps its discs. */
  onShown?: (shown: boolean) => void;
  t: (key: string) => string;
};

/** A numeric-keypad text field that shows discs unless its eye button (when offered) shows the digits. */
export function PinInput({ value, onValue, shown, onShown, t, className, ...rest }: PinInputProps) {
  return (
    <div className="pin-wrap">
      <input
        {...rest}
        type="text"
        inputMode="numeric"
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        className={[className, shown ? "" : "pin-discs"].filter(Boolean).join(" ")}
        value={value}
        onChange={(e) => onValue(pinDigits(e.target.value))}
      />
      {onShown && (
        <button
          type="button"
          className="eye"
          aria-label={t(shown ? "hide_pin" : "show_pin")}
          aria-pressed={shown}
          onClick={() => onShown(!shown)}
        >
          <Icon n={shown ? "eyeoff" : "eye"} s={18} />
        </button>
      )}
    </div>
  );
}

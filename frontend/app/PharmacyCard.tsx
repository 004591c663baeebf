// The pharmacy's names and the exchange rate every riel figure is worked out with.
import { useState } from "react";
import { putSetting, SETTING_KEYS } from "../data/settings";
import { runBetweenTransactions } from "../data/transactions";
import { errorText } from "../ledger/refusals";
import { writeAudit } from "../ledger/audit";
import { useApp } from "../shell/appContext";
import { useBusy, useToast } from "../shell/ui";
import { parseAmount } from "../ledger/amount";
import { rielFieldText } from "../ledger/money";

export const RATE_MIN = 3000;
export const RATE_MAX = 6000;

/** The typed rate, riel per dollar read as any riel amount ("4,100", "4.100"), whole and in range; null otherwise. */
export function parseRateText(text: string): number | null {
  const n = parseAmount(text, "khr");
  return Number.isInteger(n) && n >= RATE_MIN && n <= RATE_MAX ? n : null;
}

type Flag = "en" | "km" | "rate";

export function PharmacyCard() {
  const { db, user, lang, t, nameEn, nameKm, rate, applySettings } = useApp();
  // The rate is riel, grouped the way this screen writes riel.
  const grouped = (n: number) => rielFieldText(n, lang);
  const toast = useToast();
  // Starts from the context once; later context changes do not overwrite typing.
  const [fields, setFields] = useState({ en: nameEn, km: nameKm, rate: grouped(rate) });
  const [flags, setFlags] = useState<ReadonlySet<Flag>>(new Set());
  const [busy, run] = useBusy();

  const edit = (key: Flag, value: string) => {
    setFields((f) => ({ ...f, [key]: value }));
    setFlags((f) => {
      const next = new Set(f);
      next.delete(key);
      return next;
    });
  };

  const save = () =>
    run(async () => {
      const en = fields.en.trim();
      const km = fields.km.trim();
      const newRate = parseRateText(fields.rate);
      const bad = new Set<Flag>();
      if (en === "") bad.add("en");
      if (km === "") bad.add("km");
      if (newRate === null) bad.add("rate");
      setFlags(bad);
      if (newRate === null || bad.size > 0) {
        toast(t(bad.has("rate") ? "rate_bad" : "name_needed"), "warn");
        return;
      }
      try {
        await runBetweenTransactions(db, async () => {
          await putSetting(db, SETTING_KEYS.nameEn, en);
          await putSetting(db, SETTING_KEYS.nameKm, km);
          await putSetting(db, SETTING_KEYS.rate, String(newRate));
          await writeAudit(db, user.id, "EDIT_SETTINGS", "settings", 0, `rate ${newRate}`);
        });
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      applySettings({ nameEn: en, nameKm: km, rate: newRate });
      setFields({ en, km, rate: grouped(newRate) });
      toast(t("saved"), "good");
    });

  const field = (key: Flag, label: string, extra: Record<string, string> = {}) => (
    <div className={flags.has(key) ? "field req bad" : "field req"}>
      <label htmlFor={`pharmacy-${key}`}>{t(label)}</label>
      <input
        id={`pharmacy-${key}`}
        value={fields[key]}
        aria-invalid={flags.has(key) || undefined}
        onChange={(e) => edit(key, e.target.value)}
        {...extra}
      />
      {key === "rate" && flags.has("rate") && <p className="field-line bad">{t("rate_bad")}</p>}
    </div>
  );

  return (
    <section className="card set-card pharmacy-card">
      <div className="card-head">
        <h3>{t("pharmacy")}</h3>
      </div>
      <form
        className="set-form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        {field("en", "pharmacy_name")}
        {field("km", "khmer_name", { lang: "km" })}
        {field("rate", "exchange_rate", { inputMode: "numeric" })}
        <div>
          <button type="submit" className="btn btn-pri" disabled={busy}>
            {t("save")}
          </button>
        </div>
      </form>
    </section>
  );
}

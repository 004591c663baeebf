// A batch's expiry at a glance: expired, within 90 days, later, or none.
import { NO_EXPIRY } from "../ledger/packUnits";
import { useApp } from "../shell/appContext";
import { useToday } from "../shell/today";
import { Icon } from "../shell/ui";
import { dayMonth, dayMonthLeftParts, daysUntil } from "../i18n/dates";

/** Days ahead within which an expiry is a warning. */
export const EXPIRY_WARN_DAYS = 90;

export function ExpiryBadge({ exp }: { exp: string }) {
  const { lang, t } = useApp();
  const today = useToday();
  if (exp === NO_EXPIRY) return <span className="bdg bdg-mute">{t("no_expiry")}</span>;
  const d = daysUntil(exp, today);
  if (d <= 0) {
    return (
      <span className="bdg bdg-bad">
        <Icon n="warn" s={11} />
        {t("expired")}
      </span>
    );
  }
  const withYear = String(exp).slice(0, 4) !== today.slice(0, 4);
  const date = dayMonth(exp, lang, withYear);
  if (d <= EXPIRY_WARN_DAYS) {
    const [day, left] = dayMonthLeftParts(exp, lang, d, withYear);
    // Two pieces, each whole: where the column is narrow the days left go under the date.
    return (
      <span className="bdg bdg-warn bdg-parts">
        <Icon n="clock" s={11} />
        <span>{day} ·</span> <span>{left}</span>
      </span>
    );
  }
  return <span className="bdg bdg-mute">{date}</span>;
}

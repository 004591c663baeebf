// The window that faces the customer: the sale as the register publishes it,
// in Khmer and English together. It holds nothing of its own and loads no
// database code, so it imports only the money module, the kit's pieces and
// the display channel.
import { useEffect, useState } from "react";
import { formatRiel, formatSigned, formatUsd, rielFor } from "../ledger/money";
import { emptyDisplay, onDisplay, type DisplayState } from "../shell/display";
import { Clamp } from "../shell/ui/Clamp";
import { LogoMark } from "../shell/ui/LogoMark";
import { RollingNumber } from "../shell/ui/RollingNumber";

const DEFAULT_RATE = 4100;

export type CustomerDisplayProps = Record<string, never>;

export function CustomerDisplay() {
  const [s, setS] = useState<DisplayState>(() => emptyDisplay());

  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    void onDisplay((next) => setS(next)).then((unsubscribe) => {
      if (live) stop = unsubscribe;
      else unsubscribe();
    });
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  const rate = s.rate > 0 ? s.rate : DEFAULT_RATE;
  // Riel on this screen are always written the Khmer way, whatever the register's language.
  const riel = (cents: number) => formatRiel(rielFor(cents, rate), "km");
  const lines = s.lines ?? [];

  return (
    <div className="cdisp" lang="km">
      <header className="cdisp-head">
        <LogoMark h={44} body="#2D4738" />
        <div className="cdisp-names">
          <div className="cdisp-en">{s.nameEn || "Quenby"}</div>
          {s.nameKm && <div className="cdisp-km">{s.nameKm}</div>}
        </div>
        <div className="cdisp-rate">
          <div className="cdisp-lbl">អត្រាប្តូរប្រាក់ · Exchange rate</div>
          <div className="cdisp-rate-v">$1 = {rate.toLocaleString()}៛</div>
        </div>
      </header>
      {lines.length === 0 && !s.done ? (
        <main className="cdisp-center">
          <LogoMark h={90} body="#2D4738" />
          <div className="cdisp-big">សូមស្វាគមន៍</div>
          <div className="cdisp-sub">Welcome</div>
        </main>
      ) : s.done ? (
        <main className="cdisp-center">
          <div className="cdisp-big">សូមអរគុណ</div>
          <div className="cdisp-sub">Thank you</div>
          {s.changeCents !== null && s.changeCents > 0 && (
            <div className="cdisp-box cdisp-change">
              <div className="cdisp-lbl">ប្រាក់អាប់ · Change</div>
              <div className="cdisp-figure">{formatUsd(s.changeCents)}</div>
              <div className="cdisp-khr">≈ {riel(s.changeCents)}</div>
            </div>
          )}
        </main>
      ) : (
        <main className="cdisp-sale">
          <div className="cdisp-lines">
            <table>
              <tbody>
                {lines.map((l, i) => (
                  <tr key={i}>
                    <td className="cdisp-name">
                      <Clamp text={l.name} />
                    </td>
                    <td className="cdisp-qty">× {l.qty}</td>
                    <td className="cdisp-amt num">{formatUsd(l.totalCents)}</td>
                  </tr>
                ))}
                {s.discountCents > 0 && (
                  <tr className="cdisp-disc">
                    <td className="cdisp-name">បញ្ចុះតម្លៃ · Discount</td>
                    <td />
                    <td className="cdisp-amt num">{formatSigned(-s.discountCents, "usd")}</td>
                  </tr>
                )}
              </tbody>
            </table>
          </div>
          <footer className="cdisp-foot">
            <div className="cdisp-total">
              <div className="cdisp-lbl">សរុប · Total</div>
              <RollingNumber className="cdisp-total-v num" text={formatUsd(s.totalCents)} />
              <div className="cdisp-khr">≈ {riel(s.totalCents)}</div>
            </div>
            {s.tenderedCents !== null && (
              <div className="cdisp-paid">
                <div className="cdisp-lbl">បានទទួល · Received</div>
                <div className="cdisp-paid-v num">{formatUsd(s.tenderedCents)}</div>
                <div className="cdisp-lbl">ប្រាក់អាប់ · Change</div>
                <div className="cdisp-paid-v num">{formatUsd(s.changeCents ?? 0)}</div>
                <div className="cdisp-khr">≈ {riel(s.changeCents ?? 0)}</div>
              </div>
            )}
          </footer>
        </main>
      )}
    </div>
  );
}

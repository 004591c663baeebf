import { useEffect, useRef, type CSSProperties } from "react";

export const ROLL_STEP_MS = 100;
const DIGITS = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9"];
const isDigit = (ch: string | undefined) => ch !== undefined && ch >= "0" && ch <= "9";

/**
 * Delay (ms) of every changed digit, keyed by its position counted from the
 * right, so a number that grows on the left keeps its columns.
 */
export function rollDelays(prev: string, next: string): Map<number, number> {
  const a = Array.from(prev);
  const b = Array.from(next);
  const delays = new Map<number, number>();
  let order = 0;
  for (let i = 0; i < b.length; i++) {
    const pos = b.length - 1 - i;
    const ch = b[i];
    if (isDigit(ch) && a[a.length - 1 - pos] !== ch) delays.set(pos, ROLL_STEP_MS * order++);
  }
  return delays;
}

export function RollingNumber({ text, className, style }: { text: string; className?: string; style?: CSSProperties }) {
  const previous = useRef(text);
  const delays = previous.current === text ? new Map<number, number>() : rollDelays(previous.current, text);
  useEffect(() => {
    previous.current = text;
  }, [text]);

  const chars = Array.from(text);
  return (
    <span className={className ? `roll ${className}` : "roll"} style={style}>
      <span className="sr">{text}</span>
      <span className="roll-vis" aria-hidden="true">
        {chars.map((ch, i) => {
          const pos = chars.length - 1 - i;
          if (!isDigit(ch)) {
            return <span key={`s${pos}`} className="roll-static">{ch}</span>;
          }
          // A position that was not a digit before mounts a fresh column under
          // a new key, so it shows its digit at once instead of rolling.
          return (
            <span key={`d${pos}`} className="roll-col">
              <span
                className="roll-strip"
                style={{ transform: `translateY(${-Number(ch) * 10}%)`, transitionDelay: `${delays.get(pos) ?? 0}ms` }}
              >
                {DIGITS.map((d) => (
                  <span key={d}>{d}</span>
                ))}
              </span>
            </span>
          );
        })}
      </span>
    </span>
  );
}

// A failure the code logs on purpose is part of what a test checks: it keeps
// those lines to read instead of letting them through to the run's output.
import { onTestFinished, vi } from "vitest";

export const lineOf = (args: unknown[]) => args.map((a) => (a instanceof Error ? `${a.name}: ${a.message}` : String(a))).join(" ");

/**
 * Until the test ends, the console's warnings and errors whose text matches
 * `pattern` are kept in the answer, in order, instead of printed; every other
 * line prints as before. Call it inside the test.
 */
export function keepLogged(pattern: RegExp): string[] {
  const kept: string[] = [];
  for (const level of ["warn", "error"] as const) {
    const real = console[level];
    const spy = vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      const line = lineOf(args);
      if (pattern.test(line)) kept.push(line);
      else real.apply(console, args);
    });
    onTestFinished(() => spy.mockRestore());
  }
  return kept;
}

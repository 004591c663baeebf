// Lists, at the end of a run, every case that passed only when run again: the
// run still passes, but an intermittent fault or a race is there to be read.
import type { Reporter, TestCase, TestModule } from "vitest/node";

/**
 * What a failed run said, where the runner kept it, whole and with its lines
 * kept: a window driver's finding (a PDF's font list, the program's output)
 * is the diagnosis, and its first line alone names only the check. An
 * assertion's message abbreviates long values ("[ Array(1) ]"): its actual
 * value goes with it.
 */
export function failedRunText(e: { message?: unknown; actual?: unknown }): string {
  const indented = (text: string, by: string) => text.trimEnd().replace(/^/gmu, by);
  const said = indented(String(e.message ?? e), "    ");
  return typeof e.actual === "string" ? `${said}\n    actual:\n${indented(e.actual, "      ")}` : said;
}

export default class RetriedReporter implements Reporter {
  onTestRunEnd(modules: ReadonlyArray<TestModule>): void {
    const retried: string[] = [];
    let count = 0;
    const walk = (cases: Iterable<TestCase>) => {
      for (const c of cases) {
        const d = c.diagnostic();
        const r = c.result();
        if (r.state !== "passed" || !d || d.retryCount === 0) continue;
        count++;
        retried.push(`  ${c.module.moduleId.replace(process.cwd() + "/", "")} › ${c.fullName} (${d.retryCount + 1} runs)`);
        for (const e of r.errors ?? []) retried.push(failedRunText(e));
      }
    };
    for (const m of modules) walk(m.children.allTests());
    if (count === 0) {
      process.stdout.write("\nNo case needed a second run.\n");
      return;
    }
    process.stdout.write(`\nPassed only when run again (${count}):\n${retried.join("\n")}\n`);
  }
}

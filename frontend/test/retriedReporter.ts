// Lists, at the end of a run, every case that passed only when run again: the
// run still passes, but an intermittent fault or a race is there to be read.
import type { Reporter, TestCase, TestModule } from "vitest/node";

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
        // What the failed runs said, where the runner kept it: the start of a diagnosis.
        // An assertion's message abbreviates long values ("[ Array(1) ]"): its actual value goes with it.
        for (const e of r.errors ?? []) {
          const said = String(e.message ?? e).split("\n").slice(0, 3).join(" | ").slice(0, 400);
          const actual = typeof e.actual === "string" ? ` | actual: ${e.actual.replace(/\s+/g, " ").slice(0, 600)}` : "";
          retried.push(`    ${said}${actual}`);
        }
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

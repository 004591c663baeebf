// Lists, at the end of a run, every case that passed only when run again: the
// run still passes, but an intermittent fault or a race is there to be read.
import type { Reporter, TestCase, TestModule } from "vitest/node";

export default class RetriedReporter implements Reporter {
  onTestRunEnd(modules: ReadonlyArray<TestModule>): void {
    const retried: string[] = [];
    const walk = (cases: Iterable<TestCase>) => {
      for (const c of cases) {
        const d = c.diagnostic();
        if (c.result().state === "passed" && d && d.retryCount > 0)
          retried.push(`  ${c.module.moduleId.replace(process.cwd() + "/", "")} › ${c.fullName} (${d.retryCount + 1} runs)`);
      }
    };
    for (const m of modules) walk(m.children.allTests());
    if (retried.length === 0) {
      process.stdout.write("\nNo case needed a second run.\n");
      return;
    }
    process.stdout.write(`\nPassed only when run again (${retried.length}):\n${retried.join("\n")}\n`);
  }
}

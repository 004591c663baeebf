// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { putSetting } from "../data/settings";
import { backupProblem, CLOSE_PROBLEM_KEY, clearBackupRun, runs, type BackupRun } from "./backupRuns";
import { BackupLine, BackupProblemBanner, DONE_LINE_MS } from "./BackupStatus";
import { DICTIONARY } from "../i18n";
import { ToastProvider } from "../shell/ui";

afterEach(() => {
  cleanup();
  clearBackupRun();
  vi.useRealTimers();
});

const show = (run: BackupRun | null) => act(() => runs.set(run));

describe("the backup line", () => {
  it.each(["en", "km"] as const)("says what the day's backup is doing (%s), and the done line goes by itself", (lang) => {
    vi.useFakeTimers();
    const d = DICTIONARY[lang];
    render(<BackupLine lang={lang} />);
    expect(document.querySelector(".backup-line")).toBeNull();
    show({ kind: "day", state: "running" });
    expect(screen.getByRole("status").textContent).toBe(d.backup_running);
    show({ kind: "day", state: "done", name: "quenby-backup-2026-03-02-0905.db" });
    expect(screen.getByRole("status").textContent).toBe(d.backup_done);
    act(() => vi.advanceTimersByTime(DONE_LINE_MS - 1));
    expect(screen.getByRole("status").textContent).toBe(d.backup_done);
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("keeps a failure until it is dismissed", () => {
    vi.useFakeTimers();
    render(<BackupLine lang="en" />);
    show({ kind: "day", state: "failed", error: "backup: disk full" });
    act(() => vi.advanceTimersByTime(DONE_LINE_MS * 10));
    expect(screen.getByRole("status").textContent).toContain("The backup did not work: That could not be done. Details for support: backup: disk full");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("becomes the close prompt while the close waits for its backup", () => {
    render(<BackupLine lang="km" />);
    show({ kind: "close", state: "running" });
    expect(screen.getByRole("dialog").textContent).toBe(DICTIONARY.km.closing_title + DICTIONARY.km.closing_backup);
  });
});

describe("the owner's notice of a backup not made at close", () => {
  async function withProblem(backup: (name: string) => Promise<void>, stored: object | string = { at: "2026-03-02T02:05:10.000Z", cut: false, reason: "backup: disk full" }) {
    const base = await createBrowserAdapter();
    await migrate(base);
    const db: DbAdapter = Object.assign(Object.create(base) as DbAdapter, { backup });
    await putSetting(db, CLOSE_PROBLEM_KEY, typeof stored === "string" ? stored : JSON.stringify(stored));
    const problem = (await backupProblem(db))!;
    const onGone = vi.fn();
    render(
      <ToastProvider lang="en">
        <BackupProblemBanner db={db} lang="en" problem={problem} onGone={onGone} />
      </ToastProvider>,
    );
    return { db, onGone };
  }

  it("backs up at once and then goes, for good", async () => {
    const backup = vi.fn(async () => undefined);
    const { db, onGone } = await withProblem(backup);
    expect(screen.getByRole("alert").textContent).toMatch(/last closed \(.+\) was not made\. Back up now so today's work is kept\. That could not be done\. Details for support: backup: disk full/);
    fireEvent.click(screen.getByRole("button", { name: "Back up now" }));
    await waitFor(() => expect(onGone).toHaveBeenCalled());
    expect(backup).toHaveBeenCalledWith(expect.stringMatching(/^quenby-backup-\d{4}-\d{2}-\d{2}-\d{4}\.db$/));
    await waitFor(async () => expect(await backupProblem(db)).toBeNull());
  });

  it("tells a backup the close cut off as such", async () => {
    await withProblem(async () => undefined, { at: "2026-03-02T02:05:10.000Z", cut: true, reason: "" });
    expect(screen.getByRole("alert").textContent).toMatch(/last closed \(.+\) did not finish before the window closed\./);
  });

  it.each<[string, object | string, string]>([
    [
      "a cut-off backup whose pending record could not be read",
      { at: "", cut: true, reason: "" },
      "The backup when Quenby last closed did not finish before the window closed. Back up now so today's work is kept.",
    ],
    [
      "a notice that is not a record",
      "disk full",
      "The backup when Quenby last closed was not made. Back up now so today's work is kept. That could not be done. Details for support: disk full",
    ],
    [
      "a notice whose time does not read",
      { at: "soon", cut: false, reason: "disk full" },
      "The backup when Quenby last closed was not made. Back up now so today's work is kept. That could not be done. Details for support: disk full",
    ],
  ])("tells %s without a time", async (_name, stored, text) => {
    await withProblem(async () => undefined, stored);
    expect(screen.getByRole("alert").firstElementChild!.textContent).toBe(text);
  });

  it("stays when the backup fails again", async () => {
    const { db, onGone } = await withProblem(async () => {
      throw new Error("backup: disk full");
    });
    fireEvent.click(screen.getByRole("button", { name: "Back up now" }));
    await screen.findByText("The backup did not work: That could not be done. Details for support: backup: disk full");
    expect(onGone).not.toHaveBeenCalled();
    expect(await backupProblem(db)).not.toBeNull();
  });
});

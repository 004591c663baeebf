// @vitest-environment jsdom
// A view or dialog that throws while rendering shows a note in place of
// itself; the frame, its menu and language switch go on working.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { DbAdapter } from "../data/adapter";
import { renderWithApp } from "../test/appHarness";
import { useApp } from "../shell/appContext";
import { AppShell } from "./AppShell";
import { ViewFor } from "./AppRoot";
import { ErrorBoundary } from "../shell/ui";
import { views } from "./views";

const broken = { on: true };
const fault = new RangeError("Invalid time value");
function Throws({ text }: { text: string }) {
  if (broken.on) throw fault;
  return <p>{text}</p>;
}

const shipped = { ...views };
let db: DbAdapter;
let logged: ReturnType<typeof vi.spyOn>;
beforeEach(async () => {
  broken.on = true;
  db = await createBrowserAdapter();
  await migrate(db);
  views.InventoryView = () => <Throws text="inventory content" />;
  views.HelpView = () => <p>help content</p>;
  // React reports a caught render error on the console too; the boundary's own line is the one checked.
  logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(async () => {
  cleanup();
  Object.assign(views, shipped);
  logged.mockRestore();
  await db.close();
});

/** The signed-in frame with the root's view slot, as the root puts them together. */
function Frame() {
  const { lang } = useApp();
  const [view, setView] = useState("inventory");
  return (
    <AppShell view={view} setView={setView} alertCount={0} onLogout={() => undefined}>
      <ViewFor key={view} view={view} go={setView} lang={lang} />
    </AppShell>
  );
}

const menu = () => screen.getByRole("navigation", { name: "Main" });

describe("a view that throws", () => {
  it("shows the note in the frame, logs the error, follows the language, and the menu leads on and back", async () => {
    renderWithApp(<Frame />, { db, user: { id: 1, name: "Sophea", role: "owner", pin_hash: null, active: 1 } });
    const note = screen.getByRole("alert");
    expect(note.textContent).toContain("This screen could not be shown");
    expect(within(note).getByRole("button", { name: "Try again" })).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Inventory");
    expect(logged).toHaveBeenCalledWith("showing the inventory view failed", fault, expect.stringContaining("Throws"));

    fireEvent.click(within(screen.getAllByRole("group", { name: "Language" })[0]).getByText("ខ្មែរ"));
    expect(screen.getByRole("alert").textContent).toContain("មិនអាចបង្ហាញអេក្រង់នេះបានទេ");
    expect(within(screen.getByRole("alert")).getByRole("button", { name: "ព្យាយាមម្តងទៀត" })).toBeTruthy();
    fireEvent.click(within(screen.getAllByRole("group", { name: "Language" })[0]).getByText("EN"));

    fireEvent.click(within(menu()).getByRole("button", { name: "Help" }));
    expect(screen.getByText("help content")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();

    // Coming back builds the view afresh.
    broken.on = false;
    fireEvent.click(within(menu()).getByRole("button", { name: "Inventory" }));
    expect(screen.getByText("inventory content")).toBeTruthy();
  });

  it("tries again in place", () => {
    renderWithApp(<Frame />, { db, user: { id: 1, name: "Sophea", role: "owner", pin_hash: null, active: 1 } });
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByRole("alert")).toBeTruthy();
    broken.on = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("inventory content")).toBeTruthy();
  });
});

describe("a dialog that throws", () => {
  it("shows the note as a dialog whose close is the dialog's own, in the person's language", () => {
    const onClose = vi.fn();
    render(
      <>
        <button type="button">beside</button>
        <ErrorBoundary where="the drawer prompt" lang="km" onClose={onClose}>
          <Throws text="dialog" />
        </ErrorBoundary>
      </>,
    );
    const dialog = screen.getByRole("dialog");
    expect(dialog.textContent).toContain("មិនអាចបង្ហាញផ្ទាំងនេះបានទេ");
    expect(logged).toHaveBeenCalledWith("showing the drawer prompt failed", fault, expect.any(String));
    fireEvent.click(within(dialog).getAllByRole("button", { name: "បិទ" })[1]);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

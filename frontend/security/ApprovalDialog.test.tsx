// @vitest-environment jsdom
import { useState } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import { renderWithApp } from "../test/appHarness";
import { addUser, cachedHash } from "../test/ledgerFixtures";
import { useApproval, type ApprovalRequest } from "./ApprovalDialog";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// Sophea (owner, 1234), Vanna (pharmacist, 5083), Dara (cashier, 5678), Nary (pharmacist, no PIN).
let ids: { sophea: number; vanna: number; dara: number; nary: number };
async function shop(): Promise<DbAdapter> {
  const db = await createBrowserAdapter();
  await migrate(db);
  ids = {
    sophea: await addUser(db, { name: "Sophea", role: "owner", pin: "1234" }),
    vanna: await addUser(db, { name: "Vanna", role: "pharmacist", pin: "5083" }),
    dara: await addUser(db, { name: "Dara", role: "cashier", pin: "5678" }),
    nary: await addUser(db, { name: "Nary", role: "pharmacist" }),
  };
  return db;
}
beforeAll(async () => {
  await Promise.all(["1234", "5083", "5678"].map(cachedHash));
});

const asUser = async (db: DbAdapter, id: number) =>
  (await db.get<UserRow>("SELECT id, name, role, pin_hash, active FROM users WHERE id = ?", [id]))!;

function Asker({ request }: { request: ApprovalRequest }) {
  const [ask, dialog] = useApproval();
  const [answer, setAnswer] = useState("none");
  return (
    <>
      <button onClick={() => ask(request).then((a) => setAnswer(JSON.stringify(a)))}>ask</button>
      <output>{answer}</output>
      {dialog}
    </>
  );
}

async function openAsker(db: DbAdapter, request: ApprovalRequest, signedIn: number, lang: "en" | "km" = "en") {
  renderWithApp(<Asker request={request} />, { db, user: await asUser(db, signedIn), lang });
  act(() => void fireEvent.click(screen.getByText("ask")));
  await screen.findByRole("dialog");
  // The approvers are loaded once the choice (or the warning) shows.
  await waitFor(() => expect(screen.queryByRole("combobox") ?? screen.queryByRole("alert")).not.toBeNull());
}

const pinField = () => screen.getByLabelText("PIN") as HTMLInputElement;
const approveBtn = () => screen.getByRole("button", { name: "Approve" }) as HTMLButtonElement;
const outputText = () => document.querySelector("output")!.textContent;
const typePin = (digits: string) => act(() => void fireEvent.change(pinField(), { target: { value: digits } }));
const failures = (db: DbAdapter) => db.all("SELECT user_id, entity_id, detail FROM audit_log WHERE action = 'APPROVAL_FAILED'");

describe("approval dialog", () => {
  it("offers only approvers of the role, focuses the PIN and answers the approval once", async () => {
    const db = await shop();
    await openAsker(db, { minRole: "owner", reasons: ["recount"], title: "Recount", detail: "$12.00" }, ids.dara);
    const options = screen.getAllByRole("option").map((o) => o.textContent);
    expect(options).toEqual(["Sophea · Owner"]);
    expect(screen.getByText("This needs the owner's PIN.")).toBeTruthy();
    expect(screen.getByText("Replacing the closing count of a closed day")).toBeTruthy();
    expect(screen.getByText("$12.00")).toBeTruthy();
    // The focus moves in an effect after the approvers show.
    await waitFor(() => expect(document.activeElement).toBe(pinField()));
    // No show/hide toggle without onlyUserId.
    expect(screen.queryByRole("button", { name: "Show PIN" })).toBeNull();
    expect(pinField().className).toBe("pin-discs");

    typePin("1a2.3");
    expect(pinField().value).toBe("123");
    expect(approveBtn().disabled).toBe(true);
    act(() => void fireEvent.keyDown(pinField(), { key: "Enter" }));
    typePin("12345678901");
    expect(pinField().value).toBe("12345678");
    // A Khmer keyboard's digits are the same digits.
    typePin("១2៣៤");
    expect(pinField().value).toBe("1234");
    typePin("1234");
    await act(async () => void fireEvent.click(approveBtn()));
    await waitFor(() => expect(outputText()).toBe(JSON.stringify({ userId: ids.sophea, pin: "1234" })));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await failures(db)).toEqual([]);
  });

  it("shows a wrong PIN, empties the field, charges the asker, and clears the error on typing", async () => {
    const db = await shop();
    await openAsker(db, { minRole: "pharmacist", reasons: [], title: "Discount" }, ids.dara);
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual([
      "Sophea · Owner",
      "Vanna · Pharmacist",
      "Nary · Pharmacist",
    ]);
    typePin("999999");
    await act(async () => void fireEvent.keyDown(pinField(), { key: "Enter" }));
    await screen.findByText("Wrong PIN, try again");
    expect(pinField().value).toBe("");
    expect(await failures(db)).toEqual([
      {
        user_id: ids.dara,
        entity_id: ids.sophea,
        detail: `wrong PIN for Sophea (#${ids.sophea}), asked by Dara (#${ids.dara}) #1; 1 wrong in a row for this approver`,
      },
    ]);
    typePin("1");
    expect(screen.queryByText("Wrong PIN, try again")).toBeNull();
    expect(outputText()).toBe("none");
  });

  it("lets an approver without a PIN approve with the empty PIN", async () => {
    const db = await shop();
    await openAsker(db, { minRole: "pharmacist", reasons: [], title: "T", preferUserId: ids.nary }, ids.dara);
    expect(screen.getByText("Nary has no PIN. Press Approve to confirm.")).toBeTruthy();
    expect(screen.queryByLabelText("PIN")).toBeNull();
    expect(approveBtn().disabled).toBe(false);
    await act(async () => void fireEvent.click(approveBtn()));
    await waitFor(() => expect(outputText()).toBe(JSON.stringify({ userId: ids.nary, pin: "" })));
  });

  it("selects the first approver when the preferred one is not offered, and refocuses on a new choice", async () => {
    const db = await shop();
    await openAsker(db, { minRole: "pharmacist", reasons: [], title: "T", preferUserId: ids.dara }, ids.dara);
    const select = screen.getByRole("combobox") as HTMLSelectElement;
    expect(select.value).toBe(String(ids.sophea));
    act(() => void fireEvent.change(select, { target: { value: String(ids.vanna) } }));
    expect(document.activeElement).toBe(pinField());
  });

  it.each([
    ["90 s", 90_000, "Too many wrong PINs. Try again in 2 min."],
    ["30 s", 30_000, "Too many wrong PINs. Try again in 30 s."],
    ["0.2 s", 200, "Too many wrong PINs. Try again in 1 s."],
  ])("tells a lockout with %s left", async (_, ms, text) => {
    const db = await shop();
    const now = Date.now();
    vi.useFakeTimers({ toFake: ["Date"], now });
    await db.run("UPDATE users SET locked_until = ? WHERE id = ?", [new Date(now + ms).toISOString(), ids.sophea]);
    await openAsker(db, { minRole: "owner", reasons: [], title: "T" }, ids.sophea);
    typePin("1234");
    await act(async () => void fireEvent.click(approveBtn()));
    await screen.findByText(text);
  });

  it.each([
    ["onlyUserId names a cashier", { onlyUserId: true }],
    ["only cashiers are active", { deactivate: true }],
  ])("warns that nobody can approve when %s, and Cancel answers null", async (_, how) => {
    const db = await shop();
    if ("deactivate" in how) await db.run("UPDATE users SET active = 0 WHERE role <> 'cashier'");
    const onlyUserId = "onlyUserId" in how ? ids.dara : undefined;
    await openAsker(db, { minRole: "pharmacist", reasons: [], title: "T", onlyUserId }, ids.dara);
    expect(screen.getByRole("alert").textContent).toBe(
      "No active account can approve this. Add a pharmacist or owner in Settings.",
    );
    expect(approveBtn().disabled).toBe(true);
    act(() => void fireEvent.click(screen.getAllByRole("button", { name: "Cancel" }).at(-1)!));
    await waitFor(() => expect(outputText()).toBe("null"));
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
    ["the backdrop", () => fireEvent.mouseDown(document.querySelector(".backdrop")!)],
    ["the close button", () => fireEvent.click(document.querySelector(".xbtn")!)],
  ])("answers null on %s", async (_, cancel) => {
    const db = await shop();
    await openAsker(db, { minRole: "owner", reasons: [], title: "T" }, ids.sophea);
    act(() => void cancel());
    await waitFor(() => expect(outputText()).toBe("null"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows the PIN only with onlyUserId, through its toggle", async () => {
    const db = await shop();
    await openAsker(db, { minRole: "owner", reasons: [], title: "T", onlyUserId: ids.sophea }, ids.sophea);
    expect(pinField().className).toContain("pin-discs");
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Show PIN" })));
    expect(pinField().className).not.toContain("pin-discs");
    expect(screen.getByRole("button", { name: "Hide PIN" }).getAttribute("aria-pressed")).toBe("true");
  });
});

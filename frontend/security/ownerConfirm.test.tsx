// @vitest-environment jsdom
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { hostUnavailable, startHost } from "../test/hostInvoke";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import { renderWithApp } from "../test/appHarness";
import { addUser } from "../test/ledgerFixtures";
import { clearOwnerConfirm, OWNER_CONFIRM_MS, useOwnerConfirm } from "./ownerConfirm";
import { ownerConfirm, setCommandSender, type CommandSender } from "./vault";

// The host helper finds its program through a file address, which jsdom's module address is not.
vi.hoisted(() => {
  process.env.QUENBY_HOST ||= `${process.cwd()}/../build/quenby-host`;
});

const T0 = new Date("2024-05-01T03:00:00.000Z").getTime();
let sent: unknown[][];
let refuse: boolean;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"], now: T0 });
  clearOwnerConfirm();
  sent = [];
  refuse = false;
  setCommandSender(async (name, args) => {
    sent.push([name, args]);
    if (refuse) throw "too many wrong PINs; wait a little and try again";
    return null;
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setCommandSender(null);
});

async function shop() {
  const db = await createBrowserAdapter();
  await migrate(db);
  const ids = {
    sophea: await addUser(db, { name: "Sophea", role: "owner", pin: "1234" }),
    chan: await addUser(db, { name: "Chan", role: "owner", pin: "8642" }),
    dara: await addUser(db, { name: "Dara", role: "cashier", pin: "5678" }),
  };
  return { db, ids };
}

function Guarded() {
  const [confirm, dialog] = useOwnerConfirm();
  const [answers, setAnswers] = useState<string[]>([]);
  return (
    <>
      <button onClick={() => confirm().then((ok) => setAnswers((a) => [...a, String(ok)]))}>step</button>
      <output>{answers.join(",")}</output>
      {dialog}
    </>
  );
}

async function signedIn(db: DbAdapter, id: number) {
  cleanup();
  const user = (await db.get<UserRow>("SELECT id, name, role, pin_hash, active FROM users WHERE id = ?", [id]))!;
  renderWithApp(<Guarded />, { db, user });
}

const answers = () => document.querySelector("output")!.textContent;
const step = () => act(() => void fireEvent.click(screen.getByText("step")));

/** Runs one guarded step; `pin` answers the dialog, null cancels it, undefined expects no dialog. */
async function guardedStep(pin: string | null | undefined): Promise<void> {
  const before = answers();
  step();
  if (pin !== undefined) {
    await screen.findByRole("dialog");
    if (pin === null) {
      act(() => void fireEvent.click(screen.getAllByRole("button", { name: "Cancel" }).at(-1)!));
    } else {
      const field = await screen.findByLabelText("PIN");
      act(() => void fireEvent.change(field, { target: { value: pin } }));
      await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Approve" })));
    }
  }
  await waitFor(() => expect(answers()).not.toBe(before));
  expect(screen.queryByRole("dialog")).toBeNull();
}

describe("owner re-confirmation", () => {
  it("asks once within two minutes, again after them or after clearing", async () => {
    const { db, ids } = await shop();
    await signedIn(db, ids.sophea);
    await guardedStep("1234");
    expect(sent).toEqual([["owner_confirm", { userId: ids.sophea, pin: "1234" }]]);
    vi.setSystemTime(T0 + OWNER_CONFIRM_MS - 1);
    await guardedStep(undefined);
    vi.setSystemTime(T0 + OWNER_CONFIRM_MS);
    await guardedStep("1234");
    clearOwnerConfirm();
    await guardedStep("1234");
    expect(answers()).toBe("true,true,true,true");
    expect(sent).toHaveLength(3);
  });

  it("answers false to a cashier without asking", async () => {
    const { db, ids } = await shop();
    await signedIn(db, ids.dara);
    await guardedStep(undefined);
    expect(answers()).toBe("false");
    expect(sent).toEqual([]);
  });

  it("binds the confirmation to the owner, and a cancel keeps it", async () => {
    const { db, ids } = await shop();
    await signedIn(db, ids.sophea);
    await guardedStep("1234");
    await signedIn(db, ids.chan);
    await guardedStep(null);
    expect(answers()).toBe("false");
    await signedIn(db, ids.sophea);
    await guardedStep(undefined);
    expect(answers()).toBe("true");
  });

  it("answers false silently when the backend refuses, and asks again next time", async () => {
    const { db, ids } = await shop();
    await signedIn(db, ids.sophea);
    refuse = true;
    await guardedStep("1234");
    expect(answers()).toBe("false");
    expect(screen.queryByRole("alert")).toBeNull();
    refuse = false;
    await guardedStep("1234");
    expect(answers()).toBe("false,true");
  });

  it("shows the owner's own name and confirms an owner without a PIN with the empty PIN", async () => {
    const { db } = await shop();
    const nopin = await addUser(db, { name: "Mony", role: "owner" });
    await signedIn(db, nopin);
    step();
    await screen.findByText("Mony has no PIN. Press Approve to confirm.");
    expect(screen.getByRole("heading").textContent).toBe("Confirm it is you");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Mony · Owner"]);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Approve" })));
    await waitFor(() => expect(answers()).toBe("true"));
    expect(sent).toEqual([["owner_confirm", { userId: nopin, pin: "" }]]);
  });
});

const hostSkip = await hostUnavailable();

describe.skipIf(hostSkip !== undefined)(`owner re-confirmation against quenby-host${hostSkip ? ` [skipped: ${hostSkip}]` : ""}`, () => {
  it("trusts the owner once the backend accepts, and answers false silently while the backend is locked", async () => {
    const host = startHost();
    try {
      const db = await createDesktopAdapter(host.invoke);
      await migrate(db);
      const sophea = await addUser(db, { name: "Sophea", role: "owner", pin: "1234" });
      setCommandSender(host.invoke as CommandSender);
      await signedIn(db, sophea);
      await guardedStep("1234");
      expect(answers()).toBe("true");

      // Wrong PINs sent straight to the backend lock its owner window.
      clearOwnerConfirm();
      let refusal = "";
      for (let i = 0; i < 10 && !refusal.startsWith("too many"); i++) {
        refusal = await ownerConfirm(sophea, "000000").then(() => "", (e: Error) => e.message);
      }
      expect(refusal).toBe("too many wrong PINs; wait a little and try again");
      // The page's check passes; the backend's refusal is not shown.
      await guardedStep("1234");
      expect(answers()).toBe("true,false");
      expect(screen.queryByRole("alert")).toBeNull();
    } finally {
      await host.stop();
    }
  });
});

// @vitest-environment jsdom
import { StrictMode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import type { UserRow } from "../ledger/pins";
import { SignInScreen } from "./SignInScreen";
import { setCommandSender } from "./vault";

afterEach(() => {
  cleanup();
  setCommandSender(null);
});

const OWNER: UserRow = { id: 1, name: "Sophea", role: "owner", pin_hash: "v1:00:00", active: 1 };
// Only the user list is read before a PIN is submitted.
const db = { all: async () => [OWNER] } as unknown as DbAdapter;

describe("SignInScreen", () => {
  it("asks once per mount whether an owner PIN can be reset, and then offers the forgotten-PIN way", async () => {
    const asked: string[] = [];
    setCommandSender(async (name) => {
      asked.push(name);
      return true;
    });
    render(
      <StrictMode>
        <SignInScreen db={db} lang="en" setLang={() => {}} isDemo={false} onLogin={() => {}} />
      </StrictMode>,
    );
    const tile = await screen.findByRole("button", { name: /Sophea/ });
    await act(async () => fireEvent.click(tile));
    expect(screen.getByRole("button", { name: "OK" })).toBeTruthy();
    expect(asked).toEqual(["owner_reset_available"]);
    expect(screen.getByRole("button", { name: "Forgot PIN?" })).toBeTruthy();
  });
});

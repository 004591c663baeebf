// @vitest-environment jsdom
import { StrictMode, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { noPinChoiceOk } from "../ledger/pins";
import { translate } from "../i18n";
import { NoPinChoice } from "./NoPinChoice";

afterEach(cleanup);

const t = (key: string) => translate("en", key);

/** A caller's form: the role can change while the choice stands. */
function Form({ self }: { self?: boolean }) {
  const [role, setRole] = useState("cashier");
  const [noPin, setNoPin] = useState(false);
  const [understood, setUnderstood] = useState(false);
  return (
    <>
      <select aria-label="role" value={role} onChange={(e) => setRole(e.target.value)}>
        <option>cashier</option>
        <option>pharmacist</option>
        <option>owner</option>
      </select>
      <NoPinChoice t={t} role={role} self={self} noPin={noPin} understood={understood} onNoPin={setNoPin} onUnderstood={setUnderstood} />
      <output>{String(noPinChoiceOk(role, noPin, understood))}</output>
    </>
  );
}

const saveOk = () => screen.getByRole("status").textContent;

describe("NoPinChoice", () => {
  it("states each role's risk and asks an owner for a second tick that unticking clears", () => {
    render(
      <StrictMode>
        <Form />
      </StrictMode>,
    );
    const choice = screen.getByLabelText("No PIN for this person");
    expect(screen.queryByRole("note")).toBeNull();
    fireEvent.click(choice);
    expect(screen.getByRole("note").textContent).toBe(t("no_pin_staff_note"));
    expect(saveOk()).toBe("true");

    fireEvent.change(screen.getByLabelText("role"), { target: { value: "pharmacist" } });
    expect(screen.getByRole("note").textContent).toBe(t("no_pin_pharmacist_note"));
    expect(screen.queryByLabelText(t("no_pin_understand"))).toBeNull();

    fireEvent.change(screen.getByLabelText("role"), { target: { value: "owner" } });
    expect(screen.getByRole("note").textContent).toContain(t("no_pin_owner_note"));
    expect(saveOk()).toBe("false");
    fireEvent.click(screen.getByLabelText(t("no_pin_understand")));
    expect(saveOk()).toBe("true");

    fireEvent.click(choice);
    fireEvent.click(choice);
    expect((screen.getByLabelText(t("no_pin_understand")) as HTMLInputElement).checked).toBe(false);
    expect(saveOk()).toBe("false");
  });

  it("speaks for the person filling in the form", () => {
    render(<Form self />);
    expect(screen.getByLabelText("I do not want a PIN")).toBeTruthy();
  });
});

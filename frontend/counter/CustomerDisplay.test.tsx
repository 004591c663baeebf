// @vitest-environment jsdom
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { emptyDisplay, type DisplayState } from "../shell/display";
import { CustomerDisplay } from "./CustomerDisplay";

// The display's only input: the messages of the channel.
const channel = vi.hoisted(() => ({ listeners: new Set<(s: DisplayState) => void>() }));
vi.mock("../shell/display", async (original) => ({
  ...(await original<typeof import("../shell/display")>()),
  onDisplay: async (cb: (s: DisplayState) => void) => {
    channel.listeners.add(cb);
    return () => channel.listeners.delete(cb);
  },
}));
const send = (patch: Partial<DisplayState>) =>
  act(() => {
    for (const cb of channel.listeners) cb({ ...emptyDisplay("Demo Pharmacy", "ឱសថស្ថាន សាកល្បង", 4100), ...patch });
  });

afterEach(cleanup);

const text = (container: HTMLElement) => (container.textContent ?? "").replace(/\s+/g, " ");
const show = async () => {
  const view = render(
    <StrictMode>
      <CustomerDisplay />
    </StrictMode>,
  );
  await act(async () => undefined);
  return view;
};
const sale = { lines: [{ name: "Ibuprofen 400 mg", qty: 1, totalCents: 90 }], subtotalCents: 90, totalCents: 90 };

it("welcomes with the program's name and the usual rate before any message", async () => {
  const { container } = await show();
  expect(text(container)).toContain("Quenby");
  expect(text(container)).toContain("$1 = 4,100៛");
  screen.getByText("សូមស្វាគមន៍");
  screen.getByText("Welcome");
});

it("listens once under StrictMode and stops when it goes", async () => {
  const view = await show();
  expect(channel.listeners.size).toBe(1);
  view.unmount();
  expect(channel.listeners.size).toBe(0);
});

describe("following the sale", () => {
  it.each<{ name: string; state: Partial<DisplayState>; has: string[]; lacks: string[] }>([
    {
      name: "a line with its total in Khmer-grouped riel, no discount row at 0, never the subtotal",
      state: { ...sale, subtotalCents: 1234 },
      has: ["Demo Pharmacy", "ឱសថស្ថាន សាកល្បង", "Ibuprofen 400 mg", "× 1", "សរុប · Total", "$0.90", "≈ 3.700៛"],
      lacks: ["Discount", "$12.34", "Received"],
    },
    {
      name: "a discount above 0",
      state: { lines: [{ name: "Amoxicillin", qty: 2, totalCents: 1000 }], subtotalCents: 1000, discountCents: 100, totalCents: 900 },
      has: ["បញ្ចុះតម្លៃ · Discount", "−\u2060$1.00", "$9.00", "≈ 36.900៛"],
      lacks: ["$10.00 ", "Welcome"],
    },
    {
      name: "money still short: received and a change of nothing",
      state: { ...sale, tenderedCents: 50, changeCents: null },
      has: ["បានទទួល · Received", "$0.50", "ប្រាក់អាប់ · Change", "$0.00", "≈ 0៛"],
      lacks: [],
    },
    {
      name: "a rate of 0 read as 4,100",
      state: { ...sale, rate: 0 },
      has: ["$1 = 4,100៛", "≈ 3.700៛"],
      lacks: [],
    },
    {
      name: "the thank-you with the change",
      state: { ...sale, done: true, changeCents: 1010 },
      has: ["សូមអរគុណ", "Thank you", "ប្រាក់អាប់ · Change", "$10.10", "≈ 41.400៛"],
      lacks: ["Ibuprofen", "Total"],
    },
    {
      name: "the thank-you without change",
      state: { ...sale, done: true, changeCents: 0 },
      has: ["Thank you"],
      lacks: ["Change"],
    },
  ])("$name", async ({ state, has, lacks }) => {
    const { container } = await show();
    send(state);
    const shown = text(container);
    for (const s of has) expect(shown).toContain(s);
    for (const s of lacks) expect(shown).not.toContain(s);
  });

  it("returns to the welcome when the cart empties", async () => {
    const { container } = await show();
    send(sale);
    send({});
    expect(text(container)).toContain("Welcome");
    expect(text(container)).not.toContain("Ibuprofen");
  });
});

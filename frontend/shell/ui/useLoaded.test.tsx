// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { useLoaded } from "./useLoaded";

afterEach(cleanup);

/** Reads held open until the test settles them, one per `round`. */
function reads() {
  const pending: { ok: (v: string) => void; fail: (e: Error) => void }[] = [];
  const load = () => new Promise<string>((ok, fail) => pending.push({ ok, fail }));
  return { pending, load };
}

function Shown({ load, round }: { load: () => Promise<string>; round: number }) {
  return <p>{useLoaded(load, "none", [round])}</p>;
}

describe("useLoaded", () => {
  it("keeps the newest read's answer when an older one answers last", async () => {
    const { pending, load } = reads();
    const view = render(<Shown load={load} round={1} />);
    view.rerender(<Shown load={load} round={2} />);
    const [first, second] = pending.slice(-2);
    await act(async () => second.ok("new"));
    await act(async () => first.ok("old"));
    expect(screen.getByRole("paragraph").textContent).toBe("new");
  });

  it("leaves the last value when a read fails", async () => {
    const { pending, load } = reads();
    const view = render(<Shown load={load} round={1} />);
    await act(async () => pending[pending.length - 1].ok("rows"));
    view.rerender(<Shown load={load} round={2} />);
    await act(async () => pending[pending.length - 1].fail(new Error("disk gone")));
    expect(screen.getByRole("paragraph").textContent).toBe("rows");
  });
});

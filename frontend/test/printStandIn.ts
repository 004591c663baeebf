// A printer for jsdom tests, put in place of the printing module with
//   vi.mock("../shell/printing", async (original) => (await import("../test/printStandIn")).printStandIn(await original()));
// It keeps each print's title, document and style sheet, refuses when told, and
// waits while told, as a print waits for its faces.
import { expect } from "vitest";
import { act, fireEvent, waitFor } from "@testing-library/react";
import { localDate } from "../data/time";
import { PrintFacesMissing } from "../shell/printFaces";
import { keepLogged } from "./consoleLog";
import type * as Printing from "../shell/printing";

export const printed = {
  calls: [] as [title: string, html: string, css: string][],
  refusal: null as unknown,
  faces: null as Promise<void> | null,
  /** Back to a printer that prints at once; for each test's start. */
  reset() {
    printed.calls = [];
    printed.refusal = null;
    printed.faces = null;
  },
};

/** The refusal of a print whose Khmer face did not load. */
export const facesMissing = () => new PrintFacesMissing(["Noto Sans Khmer"]);

/** Keeps, for the test to check, what the print guard logs of each print that stopped. */
export const keepPrintLog = () => keepLogged(/^printing stopped:/);

/** The guard's log line of a print stopped by `e`. */
export const stoppedBy = (e: Error) => `printing stopped: ${e.name}: ${e.message}`;

export function printStandIn(real: typeof Printing): typeof Printing {
  const printDocument = (title: string, html: string, css: string) => {
    printed.calls.push([title, html, css]);
    if (printed.refusal !== null) return Promise.reject(printed.refusal);
    return printed.faces ?? Promise.resolve();
  };
  return {
    ...real,
    printDocument,
    printReceipt: (n: string, el: Element) => printDocument(`Receipt-${n}`, el.outerHTML, real.receiptCss()),
    printLabels: (el: Element) => printDocument(`Labels-${localDate()}`, el.outerHTML, real.labelSheetCss()),
  };
}

/** Presses `print` while its faces load, twice more before they are in, and once after: one sheet, then another. */
export async function expectOneSheetWhileFacesLoad(print: HTMLElement): Promise<void> {
  let facesIn = () => undefined as void;
  printed.faces = new Promise<void>((done) => (facesIn = done));
  const press = () => act(async () => void fireEvent.click(print));
  await press();
  await waitFor(() => expect(printed.calls).toHaveLength(1));
  await press();
  await press();
  expect(printed.calls).toHaveLength(1);
  await act(async () => facesIn());
  await press();
  await waitFor(() => expect(printed.calls).toHaveLength(2));
}

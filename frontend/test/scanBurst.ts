// A barcode scanner's burst for jsdom: keys 5 ms apart on a controlled clock,
// each character landing in the field as a browser puts it there (unless its
// key-down was cancelled), then Enter.
import { vi } from "vitest";

type TextField = HTMLInputElement | HTMLTextAreaElement;

// Every burst starts well after the one before, as a second scan does.
let clock = 10_000;

/** Types `code` into `field` like a scanner, then Enter; answers the Enter's key-down event. */
export function scanInto(field: TextField, code: string): KeyboardEvent {
  const now = vi.spyOn(performance, "now");
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field) as object, "value")!.set!;
  clock += 1_000;
  try {
    for (const ch of code) {
      now.mockReturnValue((clock += 5));
      const down = new KeyboardEvent("keydown", { key: ch, bubbles: true, cancelable: true });
      field.dispatchEvent(down);
      if (!down.defaultPrevented) {
        setter.call(field, field.value + ch);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      }
    }
    now.mockReturnValue((clock += 5));
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    field.dispatchEvent(enter);
    return enter;
  } finally {
    now.mockRestore();
  }
}

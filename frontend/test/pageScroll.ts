// jsdom neither lays out nor scrolls. For the tests of windowed lists the page
// is made to scroll: the window's scroll is a number the lists read, the page
// is as tall as the test says, and every box sits at the document's top, so it
// moves up as the page scrolls. Rows keep their estimates (they measure 0 px).
import { act } from "@testing-library/react";

export interface ScrollingPage {
  /** Sets the window's scroll and tells the page, as a scroll would. */
  to(top: number): void;
  /** Scrolls there and waits until the scroll has come to rest (the lists' "scrolling" has ended). */
  scroll(top: number): Promise<void>;
  /** Puts jsdom back; unmount the lists first, or one left listening would take the scroll back to the top. */
  restore(): void;
}

/** The list's own "scrolling" ends 150 ms after the last scroll event. */
const REST_MS = 200;

export function scrollingPage(height?: number): ScrollingPage {
  const rect = HTMLElement.prototype.getBoundingClientRect;
  const scrollTo = window.scrollTo;
  const place = (top: number) => Object.defineProperty(window, "scrollY", { value: top, configurable: true });
  const to = (top: number) => {
    place(top);
    window.dispatchEvent(new Event("scroll"));
  };
  HTMLElement.prototype.getBoundingClientRect = () => new DOMRect(0, -window.scrollY, 0, 0);
  // The page's own scroll moves at once and tells the page a moment later, as a browser does (never
  // inside the effect that scrolled).
  window.scrollTo = ((a: ScrollToOptions | number, b?: number) => {
    place(typeof a === "number" ? (b ?? 0) : (a.top ?? 0));
    setTimeout(() => window.dispatchEvent(new Event("scroll")));
  }) as typeof window.scrollTo;
  // How far the page can scroll: a scroll to a row is held within it.
  if (height !== undefined) Object.defineProperty(document.documentElement, "scrollHeight", { value: height, configurable: true });
  return {
    to,
    async scroll(top) {
      await act(async () => {
        to(top);
        await new Promise((r) => setTimeout(r, REST_MS));
      });
    },
    restore() {
      to(0);
      HTMLElement.prototype.getBoundingClientRect = rect;
      window.scrollTo = scrollTo;
      delete (document.documentElement as { scrollHeight?: number }).scrollHeight;
    },
  };
}

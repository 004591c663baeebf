// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { printDocument, printLabels, printReceipt, receiptCss } from "./printing";

const frames = () => Array.from(document.querySelectorAll("iframe"));

/** Stubs the next frame's print; answers the frame and its print spy once the frame exists. */
function stubPrint(impl: () => void = () => undefined) {
  const seen: { frame?: HTMLIFrameElement; print?: ReturnType<typeof vi.fn> } = {};
  const append = document.body.appendChild.bind(document.body);
  vi.spyOn(document.body, "appendChild").mockImplementationOnce(<T extends Node>(node: T): T => {
    const out = append(node);
    const frame = node as unknown as HTMLIFrameElement;
    seen.frame = frame;
    seen.print = vi.fn(impl);
    frame.contentWindow!.print = seen.print as unknown as () => void;
    frame.contentWindow!.focus = () => undefined;
    return out;
  });
  return seen;
}

describe("printDocument", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.title = "Quenby";
  });
  afterEach(() => {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
    vi.restoreAllMocks();
    for (const f of frames()) f.remove();
  });

  it("writes the whole document into a hidden one-pixel frame and asks print 120 ms later", () => {
    const seen = stubPrint();
    printDocument("Receipt-00042", "<p class=x>a &amp; b</p>", "p{color:red}");
    const frame = seen.frame!;
    expect(frame.getAttribute("aria-hidden")).toBe("true");
    expect(frame.getAttribute("style")).toBe(
      "position:fixed;right:0;bottom:0;width:1px;height:1px;border:0;opacity:0;pointer-events:none",
    );
    const doc = frame.contentDocument!;
    expect(doc.doctype?.name).toBe("html");
    expect(doc.querySelector('meta[charset="utf-8"]')).not.toBeNull();
    expect(doc.title).toBe("Receipt-00042");
    expect(doc.querySelector("style")!.textContent).toBe("p{color:red}");
    expect(doc.body.innerHTML).toBe('<p class="x">a &amp; b</p>');
    expect(document.title).toBe("Receipt-00042");
    vi.advanceTimersByTime(119);
    expect(seen.print).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(seen.print).toHaveBeenCalledTimes(1);
  });

  it("finishes at afterprint: title back at once, frame gone a second later, the late limit changes nothing", () => {
    const seen = stubPrint();
    printDocument("T", "", "");
    vi.advanceTimersByTime(120);
    seen.frame!.contentWindow!.dispatchEvent(new Event("afterprint"));
    expect(document.title).toBe("Quenby");
    vi.advanceTimersByTime(999);
    expect(frames()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(frames()).toHaveLength(0);
    document.title = "Later";
    vi.advanceTimersByTime(120_000);
    expect(document.title).toBe("Later");
  });

  it("without afterprint the title comes back 120 s after asking and the frame goes at 121 s", () => {
    stubPrint();
    printDocument("T", "", "");
    vi.advanceTimersByTime(120 + 119_999);
    expect(document.title).toBe("T");
    vi.advanceTimersByTime(1);
    expect(document.title).toBe("Quenby");
    expect(frames()).toHaveLength(1);
    vi.advanceTimersByTime(1_000);
    expect(frames()).toHaveLength(0);
  });

  it("a print request that throws finishes at once", () => {
    stubPrint(() => {
      throw new Error("no printer");
    });
    printDocument("T", "", "");
    vi.advanceTimersByTime(120);
    expect(document.title).toBe("Quenby");
    vi.advanceTimersByTime(1_000);
    expect(frames()).toHaveLength(0);
  });

  it("titles receipts by number and label sheets by today's local date, each with its style sheet", () => {
    vi.setSystemTime(new Date(2025, 2, 7, 23, 30));
    const r = stubPrint();
    const receipt = document.createElement("div");
    receipt.className = "receipt";
    receipt.textContent = "សូមអរគុណ";
    printReceipt("00042", receipt);
    const rdoc = r.frame!.contentDocument!;
    expect(rdoc.title).toBe("Receipt-00042");
    expect(rdoc.body.innerHTML).toBe('<div class="receipt">សូមអរគុណ</div>');
    const css = rdoc.querySelector("style")!.textContent!;
    expect(css).toBe(receiptCss());
    // The Khmer face is carried in and named after the Part's faces.
    expect(css).toMatch(/@font-face\{font-family:"Noto Sans Khmer".*unicode-range:U\+1780-17FF/);
    expect(css).toContain('"Leelawadee UI","Noto Sans Khmer"');
    expect(css).toContain("@page{margin:6mm}");

    const l = stubPrint();
    const sheet = document.createElement("div");
    sheet.className = "print-sheet";
    printLabels(sheet);
    const ldoc = l.frame!.contentDocument!;
    expect(ldoc.title).toBe("Labels-2025-03-07");
    const lcss = ldoc.querySelector("style")!.textContent!;
    expect(lcss).toContain(".print-sheet{display:grid;grid-template-columns:repeat(4,1fr)");
    // Khmer unit words on labels need the carried face, named after Arial.
    expect(lcss).toMatch(/@font-face\{font-family:"Noto Sans Khmer".*unicode-range:U\+1780-17FF/);
    expect(lcss).toContain(`body{font-family:"Atkinson Hyperlegible",Arial,"Noto Sans Khmer",sans-serif;`);
  });
});

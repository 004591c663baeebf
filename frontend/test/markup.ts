// Hostile stored values for the templates that build markup from data: a
// value that tries to close its element, open another with a handler, break
// out of a quoted attribute, the title or the style sheet.
export const HOSTILE = `2031<img src=x onerror="alert(1)">"' onmouseover='alert(2)' &amp; </div></title></style><script>alert(3)</script>`;

const parse = (doc: string) => new DOMParser().parseFromString(doc, "text/html");
const asDocument = (html: string) => (html.startsWith("<!doctype") ? html : `<!doctype html><html><body>${html}</body></html>`);

/** Every element of the markup (a body's or a whole document's) in order, as its tag and attribute names. */
export function markupShape(html: string): string[] {
  return Array.from(parse(asDocument(html)).querySelectorAll("*"), (el) =>
    [el.tagName, ...Array.from(el.attributes, (a) => a.name).sort()].join(" "),
  );
}

/** The markup's text as a reader sees it: the title's, then the body's. */
export function printedText(html: string): string {
  const doc = parse(asDocument(html));
  return doc.title + "\n" + doc.body.textContent;
}

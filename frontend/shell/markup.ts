// Text put into markup that is built as a string (printed sheets, the label
// preview): every value from the data or a person goes through here, so it
// stays text whatever it holds.
const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

/** The text with the five markup characters written as references: safe in element text and quoted attributes. */
export const escapeHtml = (text: string): string => text.replace(/[&<>"']/gu, (ch) => ESCAPES[ch]!);

// A caught failure as the text it carries, for logs, audit details and the
// checks that read a backend's answer by its words. A screen shows a failure
// through `errorText` (ledger/refusals.ts), in the person's language.

/** An error's message (its name when the message is empty), a text as itself, anything else as JSON. */
export function errText(error: unknown): string {
  if (error instanceof Error) return error.message !== "" ? error.message : error.name;
  if (typeof error === "string") return error !== "" ? error : "unknown error";
  try {
    const json = JSON.stringify(error);
    if (json !== undefined) return json;
  } catch {
    // a cycle or a BigInt: fall through to the plain form
  }
  return String(error);
}

// The window shell loads the page again when the page's own process ended (a
// crash, out of memory), with the switch "restarted" in its address. A sale
// completed a moment before is stored; the next person who signs in is told
// that the screen restarted, so nobody rings it up a second time.
const SWITCH = "restarted";
let pending = false;

/**
 * At page entry: notes the switch and takes it off the address, so that a
 * later reload of the page (a restore, a recovery) is not taken for a restart.
 */
export function noteRestart(loc: Location = window.location, history: History = window.history): void {
  const query = new URLSearchParams(loc.search);
  if (!query.has(SWITCH)) return;
  pending = true;
  query.delete(SWITCH);
  const rest = query.toString();
  history.replaceState(history.state, "", `${loc.pathname}${rest === "" ? "" : `?${rest}`}${loc.hash}`);
}

/** True once after a restart: the sign-in that follows shows the notice. */
export function takeRestartNotice(): boolean {
  const was = pending;
  pending = false;
  return was;
}

// The customer display's message and its publisher: the register publishes
// the whole state on every change, the customer window renders the last one
// it got, so a lost message heals with the next.
import { shellBridge } from "./shellBridge";

export interface DisplayLine {
  name: string;
  qty: number;
  totalCents: number;
}

export interface DisplayState {
  nameEn: string;
  nameKm: string;
  rate: number;
  lines: DisplayLine[];
  subtotalCents: number;
  discountCents: number;
  totalCents: number;
  tenderedCents: number | null;
  changeCents: number | null;
  done: boolean;
}

export const DISPLAY_CHANNEL = "tillwright://display";
export const DISPLAY_WINDOW_LABEL = "customer";
const POPUP_NAME = "tillwright_display";

export function emptyDisplay(nameEn = "", nameKm = "", rate = 4100): DisplayState {
  return {
    nameEn,
    nameKm,
    rate,
    lines: [],
    subtotalCents: 0,
    discountCents: 0,
    totalCents: 0,
    tenderedCents: null,
    changeCents: null,
    done: false,
  };
}

/** The identity of a register cart line: product and pack unit, 0 for the base unit. */
export function cartLineKey(productId: number, uomId: number | null | undefined): string {
  return `${productId}:${uomId ?? 0}`;
}

let state: DisplayState = emptyDisplay();
let channel: BroadcastChannel | null = null;

function browserChannel(): BroadcastChannel | null {
  if (channel === null && typeof BroadcastChannel !== "undefined") channel = new BroadcastChannel(DISPLAY_CHANNEL);
  return channel;
}

/** Merges the patch over the publisher's state and sends all of it; sending failures are swallowed. */
export async function publishDisplay(patch: Partial<DisplayState> = {}): Promise<void> {
  state = { ...state, ...patch };
  const message = state;
  try {
    const bridge = shellBridge();
    if (bridge) await bridge.event.emit(DISPLAY_CHANNEL, message);
    else browserChannel()?.postMessage(message);
  } catch {
    // The next change sends the whole state again.
  }
}

/** Every message received from now on goes to the callback; the answer ends the subscription. */
export async function onDisplay(callback: (s: DisplayState) => void): Promise<() => void> {
  const bridge = shellBridge();
  if (bridge) {
    const stop = await bridge.event.listen<DisplayState>(DISPLAY_CHANNEL, (e) => callback(e.payload));
    return () => {
      void stop().catch(() => undefined);
    };
  }
  if (typeof BroadcastChannel === "undefined") return () => undefined;
  // A channel of its own: a page does not hear its own posts, and the
  // publisher's channel must live on after the listener goes.
  const listener = new BroadcastChannel(DISPLAY_CHANNEL);
  listener.onmessage = (e: MessageEvent<DisplayState>) => callback(e.data);
  return () => listener.close();
}

function onPhoneOrTablet(): boolean {
  return typeof navigator !== "undefined" && /android|iphone|ipad/i.test(navigator.userAgent);
}

async function customerWindowExists(invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown>) {
  const labels = await invoke("plugin:window|get_all_windows", {});
  return Array.isArray(labels) && labels.includes(DISPLAY_WINDOW_LABEL);
}

const REPUBLISH_MS = [900, 2000, 4000, 8000, 15000, 30000];

/** Opens the customer display, or brings the one that is open forward; never a second. */
export async function openCustomerDisplay(): Promise<void> {
  if (onPhoneOrTablet()) return;
  const bridge = shellBridge();
  if (bridge) {
    try {
      const label = DISPLAY_WINDOW_LABEL;
      if (await customerWindowExists(bridge.invoke)) {
        await bridge.invoke("plugin:window|show", { label });
        await bridge.invoke("plugin:window|set_focus", { label });
      } else {
        await bridge.invoke("plugin:webview|create_webview_window", {
          options: {
            label,
            url: "index.html?display=1",
            title: "Quenby",
            width: 820,
            height: 640,
            minWidth: 480,
            minHeight: 400,
          },
        });
      }
    } catch {
      // The register keeps working without the display.
    }
    // The new window cannot ask for the state and subscribes only once loaded, which
    // a busy computer can hold up for many seconds: the whole state goes out again
    // a few times, which a window that has it already takes as no change.
    for (const ms of REPUBLISH_MS) setTimeout(() => void publishDisplay({}), ms);
    return;
  }
  if (typeof window === "undefined") return;
  window.open("?display=1", POPUP_NAME, "width=820,height=640");
  setTimeout(() => void publishDisplay({}), 600);
}

/** Closes the customer window on the desktop; nothing in the browser demo. */
export async function closeCustomerDisplay(): Promise<void> {
  const bridge = shellBridge();
  if (!bridge) return;
  try {
    if (await customerWindowExists(bridge.invoke))
      await bridge.invoke("plugin:window|close", { label: DISPLAY_WINDOW_LABEL });
  } catch {
    // A window already gone is the wanted end.
  }
}

/** The publisher's state, for tests. */
export function publishedDisplay(): DisplayState {
  return state;
}

// The window shell's bridge as the frame uses it: commands and the event bus.
// Absent in the browser-only demo.
import type { Invoke } from "../data/desktopAdapter";

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
  preventDefault?: () => void;
}

export interface ShellBridge {
  invoke: Invoke;
  event: {
    emit: (event: string, payload?: unknown) => Promise<unknown>;
    listen: <T = unknown>(event: string, handler: (e: ShellEvent<T>) => unknown) => Promise<() => Promise<unknown>>;
  };
}

export function shellBridge(): ShellBridge | null {
  if (typeof window === "undefined") return null;
  const bridge = (window as unknown as { __QUENBY__?: Partial<ShellBridge> }).__QUENBY__;
  return bridge?.invoke && bridge.event ? (bridge as ShellBridge) : null;
}

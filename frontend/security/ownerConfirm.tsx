// The owner's PIN once more before steps that could give the data away or
// change who may use it; trusted for two minutes, the same window the
// backend opens for its owner-guarded commands.
import { useCallback, type ReactNode } from "react";
import { useApp } from "../shell/appContext";
import { useApproval } from "./ApprovalDialog";
import { ownerConfirm } from "./vault";

export const OWNER_CONFIRM_MS = 120_000;

// One value for the whole page, shared by every screen that uses the hook.
let last: { userId: number; at: number } | null = null;

/** Forgets the last confirmation: at sign-out and when the idle lock engages. */
export function clearOwnerConfirm(): void {
  last = null;
}

function stillTrusted(userId: number, now: number): boolean {
  // A clock that went back does not stretch the window.
  return last !== null && last.userId === userId && now >= last.at && now - last.at < OWNER_CONFIRM_MS;
}

/**
 * `confirm()` answers true when the signed-in owner confirmed within the last
 * two minutes or does so now; false, silently, for anyone else or any refusal.
 * Render the element among the screen's children.
 */
export function useOwnerConfirm(): [() => Promise<boolean>, ReactNode] {
  const { user, t } = useApp();
  const [ask, dialog] = useApproval();
  const confirm = useCallback(async (): Promise<boolean> => {
    if (!user || user.role !== "owner") return false;
    if (stillTrusted(user.id, Date.now())) return true;
    const approval = await ask({ minRole: "owner", reasons: [], title: t("confirm_pin_title"), onlyUserId: user.id });
    if (!approval || approval.userId !== user.id) return false;
    try {
      await ownerConfirm(approval.userId, approval.pin);
    } catch {
      return false;
    }
    // The grace starts when the confirmation succeeded and is not extended by use.
    last = { userId: user.id, at: Date.now() };
    return true;
  }, [user, t, ask]);
  return [confirm, dialog];
}

// The second person's consent: a pharmacist or the owner picks their own name
// and types their own PIN. The PIN is checked here (misses charged to the
// signed-in user) and checked again by the operation the caller repeats.
import { useCallback, useEffect, useId, useRef, useState, type ReactNode } from "react";
import {
  ApprovalFailed,
  approversFor,
  requireApproval,
  type Approval,
  type ApprovalReason,
  type ApproverRole,
} from "../ledger/approvals";
import { hasPin, type UserRow } from "../ledger/pins";
import { useApp } from "../shell/appContext";
import { Modal, ModalHead } from "../shell/ui";
import { PinInput } from "./formParts";
import { roleKey } from "./roles";
import { waitUntilText } from "./waitText";

export type { Approval };

export interface ApprovalRequest {
  minRole: ApproverRole;
  reasons: readonly ApprovalReason[];
  title: string;
  /** The approver selected first, when offered. */
  preferUserId?: number | null;
  /** Only this user may approve. */
  onlyUserId?: number | null;
  /** Shown in bold, e.g. the amount at stake. */
  detail?: string | null;
}

export interface ApprovalDialogProps extends ApprovalRequest {
  onClose: () => void;
  onApproved: (approval: Approval) => void;
}

const MIN_PIN = 4;

export function ApprovalDialog({
  minRole,
  reasons,
  title,
  preferUserId,
  onlyUserId,
  detail,
  onClose,
  onApproved,
}: ApprovalDialogProps) {
  const { db, user, lang, t, tf } = useApp();
  const [approvers, setApprovers] = useState<UserRow[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [selected, setSelected] = useState<number | null>(null);
  const [pin, setPin] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [shown, setShown] = useState(false);
  // The state flag re-renders; the ref stops a second Enter before that render.
  const running = useRef(false);
  const pinRef = useRef<HTMLInputElement>(null);
  const approveRef = useRef<HTMLButtonElement>(null);
  const fieldId = useId();

  useEffect(() => {
    let live = true;
    approversFor(db, minRole)
      .catch((e: unknown) => {
        console.error("loading the approvers failed", e);
        return [] as UserRow[];
      })
      .then((all) => {
        if (!live) return;
        const list = onlyUserId == null ? all : all.filter((u) => u.id === onlyUserId);
        setApprovers(list);
        setSelected(list.find((u) => u.id === preferUserId)?.id ?? list[0]?.id ?? null);
        setLoaded(true);
      });
    return () => {
      live = false;
    };
  }, [db, minRole, preferUserId, onlyUserId]);

  const approver = approvers.find((u) => u.id === selected) ?? null;
  const needsPin = approver !== null && hasPin(approver);
  const canApprove = approver !== null && !checking && (!needsPin || pin.length >= MIN_PIN);

  useEffect(() => {
    if (!loaded) return;
    (pinRef.current ?? approveRef.current)?.focus();
  }, [loaded, selected]);

  const approve = async () => {
    if (!canApprove || running.current) return;
    running.current = true;
    setChecking(true);
    const answer: Approval = { userId: approver.id, pin: needsPin ? pin : "" };
    try {
      await requireApproval(db, answer, minRole, reasons, user?.id ?? null);
      onApproved(answer);
    } catch (e) {
      setPin("");
      if (e instanceof ApprovalFailed && e.reason === "locked") {
        setError(tf("pin_locked", { t: e.lockedUntil ? waitUntilText(e.lockedUntil, lang) : "…" }));
      } else {
        if (!(e instanceof ApprovalFailed)) console.error("checking the approval failed", e);
        setError(t("wrong_pin"));
      }
    } finally {
      running.current = false;
      setChecking(false);
    }
  };

  return (
    <Modal onClose={onClose}>
      <ModalHead title={title} closeLabel={t("cancel")} onClose={onClose} />
      <form className="modal-body approval" onSubmit={(e) => e.preventDefault()}>
        <p className="note">{minRole === "owner" ? t("approval_owner_note") : t("approval_note")}</p>
        {detail ? <p className="approval-detail">{detail}</p> : null}
        {reasons.length > 0 && (
          <ul className="approval-reasons">
            {reasons.map((r) => (
              <li key={r}>{t(`appr_${r}`)}</li>
            ))}
          </ul>
        )}
        {loaded && approvers.length === 0 && (
          <p className="danger-note" role="alert">
            {t("approval_nobody")}
          </p>
        )}
        {approvers.length > 0 && (
          <div className="field">
            <label htmlFor={`${fieldId}-who`}>{t("approved_by")}</label>
            <select
              id={`${fieldId}-who`}
              value={selected ?? ""}
              onChange={(e) => {
                setSelected(Number(e.target.value));
                setError(null);
              }}
            >
              {approvers.map((u) => (
                <option key={u.id} value={u.id}>
                  {u.name} · {t(roleKey(u.role))}
                </option>
              ))}
            </select>
          </div>
        )}
        {approver !== null && !needsPin && <p className="note">{tf("no_pin_confirm_note", { name: approver.name })}</p>}
        {needsPin && (
          <div className="field">
            <label htmlFor={`${fieldId}-pin`}>{t("pin_label")}</label>
            {/* Only the owner confirming himself may show the digits. */}
            <PinInput
              id={`${fieldId}-pin`}
              ref={pinRef}
              pattern="[0-9]*"
              maxLength={8}
              value={pin}
              onValue={(digits) => {
                setPin(digits);
                setError(null);
              }}
              onKeyDown={(e) => {
                if (e.key !== "Enter") return;
                e.preventDefault();
                void approve();
              }}
              shown={shown}
              onShown={onlyUserId != null ? setShown : undefined}
              t={t}
            />
          </div>
        )}
        {error !== null && (
          <p className="danger-note" role="alert">
            {error}
          </p>
        )}
      </form>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" onClick={onClose}>
          {t("cancel")}
        </button>
        <button ref={approveRef} type="button" className="btn btn-pri" disabled={!canApprove} onClick={() => void approve()}>
          {t("approve")}
        </button>
      </div>
    </Modal>
  );
}

/**
 * One awaitable question: `ask(request)` opens the dialog and answers the
 * approval, or null when cancelled. Render the element among the screen's children.
 */
export function useApproval(): [(request: ApprovalRequest) => Promise<Approval | null>, ReactNode] {
  const [request, setRequest] = useState<ApprovalRequest | null>(null);
  const pending = useRef<((answer: Approval | null) => void) | null>(null);

  const answer = useCallback((value: Approval | null) => {
    const resolve = pending.current;
    pending.current = null;
    setRequest(null);
    resolve?.(value);
  }, []);

  const ask = useCallback((next: ApprovalRequest) => {
    // One question at a time: an earlier one still open counts as cancelled.
    pending.current?.(null);
    return new Promise<Approval | null>((resolve) => {
      pending.current = resolve;
      setRequest(next);
    });
  }, []);

  // A screen that goes away mid-question must not leave its caller waiting.
  useEffect(() => () => pending.current?.(null), []);

  const element =
    request === null ? null : (
      <ApprovalDialog {...request} onClose={() => answer(null)} onApproved={(a) => answer(a)} />
    );
  return [ask, element];
}

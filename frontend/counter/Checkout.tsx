// The register's checkout: the payment dialog, the discount approval, the
// sale's recording and the receipt. The register hands over its cart and
// opens the payment; everything after that happens here.
import { useCallback, useState, type ReactNode } from "react";
import { NeedsApproval } from "../ledger/approvals";
import { formatUsd } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import { recordSale, type SaleInput, type SaleResult } from "../ledger/sales";
import { useApproval } from "../security/ApprovalDialog";
import { useApp } from "../shell/appContext";
import { publishDisplay } from "../shell/display";
import { useBusy, useToast } from "../shell/ui";
import type { CartLine, CartTotals } from "./cart";
import { PaymentDialog, type PaymentChoice } from "./PaymentDialog";
import { ReceiptDialog, type ReceiptDialogProps } from "./ReceiptDialog";

export interface CheckoutOptions {
  /** The cart as it stands when the payment is confirmed. */
  sale: () => { lines: readonly CartLine[]; totals: CartTotals };
  productById: ReceiptDialogProps["productById"];
  /** Empties the cart and its discount text. */
  clearCart: () => void;
}

export interface Checkout {
  openPayment: () => void;
  /** A recorded sale's receipt is showing: the cart must not reach the customer display meanwhile. */
  receiptOpen: boolean;
  dialogs: ReactNode;
}

/** The discount's share of the subtotal, in whole percent (0 for an empty subtotal). */
export const discountPercent = (discount: number, subtotal: number) => (subtotal === 0 ? 0 : Math.round((discount * 100) / subtotal));

export function useCheckout({ sale, productById, clearCart }: CheckoutOptions): Checkout {
  const { db, lang, rate, user, t, bumpRefresh } = useApp();
  const toast = useToast();
  const [ask, approvalDialog] = useApproval();
  const [paying, setPaying] = useState(false);
  const [receipt, setReceipt] = useState<SaleResult | null>(null);
  const [, whileRecording] = useBusy();

  // One recording at a time; the rest of a double-click on Complete sale reaches nothing.
  const confirm = (choice: PaymentChoice) =>
    whileRecording(async () => {
      try {
        const { lines, totals } = sale();
        const input: SaleInput = {
          lines: lines.map((l) => ({ productId: l.productId, uomId: l.uomId, qty: l.qty, unitPriceCents: l.unitPriceCents, batchId: l.batchId })),
          discountCents: totals.discountCents,
          khrRate: rate,
          ...choice,
          userId: user.id,
          approval: null,
        };
        let result: SaleResult;
        try {
          result = await recordSale(db, input);
        } catch (e) {
          if (!(e instanceof NeedsApproval)) throw e;
          const p = discountPercent(totals.discountCents, totals.subtotalCents);
          const approval = await ask({
            minRole: e.minRole,
            reasons: e.reasons,
            title: t("discount"),
            detail: `${t("discount")} ${formatUsd(totals.discountCents)} (${p}%) · ${t("total")} ${formatUsd(totals.totalCents)}`,
          });
          if (!approval) return;
          result = await recordSale(db, { ...input, approval });
        }
        clearCart();
        setPaying(false);
        setReceipt(result);
        void publishDisplay({ done: true, changeCents: result.changeCents, tenderedCents: null });
        toast(t("sale_done"), "good");
        bumpRefresh();
      } catch (e) {
        toast(errorText(e, lang), "warn");
      }
    });

  const openPayment = useCallback(() => setPaying(true), []);
  const closePayment = useCallback(() => setPaying(false), []);
  const closeReceipt = useCallback(() => setReceipt(null), []);

  const dialogs = (
    <>
      {paying && <PaymentDialog totalCents={sale().totals.totalCents} onClose={closePayment} onConfirm={(c) => void confirm(c)} />}
      {approvalDialog}
      {receipt && <ReceiptDialog sale={receipt} productById={productById} onClose={closeReceipt} />}
    </>
  );
  return { openPayment, receiptOpen: receipt !== null, dialogs };
}

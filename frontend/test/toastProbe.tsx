// A test-only piece under the real root: it lets a browser test raise a toast
// that stays with any dictionary text, so the strip can be tried with a text
// longer than the seal's.
import { useEffect } from "react";
import type { DictKey, TextValues } from "../i18n";
import { useToast } from "../shell/ui";

declare global {
  interface Window {
    qnbStayingToast?: (key: DictKey, values?: TextValues) => void;
  }
}

export function ToastProbe() {
  const toast = useToast();
  useEffect(() => {
    window.qnbStayingToast = (key, values) => toast({ key, values }, "warn", { stay: { closeKey: "close" } });
    return () => {
      delete window.qnbStayingToast;
    };
  }, [toast]);
  return null;
}

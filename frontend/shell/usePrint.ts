// The screens' prints go through here, so a print that could not go ahead
// tells the person why and what to do, in their language, instead of
// putting boxes on paper.
import { useCallback } from "react";
import { errorText } from "../ledger/refusals";
import { useApp } from "./appContext";
import { PrintFacesMissing } from "./printFaces";
import { useBusy, useToast } from "./ui";

/**
 * Runs a print; when it fails, a warning toast says so. Faces that did not
 * load leave a toast that stays until it is closed: nothing came out of the
 * printer, and what to do takes longer to read than a passing toast lasts.
 * A press while a print waits for its faces is the same print: it is dropped,
 * and so is the rest of a double-click, as on every button that acts.
 */
export function usePrint(): (print: () => Promise<void>) => Promise<void> {
  const { lang } = useApp();
  const toast = useToast();
  const [, once] = useBusy();
  return useCallback(
    async (print: () => Promise<void>) => {
      await once(async () => {
        try {
          await print();
        } catch (e) {
          console.warn("printing stopped:", e);
          if (e instanceof PrintFacesMissing) toast({ key: "print_fonts_missing" }, "warn", { stay: { closeKey: "close" } });
          else toast(errorText(e, lang), "warn");
        }
      });
    },
    [lang, once, toast],
  );
}

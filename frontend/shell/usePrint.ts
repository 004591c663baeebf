// The screens' prints go through here, so a print that could not go ahead
// tells the person why and what to do, in their language, instead of
// putting boxes on paper.
import { useCallback } from "react";
import { errorText } from "../ledger/refusals";
import { useApp } from "./appContext";
import { PrintFacesMissing } from "./printFaces";
import { useToast } from "./ui";

/** Runs a print; when it fails, a warning toast says so and nothing else happens. */
export function usePrint(): (print: () => Promise<void>) => Promise<void> {
  const { lang, t } = useApp();
  const toast = useToast();
  return useCallback(
    async (print: () => Promise<void>) => {
      try {
        await print();
      } catch (e) {
        console.warn("printing stopped:", e);
        toast(e instanceof PrintFacesMissing ? t("print_fonts_missing") : errorText(e, lang), "warn");
      }
    },
    [lang, t, toast],
  );
}

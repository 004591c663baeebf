// The product editor's two look-ups: names from the built-in catalogue while
// a new product's name is typed, and details for a typed or scanned barcode.
// Each waits for the typing to pause and keeps a sequence number, so only the
// newest request's answer lands; closing the editor drops them all.
import { useEffect, useRef, useState } from "react";
import { useApp } from "../shell/appContext";
import type { CatalogSuggestion, LookupResult } from "./lookup";
import { loadLookup } from "./lookupLoader";
import { uniqueSuggestions } from "./productDraft";

export type LookupStatus = "idle" | "busy" | "none" | { source: string };

export const SUGGEST_DELAY_MS = 250;
export const LOOKUP_DELAY_MS = 700;
export const SUGGEST_HIDE_MS = 150;
export const LOOKUP_MIN_DIGITS = 8;

const digitsOf = (text: string) => text.replace(/\D/g, "");

export interface ProductLookup {
  /** The name suggestions to show under the name field; empty while hidden. */
  suggestions: CatalogSuggestion[];
  /** The line under the barcode field, or null while nothing is looked up. */
  statusText: string | null;
  /** The name as typed (trimmed inside); starts a search for a new product. */
  nameChanged(text: string): void;
  /** A suggestion was chosen: the list goes and searches still running are dropped. */
  suggestionChosen(): void;
  nameFocused(): void;
  nameBlurred(): void;
  /** The barcode as typed or scanned; starts a look-up of its digits. */
  barcodeChanged(text: string): void;
}

/**
 * `isNew`: only a new product gets name suggestions. `openedBarcode`: the
 * barcode the editor opened with, whose digits are not looked up again.
 * `onFound`: fills the form from a barcode's result.
 */
export function useProductLookup(isNew: boolean, openedBarcode: string, onFound: (result: LookupResult) => void): ProductLookup {
  const { t, tf } = useApp();
  const [status, setStatus] = useState<LookupStatus>("idle");
  const [progressLabel, setProgressLabel] = useState<string | null>(null);
  const [suggestions, setSuggestions] = useState<CatalogSuggestion[]>([]);
  const [suggestionsShown, setSuggestionsShown] = useState(false);
  const timers = useRef({ name: 0, barcode: 0, blur: 0 });
  const nameSeq = useRef(0);
  const barcodeSeq = useRef(0);
  const focused = useRef(false);
  const found = useRef(onFound);
  found.current = onFound;
  const openedDigits = digitsOf(openedBarcode);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      clearTimeout(pending.name);
      clearTimeout(pending.barcode);
      clearTimeout(pending.blur);
      // Answers still on their way must find nothing to fill.
      nameSeq.current += 1;
      barcodeSeq.current += 1;
    };
  }, []);

  function nameChanged(text: string) {
    if (!isNew) return;
    clearTimeout(timers.current.name);
    const query = text.trim();
    const mine = ++nameSeq.current;
    if (query.length < 3) {
      setSuggestions([]);
      setSuggestionsShown(false);
      return;
    }
    timers.current.name = window.setTimeout(async () => {
      let answer: CatalogSuggestion[] = [];
      try {
        answer = await (await loadLookup()).searchCatalog(query, 16);
      } catch {
        answer = [];
      }
      if (nameSeq.current !== mine) return;
      const list = uniqueSuggestions(answer, 8);
      setSuggestions(list);
      setSuggestionsShown(list.length > 0 && focused.current);
    }, SUGGEST_DELAY_MS);
  }

  function suggestionChosen() {
    clearTimeout(timers.current.name);
    nameSeq.current += 1;
    setSuggestions([]);
    setSuggestionsShown(false);
  }

  function nameFocused() {
    focused.current = true;
    clearTimeout(timers.current.blur);
    if (suggestions.length > 0) setSuggestionsShown(true);
  }

  function nameBlurred() {
    focused.current = false;
    clearTimeout(timers.current.blur);
    timers.current.blur = window.setTimeout(() => setSuggestionsShown(false), SUGGEST_HIDE_MS);
  }

  async function runLookup(digits: string, mine: number) {
    setStatus("busy");
    let result: LookupResult | null = null;
    try {
      const lookup = await loadLookup();
      result = await lookup.lookupBarcode(digits, (label) => {
        if (barcodeSeq.current === mine) setProgressLabel(label);
      });
    } catch {
      result = null;
    }
    if (barcodeSeq.current !== mine) return;
    if (!result) {
      setStatus("none");
      return;
    }
    found.current(result);
    setStatus({ source: result.source });
  }

  function barcodeChanged(text: string) {
    clearTimeout(timers.current.barcode);
    const digits = digitsOf(text);
    // No new sequence number here: a look-up already running still lands.
    if (digits.length < LOOKUP_MIN_DIGITS || digits === openedDigits) {
      setStatus("idle");
      return;
    }
    const mine = ++barcodeSeq.current;
    timers.current.barcode = window.setTimeout(() => void runLookup(digits, mine), LOOKUP_DELAY_MS);
  }

  let statusText: string | null = null;
  if (status === "busy") {
    statusText =
      progressLabel === null
        ? t("lookup_searching")
        : tf("lookup_searching_in", { s: progressLabel === "catalog" ? t("local_catalog") : progressLabel });
  } else if (status === "none") {
    statusText = t("lookup_none");
  } else if (typeof status === "object") {
    statusText = tf("lookup_filled", { s: status.source === "local" ? t("local_catalog") : status.source });
  }

  return {
    suggestions: suggestionsShown ? suggestions : [],
    statusText,
    nameChanged,
    suggestionChosen,
    nameFocused,
    nameBlurred,
    barcodeChanged,
  };
}

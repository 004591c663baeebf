// A test-only view under the real root: it counts the scans that reach a
// useScanner callback, so a browser test can tell whether the lock pad let
// one through.
import { useState } from "react";
import { useScanner } from "../shell/scanner";

export function ScanProbe() {
  const [scans, setScans] = useState<string[]>([]);
  useScanner((code) => setScans((s) => [...s, code]), true, { inFields: true });
  return (
    <output id="scan-probe" data-count={scans.length}>
      {scans.join(",")}
    </output>
  );
}

// Page entry: the customer display window (?display) or the application.
// Each is loaded on its own, so the display never loads the database modules.
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import "./page.css";
import { isDesktopShell } from "../shell/appContext";
import { noteRestart } from "./restart";

if (isDesktopShell() && /android|iphone|ipad/i.test(navigator.userAgent)) document.documentElement.classList.add("m-app");

function mount(ui: ReactNode) {
  const root = document.getElementById("root");
  if (root) createRoot(root).render(<StrictMode>{ui}</StrictMode>);
}

if (new URLSearchParams(window.location.search).has("display")) {
  void import("./views").then(({ views }) => mount(<views.CustomerDisplay />));
} else {
  noteRestart();
  void import("./AppRoot").then(async ({ AppRoot }) => {
    // Development builds only: a view that counts scans, or one that raises a toast that stays, for the browser tests.
    const asked = new URLSearchParams(window.location.search);
    let probe: ReactNode;
    if (import.meta.env.DEV && asked.has("scanprobe")) probe = await import("../test/scanProbe").then(({ ScanProbe }) => <ScanProbe />);
    else if (import.meta.env.DEV && asked.has("toastprobe")) probe = await import("../test/toastProbe").then(({ ToastProbe }) => <ToastProbe />);
    mount(<AppRoot probe={probe} />);
  });
}

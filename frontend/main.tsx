// Page entry: mounts an empty frame for now; the application root replaces it.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./assets/style.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <div className="shell" />
    </StrictMode>,
  );
}

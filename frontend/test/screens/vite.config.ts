// Builds the screens test page (test/screens/index.html) for the browser tests only.
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { assetFileNames } from "../../assets/fontFiles.ts";

export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  plugins: [react()],
  base: "/",
  logLevel: "warn",
  // Development React, so StrictMode really runs every effect twice in the browser.
  mode: "development",
  define: { "process.env.NODE_ENV": JSON.stringify("development") },
  build: { assetsInlineLimit: 0, rolldownOptions: { output: { assetFileNames } } },
});

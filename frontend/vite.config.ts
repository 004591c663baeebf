import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { assetFileNames } from "./assets/fontFiles.ts";
import { catalogBuild } from "./stock/catalogBuild.ts";

export default defineConfig({
  plugins: [react(), catalogBuild()],
  base: "./",
  build: {
    outDir: "dist",
    assetsInlineLimit: 0,
    rolldownOptions: { output: { assetFileNames } },
    // The screens come as one chunk (about 600 kB, a fifth of it the Khmer dictionary), read from the
    // program itself or from localhost, never over a network: split, the first visit to each screen would
    // wait for its own file to spare some milliseconds of parsing at the start. The limit still flags a
    // chunk that a new dependency swells.
    chunkSizeWarningLimit: 700,
  },
});

import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { assetFileNames } from "./assets/fontFiles";
import { catalogBuild } from "./stock/catalogBuild";

export default defineConfig({
  plugins: [react(), catalogBuild()],
  base: "./",
  build: { outDir: "dist", assetsInlineLimit: 0, rolldownOptions: { output: { assetFileNames } } },
});

import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { assetFileNames } from "./assets/fontFiles";

export default defineConfig({
  plugins: [react()],
  base: "./",
  build: { outDir: "dist", assetsInlineLimit: 0, rolldownOptions: { output: { assetFileNames } } },
});

// The screens test page built with the test catalogue in place of the shipped
// (empty) one: the catalogue's data module is aliased to the test records.
import { fileURLToPath } from "node:url";
import { mergeConfig } from "vite";
import screens from "./vite.config.ts";

export default mergeConfig(screens, {
  resolve: {
    alias: [{ find: /^\.\.\/assets\/catalogData\.ts$/, replacement: fileURLToPath(new URL("../catalogFixture.ts", import.meta.url)) }],
  },
});

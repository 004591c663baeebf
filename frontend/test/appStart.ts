// What the start answers in a jsdom test of the root: the given database, in a
// shop that is set up and past its terms, at the default rate and names.
import type { DbAdapter } from "../data/adapter";
import type { Started } from "../app/boot";

export const startedOver = (db: DbAdapter): Started => ({
  db,
  vault: null,
  rate: 4100,
  nameEn: "My Pharmacy",
  nameKm: "ឱសថស្ថាន",
  setupNeeded: false,
  termsNeeded: false,
  updates: true,
});

// The hourly look for an update on the desktop. The updates module answers
// the offer once it is built; until then no offer is ever found.
import type { DbAdapter } from "../data/adapter";
import type { UpdateOffer } from "./appContext";

export const UPDATE_LOOK_MS = 3_600_000;

export async function lookForUpdate(_db: DbAdapter): Promise<UpdateOffer | null> {
  return null;
}

// The hourly look for an update on the desktop: asks once a local day, and
// starts the download of what it finds in the background.
import type { DbAdapter } from "../data/adapter";
import type { UpdateOffer } from "../shell/appContext";
import { dailyUpdateLook } from "./updates";

export const UPDATE_LOOK_MS = 3_600_000;

export async function lookForUpdate(db: DbAdapter): Promise<UpdateOffer | null> {
  const offer = await dailyUpdateLook(db);
  offer?.prefetch();
  return offer;
}

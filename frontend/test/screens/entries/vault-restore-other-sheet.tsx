// Another computer's backup restored on an installation without the support desk's keys.
import { RestoreOther } from "../restoreOther";

export default function VaultRestoreOtherSheet() {
  return <RestoreOther supportBuild={false} />;
}

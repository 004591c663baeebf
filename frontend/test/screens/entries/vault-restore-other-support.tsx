// Another computer's backup restored where the support desk's key is configured.
import { RestoreOther } from "../restoreOther";

export default function VaultRestoreOtherSupport() {
  return <RestoreOther supportBuild={true} />;
}

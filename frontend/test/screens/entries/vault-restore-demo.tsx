// The restore wizard in the browser-only demo: the file is checked in the page.
import { RestoreWizard } from "../../../security/RestoreWizard";

export default function VaultRestoreDemo() {
  return <RestoreWizard onClose={() => undefined} />;
}

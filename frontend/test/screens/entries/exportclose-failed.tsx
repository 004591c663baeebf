// The close's question asked again after the export ended on a full disk.
import { ExportCloseScreen } from "./exportclose";

export default function ExportCloseFailedEntry() {
  return <ExportCloseScreen failed />;
}

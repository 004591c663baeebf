// The inventory view over the demo data.
import { InventoryView } from "../../../stock/InventoryView";

export default function Inventory() {
  return <InventoryView />;
}

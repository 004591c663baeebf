// The purchasing screen over the demo data.
import { PurchasingView } from "../../../stock/PurchasingView";

export default function Purchasing() {
  return <PurchasingView />;
}

// The suppliers screen over the demo data.
import { SuppliersView } from "../../../stock/SuppliersView";

export default function Suppliers() {
  return <SuppliersView />;
}

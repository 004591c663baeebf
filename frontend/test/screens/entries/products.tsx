// The products view over the demo data.
import { ProductsView } from "../../../stock/ProductsView";

export default function ProductsEntry() {
  return <ProductsView />;
}

// The products view above the register, to see a saved picture reach the register's tiles.
import { RegisterView } from "../../../counter/RegisterView";
import { ProductsView } from "../../../stock/ProductsView";

export default function ProductsAndRegisterEntry() {
  return (
    <>
      <ProductsView />
      <div id="register-part">
        <RegisterView active />
      </div>
    </>
  );
}

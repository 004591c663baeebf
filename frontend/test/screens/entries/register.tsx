// The register over the demo data, with switches the browser tests need:
// another view shown, the lock screen, a kit dialog over it, a product
// picture saved as the editor saves it, and sign-out.
import { useState } from "react";
import { RegisterView } from "../../../counter/RegisterView";
import { AppContext, useApp } from "../../../shell/appContext";
import { hasPicture, saveProductAndPicture } from "../../../shell/pictures";
import { listProductsNoPictures } from "../../../ledger/catalogue";
import { packUnitsOf } from "../../../ledger/packUnits";
import { Modal } from "../../../shell/ui";

// A red square, as a thumbnail would store it.
export const RED_PICTURE =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAIAQMAAAD+wSzIAAAABlBMVEX/AAD///9BHTQRAAAADklEQVQI12P4z8DwHwAFAAH/q842AAAAAElFTkSuQmCC";

export default function RegisterEntry() {
  const app = useApp();
  const [active, setActive] = useState(true);
  const [locked, setLocked] = useState(false);
  const [modal, setModal] = useState(false);
  const [mounted, setMounted] = useState(true);
  const [stored, setStored] = useState("");
  const [paid, setPaid] = useState("");

  const savePicture = async (name: string, image: string) => {
    const p = (await listProductsNoPictures(app.db)).find((x) => x.name === name)!;
    const packs = await packUnitsOf(app.db, p.id);
    await saveProductAndPicture(app.db, {
      id: p.id,
      product: {
        name: p.name,
        generic: p.generic,
        brand: p.brand,
        form: p.form,
        strength: p.strength,
        unit: p.unit,
        barcode: p.barcode,
        categoryId: p.category_id,
        priceCents: p.price_cents,
        reorderPoint: p.reorder_point,
        image,
      },
      uoms: packs.map((u) => ({ id: u.id, nameEn: u.name_en, nameKm: u.name_km, factor: u.factor, priceCents: u.price_cents, barcode: u.barcode })),
      userId: app.user.id,
    });
    app.bumpRefresh();
  };

  return (
    <>
      <div className="test-switches" style={{ display: "flex", gap: 6, flexWrap: "wrap", fontSize: 11 }} hidden={!new URLSearchParams(location.search).has("switches")}>
        <button id="t-active" onClick={() => setActive((a) => !a)}>active</button>
        <button id="t-lock" onClick={() => setLocked((l) => !l)}>lock</button>
        <button id="t-modal" onClick={() => setModal(true)}>modal</button>
        <button id="t-unmount" onClick={() => setMounted(false)}>sign out</button>
        <button id="t-pic" onClick={() => void savePicture("Ibuprofen 400 mg", RED_PICTURE)}>picture</button>
        <button id="t-bad-pic" onClick={() => void savePicture("Cetirizine 10 mg", "javascript:alert(1)")}>bad picture</button>
        <button id="t-stored" onClick={() => setStored(String([1, 2, 3, 4, 5, 6, 7, 8].some((id) => hasPicture(id))))}>stored</button>
        <output id="t-stored-out">{stored}</output>
        <output id="t-paid">{paid}</output>
      </div>
      <AppContext.Provider value={{ ...app, locked }}>
        {mounted && (
          <RegisterView
            active={active}
            onPay={(r) => setPaid(`${r.lines.length} lines, ${r.totals.totalCents} cents, drawer ${r.drawerOpen}`)}
          />
        )}
      </AppContext.Provider>
      {modal && (
        <Modal onClose={() => setModal(false)}>
          <div className="modal-body">
            <input aria-label="modal field" />
          </div>
        </Modal>
      )}
    </>
  );
}

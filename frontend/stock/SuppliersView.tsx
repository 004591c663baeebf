// Every supplier with what was bought from it; one dialog adds or edits one.
// Suppliers are never deleted: an inactive one stays listed, dimmed and last.
import { useState, type FormEvent, type KeyboardEvent } from "react";
import { formatUsd } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import { suppliersDetailed, type SupplierDetailRow } from "../ledger/catalogue";
import { addSupplier, editSupplier } from "../ledger/suppliers";
import { useApp } from "../shell/appContext";
import { capName, Clamp, Icon, Modal, ModalHead, NAME_FIELD, NAME_MAX, NameCount, SearchBox, TableFrame, useBusy, useLoaded, useToast } from "../shell/ui";
import { dayMonth, localDayOf } from "../i18n/dates";

/** Rows whose name, contact, phone, e-mail, address or note contain the search text. */
export function searchSuppliers<R extends SupplierDetailRow>(rows: readonly R[], search: string): R[] {
  const q = search.trim().toLowerCase();
  if (q === "") return rows.slice();
  return rows.filter((r) =>
    [r.name, r.contact_name, r.phone, r.email, r.address, r.note]
      .map((v) => v ?? "")
      .join(" ")
      .toLowerCase()
      .includes(q),
  );
}

export function SuppliersView() {
  const { db, lang, t, refresh, bumpRefresh } = useApp();
  const toast = useToast();
  const rows = useLoaded(() => suppliersDetailed(db), [] as SupplierDetailRow[], [db, refresh]);
  const [search, setSearch] = useState("");
  const [target, setTarget] = useState<"new" | SupplierDetailRow | null>(null);

  const shown = searchSuppliers(rows, search);
  return (
    <>
      <div className="sup-bar">
        <SearchBox value={search} onSearch={setSearch} label={t("supplier")} placeholder={`${t("supplier")}…`} />
        <button type="button" className="btn btn-pri" onClick={() => setTarget("new")}>
          <Icon n="plus" s={16} />
          {t("new_supplier")}
        </button>
      </div>
      <TableFrame
        className="sup-tbl"
        span={7}
        empty={shown.length === 0 && t("no_results")}
        head={
          <>
            <th>{t("supplier")}</th>
            <th>{t("sup_contact")}</th>
            <th>{t("sup_phone")}</th>
            <th className="r">{t("deliveries")}</th>
            <th className="r">{t("sup_total")}</th>
            <th>{t("sup_last")}</th>
            <th>
              <span className="sr">{t("edit")}</span>
            </th>
          </>
        }
      >
        {shown.map((s) => (
          <tr key={s.id} className={s.active ? "sup-row" : "sup-row off"}>
            <td>
              <Clamp as="b" text={s.name} />
              {!s.active && (
                <>
                  {" "}
                  <span className="bdg bdg-mute">{t("inactive")}</span>
                </>
              )}
              {s.note && <span className="sup-note">{s.note}</span>}
            </td>
            <td>
              {s.contact_name ?? "—"}
              {s.email && <span className="n2">{s.email}</span>}
            </td>
            <td>{s.phone ?? "—"}</td>
            <td className="r num">{s.delivery_count}</td>
            <td className="r num">{formatUsd(s.total_cents)}</td>
            <td>{s.last_delivery ? dayMonth(localDayOf(s.last_delivery), lang, true) : "—"}</td>
            <td className="r">
              <button type="button" className="rowbtn" onClick={() => setTarget(s)}>
                {t("edit")}
              </button>
            </td>
          </tr>
        ))}
      </TableFrame>
      {target !== null && (
        <SupplierDialog
          existing={target === "new" ? null : target}
          onClose={() => setTarget(null)}
          onSaved={() => {
            setTarget(null);
            toast(t("saved"), "good");
            bumpRefresh();
          }}
        />
      )}
    </>
  );
}

export interface SupplierDialogProps {
  existing: SupplierDetailRow | null;
  onClose: () => void;
  onSaved: () => void;
}

export function SupplierDialog({ existing, onClose, onSaved }: SupplierDialogProps) {
  const { db, lang, user, t, tf } = useApp();
  const toast = useToast();
  const [busy, run] = useBusy();
  const [form, setForm] = useState(() => ({
    name: existing?.name ?? "",
    phone: existing?.phone ?? "",
    contact: existing?.contact_name ?? "",
    email: existing?.email ?? "",
    address: existing?.address ?? "",
    note: existing?.note ?? "",
    active: existing ? existing.active === 1 : true,
  }));
  const [nameMissing, setNameMissing] = useState(false);
  const set = (patch: Partial<typeof form>) => setForm((f) => ({ ...f, ...patch }));

  const save = (e?: FormEvent | KeyboardEvent<HTMLFormElement>) => {
    e?.preventDefault();
    void run(async () => {
      if (form.name.trim() === "") {
        setNameMissing(true);
        return;
      }
      const fields = {
        name: form.name,
        phone: form.phone,
        contactName: form.contact,
        email: form.email,
        address: form.address,
        note: form.note,
        byUserId: user.id,
      };
      try {
        if (existing) await editSupplier(db, { ...fields, id: existing.id, active: form.active });
        else await addSupplier(db, fields);
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      onSaved();
    });
  };

  return (
    <Modal wide onClose={onClose}>
      <ModalHead
        title={existing ? `${t("edit")} · ${existing.name}` : t("new_supplier")}
        closeLabel={t("close")}
        onClose={onClose}
      />
      <form
        className="modal-body"
        noValidate
        onSubmit={save}
        onKeyDown={(e) => {
          // Enter in a one-line field saves; in the notes it starts a new line.
          const field = e.target as HTMLElement;
          if (e.key === "Enter" && field instanceof HTMLInputElement && field.type !== "checkbox") save(e);
        }}
      >
        <div className="form-grid sup-form">
          <div className={nameMissing ? "field req bad" : "field req"}>
            <label htmlFor="sup-name">{t("name")}</label>
            <input
              id="sup-name"
              autoFocus
              {...NAME_FIELD}
              value={form.name}
              aria-invalid={nameMissing || undefined}
              onChange={(e) => {
                set({ name: capName(e.target.value) });
                setNameMissing(false);
              }}
            />
            <NameCount value={form.name} atCap={tf("name_too_long", { n: NAME_MAX })} />
          </div>
          <div className="field">
            <label htmlFor="sup-contact">{t("sup_contact")}</label>
            <input id="sup-contact" value={form.contact} onChange={(e) => set({ contact: e.target.value })} />
          </div>
          <div className="field">
            <label htmlFor="sup-phone">{t("sup_phone")}</label>
            <input id="sup-phone" type="tel" inputMode="tel" value={form.phone} onChange={(e) => set({ phone: e.target.value })} />
          </div>
          <div className="field">
            <label htmlFor="sup-email">{t("sup_email")}</label>
            <input
              id="sup-email"
              type="email"
              inputMode="email"
              value={form.email}
              onChange={(e) => set({ email: e.target.value })}
            />
          </div>
        </div>
        <div className="field">
          <label htmlFor="sup-address">{t("sup_address")}</label>
          <input id="sup-address" value={form.address} onChange={(e) => set({ address: e.target.value })} />
        </div>
        <div className="field">
          <label htmlFor="sup-note">{t("sup_note")}</label>
          <textarea id="sup-note" rows={2} value={form.note} onChange={(e) => set({ note: e.target.value })} />
        </div>
        {existing && (
          <label className="sup-active">
            <input type="checkbox" checked={form.active} onChange={(e) => set({ active: e.target.checked })} />
            {t("sup_active")}
          </label>
        )}
      </form>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" onClick={onClose}>
          {t("cancel")}
        </button>
        <button type="button" className="btn btn-pri" disabled={busy} onClick={() => save()}>
          {t("save")}
        </button>
      </div>
    </Modal>
  );
}

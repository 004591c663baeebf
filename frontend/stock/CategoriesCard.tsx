// The settings card that renames categories and adds new ones, each with an
// English and a Khmer name. Codes are made by the ledger and never shown.
import { useEffect, useRef, useState, type InputHTMLAttributes, type KeyboardEvent } from "react";
import { addCategory, editCategory } from "../ledger/categories";
import { listCategories, type CategoryRow } from "../ledger/catalogue";
import { errorText } from "../ledger/refusals";
import { useApp } from "../shell/appContext";
import { Icon, NAME_FIELD, NAME_MAX, NameCount, TableFrame, useBusy, useToast } from "../shell/ui";

interface Names {
  en: string;
  km: string;
}

const stored = (row: CategoryRow): Names => ({ en: row.name_en, km: row.name_km ?? "" });


/** A category's name in its table cell: the field's class, then the input's own attributes. */
function NameCell({ field = "field", ...input }: { field?: string } & InputHTMLAttributes<HTMLInputElement>) {
  const { tf } = useApp();
  return (
    <td>
      <div className={field}>
        <input className="cat-in" {...NAME_FIELD} {...input} />
        <NameCount value={String(input.value ?? "")} atCap={tf("name_too_long", { n: NAME_MAX })} />
      </div>
    </td>
  );
}

export function CategoriesCard() {
  const { db, lang, user, t, refresh, bumpRefresh } = useApp();
  const toast = useToast();
  const [rows, setRows] = useState<CategoryRow[]>([]);
  // Unsaved texts by category id; they outlive reloads of the list.
  const [pending, setPending] = useState<Record<number, Names>>({});
  const [added, setAddedState] = useState<Names>({ en: "", km: "" });
  // The add row's texts as last typed, for a second Enter that comes before the next render.
  const addedNow = useRef<Names>(added);
  const [missingName, setMissingName] = useState(false);
  const [, runAdd] = useBusy();
  const [savingRow, runSave] = useBusy();

  useEffect(() => {
    let live = true;
    listCategories(db)
      .then((list) => live && setRows(list))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [db, refresh]);

  const setAdded = (next: Names) => {
    addedNow.current = next;
    setAddedState(next);
  };

  const edit = (id: number, names: Names) => setPending((p) => ({ ...p, [id]: names }));

  const save = (row: CategoryRow, names: Names) =>
    runSave(async () => {
      if (names.en.trim() === "") return;
      try {
        await editCategory(db, { id: row.id, nameEn: names.en, nameKm: names.km, byUserId: user.id });
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      setPending((p) => {
        const rest = { ...p };
        delete rest[row.id];
        return rest;
      });
      toast(t("saved"), "good");
      bumpRefresh();
    });

  const add = () =>
    runAdd(async () => {
      const { en, km } = addedNow.current;
      if (en.trim() === "") {
        setMissingName(true);
        return;
      }
      try {
        await addCategory(db, { nameEn: en, nameKm: km, byUserId: user.id });
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      setAdded({ en: "", km: "" });
      toast(t("saved"), "good");
      bumpRefresh();
    });

  const addOnEnter = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    void add();
  };

  return (
    <section className="card cat-card">
      <div className="card-head">
        <h2>{t("categories")}</h2>
      </div>
      <TableFrame
        head={
          <>
            <th>{t("name")}</th>
            <th>{t("cat_km")}</th>
            <th aria-hidden="true" />
          </>
        }
      >
        {rows.map((row) => {
          const was = stored(row);
          const names = pending[row.id] ?? was;
          const changed = names.en !== was.en || names.km !== was.km;
          return (
            <tr key={row.id}>
              <NameCell
                value={names.en}
                aria-label={t("name")}
                onChange={(e) => edit(row.id, { ...names, en: e.target.value })}
              />
              <NameCell
                lang="km"
                value={names.km}
                aria-label={t("cat_km")}
                onChange={(e) => edit(row.id, { ...names, km: e.target.value })}
              />
              <td className="r">
                {changed && (
                  <button
                    type="button"
                    className="btn btn-pri btn-sm"
                    disabled={savingRow}
                    onClick={() => void save(row, names)}
                  >
                    {t("save")}
                  </button>
                )}
              </td>
            </tr>
          );
        })}
        <tr className="cat-add">
          <NameCell
            field={missingName ? "field req bad" : "field req"}
            value={added.en}
            placeholder={t("add_category")}
            aria-label={t("add_category")}
            aria-invalid={missingName || undefined}
            onChange={(e) => {
              setAdded({ ...addedNow.current, en: e.target.value });
              setMissingName(false);
            }}
            onKeyDown={addOnEnter}
          />
          <NameCell
            lang="km"
            value={added.km}
            placeholder={t("cat_km")}
            aria-label={t("cat_km")}
            onChange={(e) => setAdded({ ...addedNow.current, km: e.target.value })}
            onKeyDown={addOnEnter}
          />
          <td className="r">
            <button type="button" className="btn btn-out btn-sm" onClick={() => void add()}>
              <Icon n="plus" s={15} />
              {t("add_category")}
            </button>
          </td>
        </tr>
      </TableFrame>
    </section>
  );
}

// The order of the menu entries, the same for everyone: arrows or dragging,
// saved only on Save.
import { useEffect, useRef, useState, type DragEvent } from "react";
import { errorText } from "../ledger/refusals";
import { useApp, type ViewKey } from "../shell/appContext";
import { defaultNavOrder, loadNavOrder, NAV_ICONS, saveNavOrder } from "./nav";
import { hideDragImage, Icon, useFlip, useToast } from "../shell/ui";

/** The order with the row at `from` moved to `to`; the same order when either is out of range or equal. */
export function moveRow<T>(order: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= order.length || to >= order.length) return [...order];
  const next = [...order];
  const [row] = next.splice(from, 1);
  next.splice(to, 0, row);
  return next;
}

export function MenuOrderCard() {
  const { db, lang, t, refresh, bumpRefresh } = useApp();
  const toast = useToast();
  const [order, setOrder] = useState<ViewKey[]>([...defaultNavOrder]);
  const [dirty, setDirty] = useState(false);
  const [dragged, setDragged] = useState<number | null>(null);
  const list = useRef<HTMLDivElement>(null);
  useFlip(list, [order.join()]);

  useEffect(() => {
    let live = true;
    void loadNavOrder(db).then((stored) => {
      if (!live) return;
      setOrder(stored);
      setDirty(false);
    });
    return () => {
      live = false;
    };
  }, [db, refresh]);

  const move = (from: number, to: number) => {
    if (from === to || to < 0 || to >= order.length) return;
    setOrder((o) => moveRow(o, from, to));
    setDirty(true);
  };

  const save = async () => {
    setDirty(false);
    toast(t("saved"), "good");
    try {
      await saveNavOrder(db, order);
    } catch (e) {
      setDirty(true);
      toast(errorText(e, lang), "warn");
      return;
    }
    bumpRefresh();
  };

  const dragStart = (e: DragEvent, i: number) => {
    setDragged(i);
    e.dataTransfer.effectAllowed = "move";
    e.dataTransfer.setData("text/plain", order[i]);
    hideDragImage(e);
  };
  const dragEnter = (i: number) => {
    if (dragged === null || dragged === i) return;
    move(dragged, i);
    setDragged(i);
  };

  return (
    <section className="card set-card menu-card">
      <div className="card-head">
        <h3>{t("menu_order")}</h3>
        <div className="set-buttons">
          <button
            type="button"
            className="btn-ghost btn-sm"
            onClick={() => {
              setOrder([...defaultNavOrder]);
              setDirty(true);
            }}
          >
            {t("menu_reset")}
          </button>
          <button type="button" className="btn btn-pri btn-sm" disabled={!dirty} onClick={() => void save()}>
            {t("save")}
          </button>
        </div>
      </div>
      <div className="nav-sort" ref={list}>
        {order.map((key, i) => (
          <div
            key={key}
            data-flip={key}
            data-view={key}
            className={dragged === i ? "nav-sort-row dragging" : "nav-sort-row"}
            draggable
            onDragStart={(e) => dragStart(e, i)}
            onDragEnter={() => dragEnter(i)}
            onDragOver={(e) => {
              e.preventDefault();
              e.dataTransfer.dropEffect = "move";
            }}
            onDrop={(e) => {
              e.preventDefault();
              setDragged(null);
            }}
            onDragEnd={() => setDragged(null)}
          >
            <span className="grip" aria-hidden="true">
              ⋮⋮
            </span>
            <Icon n={NAV_ICONS[key]} s={16} />
            <span className="nav-sort-name">{t(key)}</span>
            <button type="button" className="btn-ghost btn-sm" aria-label="up" disabled={i === 0} onClick={() => move(i, i - 1)}>
              <Icon n="up" s={15} />
            </button>
            <button
              type="button"
              className="btn-ghost btn-sm"
              aria-label="down"
              disabled={i === order.length - 1}
              onClick={() => move(i, i + 1)}
            >
              <Icon n="down" s={15} />
            </button>
          </div>
        ))}
      </div>
      <p className="note">{t("menu_order_note")}</p>
    </section>
  );
}

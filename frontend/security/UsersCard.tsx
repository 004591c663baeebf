// The staff accounts: who they are, their role, whether they may sign in and
// whether they have a PIN. Every action asks the owner's PIN once more first.
import { useEffect, useState } from "react";
import { isRole } from "../ledger/approvals";
import { hasPin, listUsers, type UserRow } from "../ledger/pins";
import { errorText } from "../ledger/refusals";
import { useApp } from "../shell/appContext";
import { Clamp, Icon, TableFrame, useToast } from "../shell/ui";
import { useOwnerConfirm } from "./ownerConfirm";
import { roleKey } from "./roles";
import { AddUserDialog, EditUserDialog, SetPinDialog } from "./UserDialogs";
import { setUserActive } from "../ledger/users";


/** The only active owner left: his role may not change. */
export const isLastOwner = (target: UserRow, users: readonly UserRow[]) =>
  target.role === "owner" && target.active === 1 && users.filter((u) => u.role === "owner" && u.active === 1).length <= 1;

export function UsersCard() {
  const { db, user, lang, t, refresh, bumpRefresh, ownPinChanged } = useApp();
  const toast = useToast();
  const [confirm, confirmDialog] = useOwnerConfirm();
  const [users, setUsers] = useState<UserRow[]>([]);
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<UserRow | null>(null);
  const [pinFor, setPinFor] = useState<UserRow | null>(null);

  useEffect(() => {
    let live = true;
    listUsers(db).then(
      (rows) => live && setUsers(rows),
      (e: unknown) => console.error("listing the users failed", e),
    );
    return () => {
      live = false;
    };
  }, [db, refresh]);

  const guarded = (open: () => void) => async () => {
    if (await confirm()) open();
  };

  const toggleActive = async (row: UserRow) => {
    if (!(await confirm())) return;
    try {
      await setUserActive(db, { userId: row.id, active: row.active !== 1, byUserId: user.id });
    } catch (e) {
      toast(errorText(e, lang), "warn");
      return;
    }
    bumpRefresh();
  };

  const saved = (text = "saved") => {
    bumpRefresh();
    toast(t(text), "good");
  };

  return (
    <section className="card set-card users-card">
      <div className="card-head">
        <h3>{t("users")}</h3>
        <button type="button" className="btn btn-pri btn-sm" onClick={guarded(() => setAdding(true))}>
          <Icon n="plus" s={15} />
          {t("add_user")}
        </button>
      </div>
      <TableFrame
        head={
          <>
            <th>{t("name")}</th>
            <th>{t("role")}</th>
            <th>{t("active")}</th>
            <th aria-hidden="true" />
          </>
        }
      >
        {users.map((row) => (
          <tr key={row.id} data-user={row.name}>
            <td>
              <Clamp as="strong" text={row.name} />
              {row.active === 1 && !hasPin(row) && (
                <>
                  {" "}
                  <span className={row.role === "owner" ? "bdg bdg-warn" : "bdg bdg-mute"}>{t("no_pin")}</span>
                </>
              )}
            </td>
            <td>
              {isRole(row.role) ? t(roleKey(row.role)) : <span className="bdg bdg-warn">{t("role_unknown")}</span>}
            </td>
            <td>
              <span className={row.active === 1 ? "bdg bdg-good" : "bdg bdg-mute"}>
                {t(row.active === 1 ? "active" : "inactive")}
              </span>
            </td>
            <td className="r users-buttons">
              <button type="button" className="btn btn-out btn-sm" onClick={guarded(() => setEditing(row))}>
                {t("edit")}
              </button>
              <button type="button" className="btn btn-out btn-sm" onClick={guarded(() => setPinFor(row))}>
                {t("set_pin")}
              </button>
              {row.id !== user.id && (
                <button
                  type="button"
                  className={row.active === 1 ? "btn btn-danger btn-sm" : "btn btn-out btn-sm"}
                  onClick={() => void toggleActive(row)}
                >
                  {t(row.active === 1 ? "deactivate" : "activate")}
                </button>
              )}
            </td>
          </tr>
        ))}
      </TableFrame>
      {adding && (
        <AddUserDialog
          onClose={() => setAdding(false)}
          onSaved={() => {
            setAdding(false);
            saved();
          }}
        />
      )}
      {editing && (
        <EditUserDialog
          target={editing}
          lastOwner={isLastOwner(editing, users)}
          onClose={() => setEditing(null)}
          onSaved={(roleChanged) => {
            setEditing(null);
            saved(roleChanged ? "role_next_signin" : "saved");
          }}
        />
      )}
      {pinFor && (
        <SetPinDialog
          target={pinFor}
          onClose={() => setPinFor(null)}
          onSaved={() => {
            const own = pinFor.id === user.id;
            setPinFor(null);
            if (own) ownPinChanged();
            saved();
          }}
        />
      )}
      {confirmDialog}
    </section>
  );
}

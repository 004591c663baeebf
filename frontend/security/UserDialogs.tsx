// The three dialogs of the users card: add a person, edit name and role, set
// or remove a PIN. Each checks what it can before the user operations check
// again and write.
import { useState, type ReactNode } from "react";
import { diskErrorKey } from "../data/diskErrors";
import { isRole } from "../ledger/approvals";
import { confirmPin, hasPin, isTrivialPin, noPinChoiceOk, pinFitsRole, type UserRow } from "../ledger/pins";
import { errorText } from "../ledger/refusals";
import { useApp } from "../shell/appContext";
import { capName, Modal, ModalHead, NAME_FIELD, NAME_MAX, NameCount, useBusy, useToast } from "../shell/ui";
import { PinInput } from "./formParts";
import { NoPinChoice } from "./NoPinChoice";
import { addUser, editUser, nameTaken, setUserPin } from "../ledger/users";

const ROLES = [
  ["cashier", "cashier_r"],
  ["pharmacist", "pharmacist_r"],
  ["owner", "owner_r"],
] as const;

// Adding a person or setting a PIN answers any refusal with the PIN rule's
// label; a full or failing disk is said as such.
const pinRefusal = (e: unknown) => diskErrorKey(e) ?? "new_pin";

/** The PIN rule's complaint for a role: the trivial one first. */
const pinComplaint = (role: string, pin: string) =>
  isTrivialPin(pin) ? "pin_trivial" : role === "owner" ? "new_pin_owner" : "new_pin";
const pinBad = (role: string, pin: string) => !pinFitsRole(role, pin) || isTrivialPin(pin);
const pinLabel = (role: string) => (role === "owner" ? "new_pin_owner" : "new_pin");

function Dialog({
  title,
  form,
  busy,
  onClose,
  onSave,
  children,
}: {
  title: string;
  form: string;
  busy: boolean;
  onClose: () => void;
  onSave: () => void;
  children: ReactNode;
}) {
  const { t } = useApp();
  return (
    <Modal onClose={onClose}>
      <ModalHead title={title} closeLabel={t("close")} onClose={onClose} />
      <form
        id={form}
        className="modal-body user-form"
        onSubmit={(e) => {
          e.preventDefault();
          onSave();
        }}
      >
        {children}
        {/* Enter in a field submits the form. */}
        <button type="submit" hidden tabIndex={-1} />
      </form>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" onClick={onClose}>
          {t("cancel")}
        </button>
        <button type="submit" form={form} className="btn btn-pri" disabled={busy}>
          {t("save")}
        </button>
      </div>
    </Modal>
  );
}

function RoleChoice({
  value,
  onChange,
  disabled,
  bad = false,
}: {
  value: string;
  onChange: (role: string) => void;
  disabled?: boolean;
  bad?: boolean;
}) {
  const { t } = useApp();
  return (
    <div className={bad ? "field bad" : "field"}>
      <label htmlFor="user-role">{t("role")}</label>
      <select id="user-role" value={value} disabled={disabled} aria-invalid={bad || undefined} onChange={(e) => onChange(e.target.value)}>
        {/* A role the program does not know is not offered back: the owner picks one. */}
        {value === "" && (
          <option value="" disabled>
            {t("role_choose")}
          </option>
        )}
        {ROLES.map(([role, key]) => (
          <option key={role} value={role}>
            {t(key)}
          </option>
        ))}
      </select>
    </div>
  );
}

/** A required PIN field with its label; the eye button only where `onShown` is given. */
function PinField(props: {
  id: string;
  label: string;
  bad: boolean;
  value: string;
  shown: boolean;
  onShown?: (shown: boolean) => void;
  onValue: (digits: string) => void;
  autoFocus?: boolean;
}) {
  const { t } = useApp();
  const { id, label, bad, ...rest } = props;
  return (
    <div className={bad ? "field req bad" : "field req"}>
      <label htmlFor={id}>{label}</label>
      <PinInput id={id} maxLength={8} aria-invalid={bad || undefined} t={t} {...rest} />
    </div>
  );
}

export function AddUserDialog({ onClose, onSaved }: { onClose: () => void; onSaved: () => void }) {
  const { db, user, t, tf } = useApp();
  const toast = useToast();
  const [name, setName] = useState("");
  const [role, setRole] = useState("cashier");
  const [pin, setPin] = useState("");
  const [noPin, setNoPin] = useState(false);
  const [understood, setUnderstood] = useState(false);
  const [bad, setBad] = useState({ name: false, pin: false });
  const [shown, setShown] = useState(false);
  const [busy, run] = useBusy();

  const save = () =>
    run(async () => {
      const taken = await nameTaken(db, name);
      const nameBad = name.trim() === "" || taken;
      const badPin = !noPin && pinBad(role, pin);
      setBad({ name: nameBad, pin: badPin });
      if (nameBad || badPin) {
        toast(t(taken ? "user_name_taken" : nameBad ? "name_needed_user" : pinComplaint(role, pin)), "warn");
        return;
      }
      if (!noPinChoiceOk(role, noPin, understood)) return toast(t("no_pin_tick"), "warn");
      try {
        await addUser(db, { name: name.trim(), role, pin: noPin ? null : pin, byUserId: user.id });
      } catch (e) {
        return toast(t(pinRefusal(e)), "warn");
      }
      onSaved();
    });

  return (
    <Dialog title={t("add_user")} form="user-form" busy={busy} onClose={onClose} onSave={() => void save()}>
      <div className={bad.name ? "field req bad" : "field req"}>
        <label htmlFor="user-name">{t("name")}</label>
        <input
          id="user-name"
          autoFocus
          {...NAME_FIELD}
          value={name}
          aria-invalid={bad.name || undefined}
          onChange={(e) => {
            setName(capName(e.target.value));
            setBad((b) => ({ ...b, name: false }));
          }}
        />
        <NameCount value={name} atCap={tf("name_too_long", { n: NAME_MAX })} />
      </div>
      <RoleChoice
        value={role}
        onChange={(r) => {
          setRole(r);
          setUnderstood(false);
        }}
      />
      {!noPin && (
        <PinField
          id="user-pin"
          label={t(pinLabel(role))}
          bad={bad.pin}
          value={pin}
          shown={shown}
          onShown={setShown}
          onValue={(v) => {
            setPin(v);
            setBad((b) => ({ ...b, pin: false }));
          }}
        />
      )}
      <NoPinChoice t={t} role={role} noPin={noPin} understood={understood} onNoPin={setNoPin} onUnderstood={setUnderstood} />
    </Dialog>
  );
}

export interface EditUserDialogProps {
  target: UserRow;
  lastOwner: boolean;
  onClose: () => void;
  onSaved: (roleChanged: boolean) => void;
}

export function EditUserDialog({ target, lastOwner, onClose, onSaved }: EditUserDialogProps) {
  const { db, user, lang, t, tf } = useApp();
  const toast = useToast();
  const [name, setName] = useState(target.name);
  const [role, setRole] = useState<string>(isRole(target.role) ? target.role : "");
  const [nameBad, setNameBad] = useState(false);
  const [roleBad, setRoleBad] = useState(false);
  const [understood, setUnderstood] = useState(false);
  const [busy, run] = useBusy();
  const becomesOwner = role === "owner" && target.role !== "owner";
  const tickNeeded = becomesOwner && !hasPin(target);

  const save = () =>
    run(async () => {
      if (role === "") {
        setRoleBad(true);
        return toast(t("role_choose"), "warn");
      }
      if (tickNeeded && !understood) return toast(t("no_pin_tick"), "warn");
      const taken = await nameTaken(db, name, target.id);
      if (name.trim() === "" || taken) {
        setNameBad(true);
        return toast(t(taken ? "user_name_taken" : "name_needed_user"), "warn");
      }
      let result: { roleChanged: boolean };
      try {
        result = await editUser(db, { userId: target.id, name: name.trim(), role, byUserId: user.id });
      } catch (e) {
        return toast(errorText(e, lang), "warn");
      }
      onSaved(result.roleChanged);
    });

  return (
    <Dialog title={t("edit_user")} form="edit-user-form" busy={busy} onClose={onClose} onSave={() => void save()}>
      <div className={nameBad ? "field req bad" : "field req"}>
        <label htmlFor="edit-user-name">{t("name")}</label>
        <input
          id="edit-user-name"
          autoFocus
          {...NAME_FIELD}
          value={name}
          aria-invalid={nameBad || undefined}
          onChange={(e) => {
            setName(capName(e.target.value));
            setNameBad(false);
          }}
        />
        <NameCount value={name} atCap={tf("name_too_long", { n: NAME_MAX })} />
      </div>
      <RoleChoice
        value={role}
        bad={roleBad}
        disabled={lastOwner}
        onChange={(next) => {
          setRole(next);
          setRoleBad(false);
        }}
      />
      <p className="note">{t(lastOwner ? "last_owner_note" : becomesOwner ? "owner_pin_note" : "role_change_note")}</p>
      {tickNeeded && (
        <div className="danger-note" role="note">
          <p>{t("no_pin_owner_note")}</p>
          <label className="tickline strong">
            <input type="checkbox" checked={understood} onChange={(e) => setUnderstood(e.target.checked)} />
            <span>{t("no_pin_understand")}</span>
          </label>
        </div>
      )}
    </Dialog>
  );
}

export function SetPinDialog({ target, onClose, onSaved }: { target: UserRow; onClose: () => void; onSaved: () => void }) {
  const { db, user, t } = useApp();
  const toast = useToast();
  const needsCurrent = target.role === "owner" && hasPin(target);
  const [current, setCurrent] = useState("");
  const [pin, setPin] = useState("");
  const [noPin, setNoPin] = useState(false);
  const [understood, setUnderstood] = useState(false);
  const [bad, setBad] = useState({ current: false, pin: false });
  const [shown, setShown] = useState(false);
  const [busy, run] = useBusy();

  const save = () =>
    run(async () => {
      const badPin = !noPin && pinBad(target.role, pin);
      const badCurrent = needsCurrent && current === "";
      setBad({ current: badCurrent, pin: badPin });
      if (badPin) toast(t(pinComplaint(target.role, pin)), "warn");
      if (badPin || badCurrent) return;
      if (!noPinChoiceOk(target.role, noPin, understood)) return toast(t("no_pin_tick"), "warn");
      if (needsCurrent && !(await confirmPin(db, target.id, current))) {
        setCurrent("");
        setBad({ current: true, pin: false });
        return toast(t("wrong_pin"), "warn");
      }
      try {
        await setUserPin(db, { userId: target.id, pin: noPin ? null : pin, byUserId: user.id });
      } catch (e) {
        return toast(t(pinRefusal(e)), "warn");
      }
      onSaved();
    });

  return (
    <Dialog title={`${t("set_pin")} · ${target.name}`} form="pin-form" busy={busy} onClose={onClose} onSave={() => void save()}>
      {needsCurrent && (
        <PinField
          id="pin-current"
          label={t("current_pin")}
          bad={bad.current}
          value={current}
          shown={shown}
          onShown={noPin ? setShown : undefined}
          autoFocus
          onValue={(v) => {
            setCurrent(v);
            setBad((b) => ({ ...b, current: false }));
          }}
        />
      )}
      {!noPin && (
        <PinField
          id="pin-new"
          label={t(pinLabel(target.role))}
          bad={bad.pin}
          value={pin}
          shown={shown}
          onShown={setShown}
          autoFocus={!needsCurrent}
          onValue={(v) => {
            setPin(v);
            setBad((b) => ({ ...b, pin: false }));
          }}
        />
      )}
      <NoPinChoice
        t={t}
        role={target.role}
        noPin={noPin}
        understood={understood}
        onNoPin={setNoPin}
        onUnderstood={setUnderstood}
      />
    </Dialog>
  );
}

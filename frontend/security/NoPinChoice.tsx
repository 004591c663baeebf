// The choice to keep a person without a PIN, with what that opens up for the
// role; an owner must tick a second time. The caller holds both ticks.
export interface NoPinChoiceProps {
  t: (key: string) => string;
  role: string;
  /** The person is the one filling in the form. */
  self?: boolean;
  noPin: boolean;
  understood: boolean;
  onNoPin: (checked: boolean) => void;
  onUnderstood: (checked: boolean) => void;
}

function roleNote(role: string): string {
  if (role === "owner") return "no_pin_owner_note";
  if (role === "pharmacist") return "no_pin_pharmacist_note";
  return "no_pin_staff_note";
}

export function NoPinChoice({ t, role, self, noPin, understood, onNoPin, onUnderstood }: NoPinChoiceProps) {
  return (
    <div className="nopin">
      <label className="tickline">
        <input
          type="checkbox"
          checked={noPin}
          onChange={(e) => {
            onNoPin(e.target.checked);
            // A renewed choice must be confirmed again.
            if (!e.target.checked) onUnderstood(false);
          }}
        />
        <span>{t(self ? "no_pin_choice_self" : "no_pin_choice")}</span>
      </label>
      {noPin && (
        <div className="danger-note nopin-note" role="note">
          <p>{t(roleNote(role))}</p>
          {role === "owner" && (
            <label className="tickline strong">
              <input type="checkbox" checked={understood} onChange={(e) => onUnderstood(e.target.checked)} />
              <span>{t("no_pin_understand")}</span>
            </label>
          )}
        </div>
      )}
    </div>
  );
}

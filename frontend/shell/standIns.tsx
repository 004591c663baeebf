// Stand-ins for the views and dialogs whose screens are still being built:
// each shows its title, so the frame, the menu and the gates work end to end.
// views.tsx points each name here until its real screen lands.
import { openDrawer } from "../ledger/cash";
import { openDrawerSession } from "../ledger/queries";
import { useApp } from "./appContext";
import { translate, type Lang } from "./i18n";
import { Modal } from "./ui";
import type {
  CustomerDisplayProps,
  DashboardViewProps,
  DrawerDialogProps,
  RecoveryScreenProps,
  RecoverySheetDialogProps,
  RegisterViewProps,
  RestoreWizardProps,
} from "./views";

function Titled({ titleKey }: { titleKey: string }) {
  const { t } = useApp();
  return (
    <div className="view-stand-in">
      <h1>{t(titleKey)}</h1>
    </div>
  );
}

export const RegisterView = (_p: RegisterViewProps) => <Titled titleKey="pos" />;
export const DashboardView = (_p: DashboardViewProps) => <Titled titleKey="dashboard" />;
export const CashView = () => <Titled titleKey="cash" />;
export const AlertsView = () => <Titled titleKey="alerts" />;
export const BarcodesView = () => <Titled titleKey="barcodes" />;
export const ProductsView = () => <Titled titleKey="products" />;
export const InventoryView = () => <Titled titleKey="inventory" />;
export const PurchasingView = () => <Titled titleKey="purchasing" />;
export const SuppliersView = () => <Titled titleKey="suppliers" />;
export const SettingsView = () => <Titled titleKey="settings" />;
export const HelpView = () => <Titled titleKey="help" />;

export function CustomerDisplay(_p: CustomerDisplayProps) {
  return (
    <div className="view-stand-in">
      <h1>{translate("en", "customer_display")}</h1>
    </div>
  );
}

export function RecoveryScreen({ lang, reason }: RecoveryScreenProps) {
  return (
    <div className="view-stand-in">
      <h1>{translate(lang, "recovery_title")}</h1>
      <p>{reason}</p>
      <button className="btn btn-pri" onClick={() => window.location.reload()}>
        {translate(lang, "recovery_retry")}
      </button>
    </div>
  );
}

export function RecoverySheetDialog({ onClose }: RecoverySheetDialogProps) {
  const { t } = useApp();
  return (
    <Modal onClose={() => undefined}>
      <div className="modal-head">
        <h2>{t("recovery_show")}</h2>
      </div>
      <div className="modal-body">
        <p>{t("recovery_gate_intro")}</p>
      </div>
      <div className="modal-foot">
        <button className="btn btn-out" onClick={() => onClose(false)}>
          {t("recovery_not_now")}
        </button>
      </div>
    </Modal>
  );
}

/** Opens a drawer at no float in both currencies unless one is open already. */
async function openEmptyDrawer(db: Parameters<typeof openDrawer>[0], userId: number) {
  if (await openDrawerSession(db)) return;
  await openDrawer(db, { openingCents: 0, openingKhr: 0, userId });
}

export function DrawerDialog({ mode, prompt, onClose, onDone, onSkip }: DrawerDialogProps) {
  const { t, db, user } = useApp();
  const opening = mode === "open";
  const finishOpen = () => {
    void openEmptyDrawer(db, user.id)
      .catch(() => undefined)
      .then(() => onDone());
  };
  const dismiss = () => (opening && prompt ? finishOpen() : onClose());
  const skip = () => (opening ? finishOpen() : (onSkip ?? onClose)());
  return (
    <Modal onClose={dismiss}>
      <div className="modal-head">
        <h2>{t(opening ? "open_drawer" : "close_drawer")}</h2>
      </div>
      <div className="modal-body">
        <p>{t(opening ? "open_drawer_note" : "close_drawer_skip_note")}</p>
      </div>
      <div className="modal-foot">
        <button className="btn btn-out" onClick={skip}>
          {t("skip")}
        </button>
      </div>
    </Modal>
  );
}

/** The encryption card draws nothing until its real card lands. */
export const EncryptionCard = () => null;

export function RestoreWizard({ onClose }: RestoreWizardProps) {
  const { t } = useApp();
  return (
    <Modal onClose={onClose}>
      <div className="modal-head">
        <h2>{t("restore_wizard")}</h2>
      </div>
      <div className="modal-foot">
        <button className="btn btn-out" onClick={onClose}>
          {t("close")}
        </button>
      </div>
    </Modal>
  );
}

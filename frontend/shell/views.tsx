// The one registry the root reads to pick the component of each view and of
// the dialogs it mounts. Point a line at the real screen once it works:
// one import per component, and the entries below stay as they are.
import type { ComponentType } from "react";
import type { Lang } from "./i18n";
import type { ViewFocus } from "./appContext";
import { RegisterView } from "../counter/RegisterView";
import { DashboardView } from "../counter/DashboardView";
import { CashView } from "../counter/CashView";
import { AlertsView } from "../counter/AlertsView";
import { BarcodesView } from "../stock/BarcodesView";
import { ProductsView } from "../stock/ProductsView";
import { InventoryView } from "../stock/InventoryView";
import { PurchasingView } from "../stock/PurchasingView";
import { SuppliersView } from "../stock/SuppliersView";
import { SettingsView } from "./SettingsView";
import { HelpView } from "./HelpView";
import { RecoveryScreen } from "../security/RecoveryScreen";
import { RecoverySheetDialog } from "../security/RecoverySheetDialog";
import { DrawerDialog } from "../counter/DrawerDialog";
import { CustomerDisplay } from "../counter/CustomerDisplay";
import { EncryptionCard } from "../security/EncryptionCard";
import { RestoreWizard } from "../security/RestoreWizard";

export interface RegisterViewProps {
  active: boolean;
}
export interface DashboardViewProps {
  go: (view: string, focus?: ViewFocus) => void;
}
export type CustomerDisplayProps = Record<string, never>;
export interface RecoveryScreenProps {
  lang: Lang;
  setLang: (lang: Lang) => void;
  reason: "no-key" | "key-unreadable" | "key-mismatch";
}
export interface RecoverySheetDialogProps {
  mode: "gate" | "settings";
  onClose: (saved: boolean) => void;
}
export interface RestoreWizardProps {
  onClose: () => void;
}
export interface DrawerDialogProps {
  mode: "open" | "close";
  prompt?: boolean;
  onClose: () => void;
  onDone: () => void;
  onSkip?: () => void;
}

export interface ViewRegistry {
  RegisterView: ComponentType<RegisterViewProps>;
  DashboardView: ComponentType<DashboardViewProps>;
  CashView: ComponentType;
  AlertsView: ComponentType;
  BarcodesView: ComponentType;
  ProductsView: ComponentType;
  InventoryView: ComponentType;
  PurchasingView: ComponentType;
  SuppliersView: ComponentType;
  SettingsView: ComponentType;
  HelpView: ComponentType;
  RecoveryScreen: ComponentType<RecoveryScreenProps>;
  RecoverySheetDialog: ComponentType<RecoverySheetDialogProps>;
  DrawerDialog: ComponentType<DrawerDialogProps>;
  CustomerDisplay: ComponentType<CustomerDisplayProps>;
  EncryptionCard: ComponentType;
  RestoreWizard: ComponentType<RestoreWizardProps>;
}

export const views: ViewRegistry = {
  RegisterView,
  DashboardView,
  CashView,
  AlertsView,
  BarcodesView,
  ProductsView,
  InventoryView,
  PurchasingView,
  SuppliersView,
  SettingsView,
  HelpView,
  RecoveryScreen,
  RecoverySheetDialog,
  DrawerDialog,
  CustomerDisplay,
  EncryptionCard,
  RestoreWizard,
};

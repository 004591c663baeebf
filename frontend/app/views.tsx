// The one registry the root reads to pick the component of each view and of
// the dialogs it mounts. Each screen owns its props type; screens never
// import this registry.
import type { ComponentType } from "react";
import { RegisterView, type RegisterViewProps } from "../counter/RegisterView";
import { DashboardView, type DashboardViewProps } from "../counter/DashboardView";
import { CashView } from "../counter/CashView";
import { AlertsView } from "../counter/AlertsView";
import { BarcodesView } from "../stock/BarcodesView";
import { ProductsView } from "../stock/ProductsView";
import { InventoryView } from "../stock/InventoryView";
import { PurchasingView } from "../stock/PurchasingView";
import { SuppliersView } from "../stock/SuppliersView";
import { SettingsView } from "./SettingsView";
import { HelpView } from "./HelpView";
import { RecoveryScreen, type RecoveryScreenProps } from "../security/RecoveryScreen";
import { RecoverySheetDialog, type RecoverySheetDialogProps } from "../security/RecoverySheetDialog";
import { DrawerDialog, type DrawerDialogProps } from "../counter/DrawerDialog";
import { CustomerDisplay, type CustomerDisplayProps } from "../counter/CustomerDisplay";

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
};

// The owner's settings: a column of cards, each reading what it needs from
// the application context. Nobody else gets past the first line.
import { AuditLogCard } from "../security/AuditLogCard";
import { EncryptionCard } from "../security/EncryptionCard";
import { UsersCard } from "../security/UsersCard";
import { CategoriesCard } from "../stock/CategoriesCard";
import { AboutCard } from "./AboutCard";
import { useApp } from "../shell/appContext";
import { BackupsCard } from "./BackupsCard";
import { MenuOrderCard } from "./MenuOrderCard";
import { PharmacyCard } from "./PharmacyCard";

export function SettingsView() {
  const { user, t } = useApp();
  if (user.role !== "owner") return <p className="note danger-note">{t("no_access")}</p>;
  return (
    <div className="settings">
      <div className="split">
        <PharmacyCard />
        <BackupsCard />
      </div>
      <EncryptionCard />
      <UsersCard />
      <CategoriesCard />
      <MenuOrderCard />
      <AuditLogCard />
      <AboutCard />
    </div>
  );
}

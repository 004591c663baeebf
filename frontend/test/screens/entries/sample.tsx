// The harness's own check: a screen that reads the context.
import { useApp } from "../../../shell/appContext";

export default function Sample() {
  const { t, user, rate } = useApp();
  return (
    <div className="card">
      <h2>{t("pos")}</h2>
      <p id="sample-user">
        {user.name} · {user.role} · {rate}
      </p>
    </div>
  );
}

// Test page that shows one screen inside a signed-in context over the demo
// data: ?screen=<entry>&role=owner|pharmacist|cashier&lang=en|km[&fresh=1].
// Each file in entries/ default-exports the component to show.
import { StrictMode, useEffect, useState, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import "../../app/page.css";
import { createBrowserAdapter } from "../../data/browserAdapter";
import { migrate } from "../../data/migrate";
import type { DbAdapter } from "../../data/adapter";
import { seedDemo } from "../../ledger/seed";
import type { UserRow } from "../../ledger/pins";
import { AppHarness } from "../appHarness";
import type { Lang } from "../../i18n";

const ENTRIES = import.meta.glob<{ default: ComponentType }>("./entries/*.tsx");
const query = new URLSearchParams(location.search);
const lang: Lang = query.get("lang") === "km" ? "km" : "en";

declare global {
  interface Window {
    /** The page's database, for tests that check what a screen wrote. */
    __screensDb?: DbAdapter;
    __screenViews?: string[];
    /** Set by the harness: the demo database's bytes (base64), seeded once per test file. */
    __screensImage?: string;
    /** Set by the harness: one statement to run on the database before the screen starts. */
    __screensSql?: string;
  }
}

async function start(): Promise<{ db: DbAdapter; user: UserRow; Screen: ComponentType }> {
  const image = query.has("fresh") ? undefined : window.__screensImage;
  const db = await createBrowserAdapter(image ? Uint8Array.from(atob(image), (c) => c.charCodeAt(0)) : undefined);
  if (!image) {
    await migrate(db);
    if (!query.has("fresh")) await seedDemo(db);
  }
  if (window.__screensSql) await db.run(window.__screensSql);
  const role = query.get("role") ?? "owner";
  let user = await db.get<UserRow>("SELECT * FROM users WHERE role = ? AND active = 1 ORDER BY id LIMIT 1", [role]);
  if (!user) {
    await db.run("INSERT INTO users(name, role, pin_hash, created_at) VALUES(?,?,NULL,?)", [
      `Test ${role}`,
      role,
      new Date().toISOString(),
    ]);
    user = (await db.get<UserRow>("SELECT * FROM users WHERE id = ?", [await db.lastId()]))!;
  }
  const load = ENTRIES[`./entries/${query.get("screen")}.tsx`];
  if (!load) throw new Error(`no screen entry "${query.get("screen")}"`);
  window.__screensDb = db;
  window.__screenViews = [];
  return { db, user, Screen: (await load()).default };
}
const started = start();

function Page() {
  const [ready, setReady] = useState<Awaited<typeof started> | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    started.then(setReady, (e: unknown) => setError(String(e)));
  }, []);
  if (error) return <p id="screens-error">{error}</p>;
  if (!ready) return <p>Quenby…</p>;
  const { db, user, Screen } = ready;
  return (
    <AppHarness options={{ db, user, lang, onGo: (v) => window.__screenViews!.push(v) }}>
      <div className="shell" lang={lang}>
        {/* The frame's sidebar column, empty, so a screen gets the width it has in the program. */}
        <aside className="sidebar" aria-hidden="true" />
        <div className="main">
          <main className="content" id="screen-ready">
            <Screen />
          </main>
        </div>
      </div>
    </AppHarness>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Page />
  </StrictMode>,
);

// Test page of the UI kit: every piece once, in English or Khmer (?lang=km).
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import "../../app/page.css";
import {
  DashboardSkeleton,
  Icon,
  ICON_NAMES,
  LogoMark,
  Modal,
  RielInput,
  RollingNumber,
  SuccessTick,
  TableWrap,
  ToastProvider,
  UsdInput,
  useToast,
} from "../../shell/ui";

const TEXTS = {
  en: {
    dash: "Dashboard", pos: "Register", cash: "Cash", inv: "Inventory", buy: "Purchasing",
    prod: "Products", bell: "Alerts", gear: "Settings", helpc: "Help", more: "More",
    pharmacy: "Riverside Pharmacy", rate: "Rate", signOut: "Sign out", title: "UI kit",
    crumb: "Building blocks of every screen", revenue: "Today's revenue", riel: "In riel",
    addSale: "Add a sale", save: "Save", cancel: "Cancel", delete: "Delete", more2: "Details",
    open: "Open dialog", nested: "Open another", close: "Close", amount: "Amount", note: "Note",
    good: "Saved", warn: "The rate is missing", toastGood: "Good toast", toastWarn: "Warning toast",
    paragraph: "Check the expiry date before selling a medicine.",
    expiring: "Expiring soon", inStock: "In stock", blocked: "Blocked", product: "Product", qty: "Quantity",
    dialogTitle: "Record an expense", nestedTitle: "Confirm", search: "Search products",
  },
  km: {
    dash: "ផ្ទាំងគ្រប់គ្រង", pos: "លក់", cash: "សាច់ប្រាក់", inv: "ស្តុក", buy: "ការទិញ",
    prod: "ផលិតផល", bell: "ការជូនដំណឹង", gear: "ការកំណត់", helpc: "ជំនួយ", more: "ច្រើនទៀត",
    pharmacy: "ឱសថស្ថានមាត់ទន្លេ", rate: "អត្រាប្តូរប្រាក់", signOut: "ចាកចេញ", title: "ឧបករណ៍ UI",
    crumb: "ផ្នែកនៃគ្រប់អេក្រង់", revenue: "ចំណូលថ្ងៃនេះ", riel: "ជាប្រាក់រៀល",
    addSale: "បន្ថែមការលក់", save: "រក្សាទុក", cancel: "បោះបង់", delete: "លុប", more2: "ព័ត៌មានលម្អិត",
    open: "បើកប្រអប់", nested: "បើកមួយទៀត", close: "បិទ", amount: "ចំនួនទឹកប្រាក់", note: "កំណត់ចំណាំ",
    good: "បានរក្សាទុក", warn: "មិនមានអត្រាប្តូរប្រាក់", toastGood: "សារល្អ", toastWarn: "សារព្រមាន",
    paragraph: "សូមពិនិត្យកាលបរិច្ឆេទផុតកំណត់ មុនពេលលក់ថ្នាំ។",
    expiring: "ជិតផុតកំណត់", inStock: "មានក្នុងស្តុក", blocked: "បានបិទ", product: "ផលិតផល", qty: "បរិមាណ",
    dialogTitle: "កត់ត្រាចំណាយ", nestedTitle: "បញ្ជាក់", search: "ស្វែងរកផលិតផល",
  },
};
type Lang = keyof typeof TEXTS;
type Texts = (typeof TEXTS)[Lang];

const VIEWS = ["dash", "pos", "cash", "inv", "buy", "prod", "bell", "gear", "helpc"] as const;
const TABS = ["dash", "pos", "cash", "inv"] as const;
const usd = (cents: number) => `$${(cents / 100).toLocaleString("en-US", { minimumFractionDigits: 2 })}`;
const riel = (n: number, lang: Lang) => `${n.toLocaleString(lang === "km" ? "km-KH" : "en-US")}៛`;

function Dialogs({ t }: { t: Texts }) {
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  const [amount, setAmount] = useState("");
  return (
    <>
      <button id="open-dialog" className="btn btn-pri" onClick={() => setOuter(true)}>{t.open}</button>
      {outer && (
        <Modal onClose={() => setOuter(false)}>
          <div className="modal-head">
            <h2>{t.dialogTitle}</h2>
            <button className="xbtn" aria-label={t.close} onClick={() => setOuter(false)}><Icon n="x" s={18} /></button>
          </div>
          <form className="modal-body" onSubmit={(e) => e.preventDefault()}>
            <div className="field">
              <label>{t.amount}</label>
              <UsdInput value={amount} onChange={setAmount} />
            </div>
            <div className="field">
              <label>{t.note}</label>
              <input id="dialog-note" />
            </div>
            <button id="open-nested" type="button" className="btn btn-out" onClick={() => setInner(true)}>{t.nested}</button>
            {inner && (
              <Modal onClose={() => setInner(false)}>
                <div className="modal-head">
                  <h2>{t.nestedTitle}</h2>
                  <button className="xbtn" aria-label={t.close} onClick={() => setInner(false)}><Icon n="x" s={18} /></button>
                </div>
                <div className="modal-body"><p>{t.paragraph}</p></div>
                <div className="modal-foot">
                  <button className="btn btn-pri" onClick={() => setInner(false)}>{t.close}</button>
                </div>
              </Modal>
            )}
          </form>
          <div className="modal-foot">
            <button id="dialog-cancel" className="btn btn-out" onClick={() => setOuter(false)}>{t.cancel}</button>
            <button id="dialog-save" className="btn btn-pri">{t.save}</button>
            <button id="dialog-hidden" className="btn btn-danger" hidden>{t.delete}</button>
          </div>
        </Modal>
      )}
    </>
  );
}

function Kit({ lang }: { lang: Lang }) {
  const t = TEXTS[lang];
  const toast = useToast();
  const [cents, setCents] = useState(999);
  const [usdText, setUsdText] = useState("12.50");
  const [rielText, setRielText] = useState("41,000");
  const setLang = (l: Lang) => {
    location.search = l === "km" ? "?lang=km" : "";
  };
  return (
    <div className="shell" lang={lang}>
      <aside className="sidebar">
        <div className="wordmark">
          <LogoMark h={34} />
          <div className="wm-text">
            <span className="name">Quen<span className="nm2">by</span></span>
            <span className="sub">{t.pharmacy}</span>
          </div>
        </div>
        <nav className="nav">
          {VIEWS.map((v) => (
            <button key={v} className={v === "dash" ? "on" : undefined}>
              <Icon n={v} s={20} />
              <span className="txt">{t[v]}</span>
              {v === "bell" && <span className="bdg">3</span>}
            </button>
          ))}
        </nav>
        <div className="side-foot">
          <div className="lang-sw">
            <button className={lang === "en" ? "on" : undefined} onClick={() => setLang("en")}>EN</button>
            <button className={lang === "km" ? "on" : undefined} onClick={() => setLang("km")}>ខ្មែរ</button>
          </div>
          <div className="rate-note">{t.rate} <span className="fig">{riel(4100, lang)}</span></div>
          <button className="logout"><Icon n="lock" /><span className="txt">{t.signOut}</span></button>
        </div>
      </aside>

      <main className="main">
        <header className="topbar">
          <div>
            <h1>{t.title}</h1>
            <div className="crumb">{t.crumb}</div>
          </div>
          <div className="top-actions">
            <button className="btn btn-out cd-btn"><Icon n="screen" />{t.more2}</button>
            <Dialogs t={t} />
          </div>
        </header>

        <div className="content">
          <div className="stat-row">
            <div className="stat">
              <div className="lbl"><Icon n="trend" s={15} />{t.revenue}</div>
              <div className="val"><RollingNumber text={usd(cents)} /></div>
              <div className="sub up">+12%</div>
            </div>
            <div className="stat">
              <div className="lbl"><Icon n="cash" s={15} />{t.riel}</div>
              <div className="val"><RollingNumber text={riel(cents * 41, lang)} /></div>
              <div className="sub down">−3%</div>
            </div>
            <div className="stat">
              <div className="lbl"><Icon n="check" s={15} />{t.good}</div>
              <div className="val" style={{ color: "var(--sage-text)" }}><SuccessTick size={30} /></div>
            </div>
          </div>

          <div className="card">
            <div className="card-head"><h2>{t.addSale}</h2><span className="hint">{t.crumb}</span></div>
            <div className="chips" style={{ alignItems: "center" }}>
              <button id="add-sale" className="btn btn-pri" onClick={() => setCents((c) => c + 1)}><Icon n="plus" />{t.addSale}</button>
              <button className="btn btn-out">{t.cancel}</button>
              <button className="btn btn-danger"><Icon n="trash" />{t.delete}</button>
              <button className="btn btn-pri" disabled>{t.save}</button>
              <button className="btn-ghost">{t.more2}</button>
              <button className="btn btn-out btn-sm">{t.close}</button>
              <button id="toast-good" className="btn btn-out" onClick={() => toast(t.good)}>{t.toastGood}</button>
              <button id="toast-warn" className="btn btn-out" onClick={() => toast(t.warn, "warn")}>{t.toastWarn}</button>
            </div>
          </div>

          <div className="split">
            <div className="card">
              <div className="form-grid">
                <div className="field req">
                  <label>{t.amount} ($)</label>
                  <UsdInput value={usdText} onChange={setUsdText} />
                </div>
                <div className="field bad">
                  <label>{t.amount} (៛)</label>
                  <RielInput value={rielText} onChange={setRielText} />
                </div>
              </div>
              <div style={{ height: 12 }} />
              <div className="search-box">
                <Icon n="search" s={17} />
                <input placeholder={t.search} />
              </div>
              <div style={{ height: 12 }} />
              <div className="seg">
                <button className="on">{t.dash}</button>
                <button>{t.pos}</button>
                <button>{t.cash}</button>
              </div>
            </div>
            <div className="card">
              <p id="khmer-text" className="note">{t.paragraph}</p>
              <div style={{ height: 10 }} />
              <p className="danger-note">{t.warn}</p>
              <div className="kv"><span>{t.revenue}</span><span>{usd(cents)}</span></div>
              <div className="kv"><span>{t.riel}</span><span id="khmer-mono">{riel(cents * 41, lang)} · {t.riel}</span></div>
              <div style={{ display: "flex", gap: 6, flexWrap: "wrap", marginTop: 10 }}>
                <span className="bdg bdg-good"><Icon n="check" s={11} />{t.inStock}</span>
                <span className="bdg bdg-warn">{t.expiring}</span>
                <span className="bdg bdg-bad">{t.blocked}</span>
                <span className="bdg bdg-info">{t.note}</span>
                <span className="bdg bdg-mute">{t.more2}</span>
              </div>
            </div>
          </div>

          <TableWrap>
            <table>
              <thead><tr><th>{t.product}</th><th className="r">{t.qty}</th><th className="r">{t.amount}</th></tr></thead>
              <tbody>
                <tr><td>Paracetamol 500 mg<span className="n2">{t.inStock}</span></td><td className="r num">120</td><td className="r num">$0.15</td></tr>
                <tr><td>Amoxicillin 250 mg<span className="n2">{t.expiring}</span></td><td className="r num">36</td><td className="r num">$0.42</td></tr>
                <tr className="blocked"><td>ORS sachet<span className="n2">{t.blocked}</span></td><td className="r num">8</td><td className="r num">$0.30</td></tr>
              </tbody>
            </table>
          </TableWrap>

          <div className="card">
            <div className="card-head"><h2>Icons</h2><span className="hint">{ICON_NAMES.length}</span></div>
            <div style={{ display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(86px, 1fr))", gap: 8 }}>
              {ICON_NAMES.map((n) => (
                <div key={n} style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 4, color: "var(--forest)" }}>
                  <Icon n={n} s={22} />
                  <span className="mono" style={{ fontSize: ".72rem", color: "var(--ink-mute)" }}>{n}</span>
                </div>
              ))}
            </div>
            <div style={{ display: "flex", gap: 12, marginTop: 12, background: "var(--forest-deep)", padding: 12, borderRadius: 12 }}>
              <LogoMark h={48} />
              <LogoMark h={48} body="#252931" spike="#A93033" />
            </div>
          </div>

          <DashboardSkeleton />
        </div>
      </main>

      <nav className="m-tabs">
        {TABS.map((v) => (
          <button key={v} className={v === "dash" ? "on" : undefined}>
            <Icon n={v} s={20} />
            <span className="lbl">{t[v]}</span>
            {v === "cash" && <span className="bdg">2</span>}
          </button>
        ))}
        <button><Icon n="menu" s={20} /><span className="lbl">{t.more}</span></button>
      </nav>
    </div>
  );
}

const lang: Lang = new URLSearchParams(location.search).get("lang") === "km" ? "km" : "en";
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ToastProvider lang={lang}>
      <Kit lang={lang} />
    </ToastProvider>
  </StrictMode>,
);

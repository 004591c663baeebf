// The built-in manual: a sticky bar of chapter chips over one card per
// chapter. The current chip follows presses only, never the scrolling, so it
// always names the chapter the user asked for.
import { useEffect, useRef, useState } from "react";
import { ownerResetAvailable, supportCanHelp } from "../security/vault";
import { isDesktopShell, useApp } from "../shell/appContext";
import { HELP_CHAPTERS, pick, shownOn, type HelpChapter, type Install } from "./helpChapters";
import type { Lang } from "../i18n";
import { Icon } from "../shell/ui";

// The build carries the screenshots as assets; a missing file shows no picture.
const SHOTS = import.meta.glob<string>("../assets/help/*.jpg", { eager: true, query: "?url", import: "default" });

// Every picture is a 1280 x 800 screen.
const SHOT_WIDTH = 1280;
const SHOT_HEIGHT = 800;

export function shotUrl(file: string): string | undefined {
  return SHOTS[`../assets/help/${file}`];
}

function Chapter({ chapter, lang, install }: { chapter: HelpChapter; lang: Lang; install: Install }) {
  const title = pick(chapter.title, lang);
  const src = chapter.shot ? shotUrl(chapter.shot) : undefined;
  return (
    <section id={`help-${chapter.id}`} className="card help-chapter">
      <h3>
        <span className="help-tile" aria-hidden="true">
          <Icon n={chapter.icon} s={16} />
        </span>
        {title}
      </h3>
      <div className="help-text">
        {shownOn(chapter.body, install).map((p, i) => (
          <p key={i}>{pick(p, lang)}</p>
        ))}
        {chapter.steps && (
          <ol className="help-steps">
            {shownOn(chapter.steps, install).map((s, i) => (
              <li key={i}>{pick(s, lang)}</li>
            ))}
          </ol>
        )}
        {shownOn(chapter.after ?? [], install).map((p, i) => (
          <p key={i} className="help-after">
            {pick(p, lang)}
          </p>
        ))}
      </div>
      {/* The size reserves the picture's room before it loads, so a jump lands where it aimed. */}
      {src && <img className="help-shot" src={src} alt={title} width={SHOT_WIDTH} height={SHOT_HEIGHT} loading="lazy" decoding="async" />}
    </section>
  );
}

export function HelpView() {
  const { lang, vault } = useApp();
  // The root mounts the view afresh each time it is shown, so this starts at the first chapter.
  const [current, setCurrent] = useState(HELP_CHAPTERS[0].id);
  // Outside the desktop shell there is no reset to ask about.
  const [ownerReset, setOwnerReset] = useState<boolean | null>(isDesktopShell() ? null : false);
  useEffect(() => {
    if (!isDesktopShell()) return;
    let live = true;
    void ownerResetAvailable().then((available) => live && setOwnerReset(available));
    return () => {
      live = false;
    };
  }, []);
  const install: Install = { support: supportCanHelp(vault), ownerReset };

  const bar = useRef<HTMLElement>(null);

  const jump = (id: string) => {
    setCurrent(id);
    const section = document.getElementById(`help-${id}`);
    if (!section) return;
    // On a narrow screen, or in Khmer, the wrapped chips can stand taller than
    // the section's 160px margin; the head must still land below them.
    const barHeight = bar.current?.offsetHeight ?? 0;
    section.style.scrollMarginTop = barHeight + 14 > 160 ? `${barHeight + 14}px` : "";
    section.scrollIntoView({ behavior: "smooth", block: "start" });
  };

  return (
    <div className="help-view">
      <nav ref={bar} className="help-chips" aria-label={pick({ en: "Chapters", km: "ជំពូក" }, lang)}>
        {HELP_CHAPTERS.map((c) => (
          <button
            key={c.id}
            type="button"
            className={c.id === current ? "chip on" : "chip"}
            aria-current={c.id === current ? "true" : undefined}
            onClick={() => jump(c.id)}
          >
            <Icon n={c.icon} s={14} />
            {pick(c.title, lang)}
          </button>
        ))}
      </nav>
      {HELP_CHAPTERS.map((c) => (
        <Chapter key={c.id} chapter={c} lang={lang} install={install} />
      ))}
    </div>
  );
}

// Walks every table of the open view from its top to its end, the page and
// each frame that scrolls on its own, a screenful and the rows drawn beyond it
// at a time, and answers what keeps a column from showing whole: a cell (a
// head too) whose content is wider than its column, a table wider than its
// frame. Read by the window drivers (list_columns_desktop.py) and by the
// browser tests (tableFrames.browser.test.ts), so both engines are held to
// one measure. An expression whose value is a promise of what it found.
(async () => {
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const tables = [...document.querySelectorAll("main .tbl-wrap > table")].filter((t) => t.getBoundingClientRect().width > 0);
  // Per column, the cell most over its width and the rows with one; tables wider than their frames.
  const cut = new Map();
  const wide = new Set();
  const rows = new Set();
  const text = (cell) => cell.innerText.replace(/\s+/g, " ").trim().slice(0, 40);
  // A table by its class, or by the heading of the section it stands in.
  const named = (table) => table.className || table.closest("section")?.querySelector("h2, h3")?.textContent || "table";
  const look = (table) => {
    const frame = table.parentElement;
    const name = named(table);
    if (table.offsetWidth > frame.clientWidth + 1) wide.add(`${name}: columns of ${table.offsetWidth} px in a frame of ${frame.clientWidth}`);
    const heads = [...(table.tHead?.rows[0]?.cells ?? [])].map((h) => text(h) || `column ${h.cellIndex + 1}`);
    for (const row of [table.tHead?.rows[0], ...[...table.tBodies].flatMap((b) => [...b.rows])]) {
      if (!row || row.classList.contains("win-spacer")) continue;
      // A row of a list drawn as seen by its place in the list, another by its place in the table.
      const body = row.parentElement.tagName === "TBODY";
      const key = body ? `${name}#${row.dataset.index ?? `r${row.sectionRowIndex}`}` : `${name} head`;
      if (body) rows.add(key);
      let k = 0;
      for (const cell of row.cells) {
        if (cell.colSpan === 1 && cell.scrollWidth > cell.clientWidth + 1) {
          const column = `${name}, ${heads[k]}`;
          const was = cut.get(column) ?? { over: 0, said: "", rows: new Set() };
          const over = cell.scrollWidth - cell.clientWidth;
          if (over > was.over) Object.assign(was, { over, said: `"${text(cell)}" needs ${cell.scrollWidth} px in a column of ${cell.clientWidth}` });
          was.rows.add(key);
          cut.set(column, was);
        }
        k += cell.colSpan;
      }
    }
  };
  // One scroller from its top to its end; `box` null for the page. Each step
  // puts the last row drawn of a list drawn as seen at the top: every row
  // drawn beyond the screen's edge is looked at before it is passed.
  const walk = async (box, within) => {
    const height = () => (box ? box.clientHeight : innerHeight);
    const at = () => (box ? box.scrollTop : scrollY);
    const end = () => (box ? box.scrollHeight - box.clientHeight : document.documentElement.scrollHeight - innerHeight);
    const to = (y) => (box ? box.scrollTo(0, y) : scrollTo(0, y));
    const origin = () => (box ? box.getBoundingClientRect().top + box.clientTop - box.scrollTop : -scrollY);
    const next = () => {
      const lasts = within.flatMap((t) => {
        const last = [...t.querySelectorAll(":scope > tbody > tr[data-index]")].at(-1);
        const y = last?.nextElementSibling?.classList.contains("win-spacer") ? last.getBoundingClientRect().top - origin() : -1;
        return y > at() + 1 ? [y] : [];
      });
      return lasts.length > 0 ? Math.min(...lasts) : at() + height();
    };
    for (let steps = 0; steps < 2000; steps++) {
      await frames();
      within.forEach(look);
      if (at() >= end() - 1) break;
      to(next());
    }
  };
  const own = tables.filter((t) => ["auto", "scroll"].includes(getComputedStyle(t.parentElement).overflowY));
  scrollTo(0, 0);
  await walk(null, tables.filter((t) => !own.includes(t)));
  for (const t of own) {
    t.parentElement.scrollIntoView({ block: "center" });
    t.parentElement.scrollTo(0, 0);
    await walk(t.parentElement, [t]);
    t.parentElement.scrollTo(0, 0);
  }
  scrollTo(0, 0);
  await frames();
  return { tables: tables.map(named), rows: rows.size, cut: [...cut].map(([column, c]) => `${column}: ${c.said} (${c.rows.size} rows cut)`), wide: [...wide] };
})()

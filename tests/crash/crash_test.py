#!/usr/bin/env python3
"""Kill tests: quenby-host doing real work is killed with SIGKILL at random
moments, and the next start must find everything whole.

  sales    the page's own ledger (recordSale, recordReturn, receiveDelivery,
           bundled from frontend/ for Node) writes over the desktop adapter
           to quenby-host, on the schema the nine migrations build;
           afterwards db_open works, integrity_check is ok, every sale,
           return and delivery is whole or absent, every acknowledged one
           is there and each batch's quantity is the sum of its movements.
           Needs node and frontend/node_modules.
  backups  a child writes backups one after another; every backup it
           acknowledged still passes the restore check.
  encrypt  a child opens a plain database, which is encrypted in place;
           afterwards it opens, encrypted, with every row.
  keyfile  a child rewrites the key file and its copy again and again;
           afterwards the key file still opens the database.

  crash_test.py --host build/quenby-host [--sales N] [--backups N]
                [--encrypt N] [--keyfile N] [--seed S]
"""
import argparse
import base64
import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

APP = "com.brackmoor.quenby"
FRONTEND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "frontend")

# The tables a sale touches, in the shape the migrations give them: the
# backups, encryption and key-file scenarios work on this small shop.
SCHEMA = [
    "CREATE TABLE schema_migrations (id INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)",
    "INSERT INTO schema_migrations(id, applied_at) VALUES (1, '2024-01-01T00:00:00Z')",
    "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL)",
    "INSERT INTO users(id, name) VALUES (1, 'Sokha')",
    """CREATE TABLE audit_log (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, user_id INTEGER,
       action TEXT NOT NULL, entity TEXT, entity_id INTEGER, detail TEXT)""",
    "CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, name_en TEXT NOT NULL, price_cents INTEGER NOT NULL)",
    """CREATE TABLE product_batches (id INTEGER PRIMARY KEY AUTOINCREMENT,
       product_id INTEGER NOT NULL REFERENCES products(id), batch_no TEXT NOT NULL, expiry TEXT,
       qty_remaining INTEGER NOT NULL, unit_cost_cents INTEGER NOT NULL, unit_cost_mcents INTEGER)""",
    """CREATE TABLE sales (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, kind TEXT NOT NULL,
       subtotal_cents INTEGER NOT NULL, discount_cents INTEGER NOT NULL, total_cents INTEGER NOT NULL,
       cost_cents INTEGER NOT NULL, khr_rate INTEGER, user_id INTEGER NOT NULL REFERENCES users(id),
       approved_by INTEGER)""",
    """CREATE TABLE sale_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id INTEGER NOT NULL REFERENCES sales(id),
       product_id INTEGER NOT NULL REFERENCES products(id), uom_id INTEGER, uom_label TEXT NOT NULL,
       entered_qty INTEGER NOT NULL, base_qty INTEGER NOT NULL, unit_price_cents INTEGER NOT NULL,
       net_cents INTEGER)""",
    """CREATE TABLE sale_items (id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id INTEGER NOT NULL REFERENCES sales(id),
       sale_line_id INTEGER REFERENCES sale_lines(id), product_id INTEGER NOT NULL REFERENCES products(id),
       batch_id INTEGER NOT NULL REFERENCES product_batches(id), qty INTEGER NOT NULL,
       unit_price_cents INTEGER NOT NULL, unit_cost_cents INTEGER NOT NULL, unit_cost_mcents INTEGER)""",
    """CREATE TABLE stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT NULL, type TEXT NOT NULL,
       product_id INTEGER NOT NULL REFERENCES products(id), batch_id INTEGER NOT NULL REFERENCES product_batches(id),
       qty INTEGER NOT NULL, ref_table TEXT, ref_id INTEGER, user_id INTEGER)""",
    """CREATE TABLE sale_payments (id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id INTEGER NOT NULL REFERENCES sales(id),
       method TEXT NOT NULL, amount_cents INTEGER NOT NULL, tendered_amount INTEGER, tendered_currency TEXT,
       change_cents INTEGER NOT NULL DEFAULT 0, reference TEXT)""",
    "CREATE INDEX idx_movements_batch ON stock_movements(batch_id)",
    "CREATE INDEX idx_sale_lines_sale ON sale_lines(sale_id)",
    "CREATE INDEX idx_sale_items_line ON sale_items(sale_line_id)",
    "CREATE INDEX idx_sale_items_sale ON sale_items(sale_id)",
    "CREATE INDEX idx_movements_ref ON stock_movements(ref_table, ref_id)",
    "CREATE INDEX idx_payments_sale ON sale_payments(sale_id)",
    "CREATE INDEX idx_audit_entity ON audit_log(entity_id)",
]
PRODUCTS = [("Paracetamol 500 mg", 150), ("Amoxicillin 250 mg", 420), ("ORS sachet", 60), ("Vitamin C", 90)]

# Each is a count of broken things; all must be 0.
WHOLE_SALE_CHECKS = {
    "sales without lines": "SELECT count(*) AS n FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_lines l WHERE l.sale_id = s.id)",
    "lines without items": "SELECT count(*) AS n FROM sale_lines l WHERE NOT EXISTS (SELECT 1 FROM sale_items i WHERE i.sale_line_id = l.id)",
    "sales without payment legs": "SELECT count(*) AS n FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_payments p WHERE p.sale_id = s.id)",
    "sales whose legs do not add up": """SELECT count(*) AS n FROM sales s
        WHERE s.total_cents <> (SELECT COALESCE(SUM(amount_cents), 0) FROM sale_payments p WHERE p.sale_id = s.id)""",
    "sales without exactly one audit row": """SELECT count(*) AS n FROM sales s
        WHERE (SELECT count(*) FROM audit_log a WHERE a.action = 'SALE' AND a.entity_id = s.id) <> 1""",
    "sales whose items and movements differ": """SELECT count(*) AS n FROM sales s
        WHERE (SELECT count(*) FROM sale_items i WHERE i.sale_id = s.id)
           <> (SELECT count(*) FROM stock_movements m WHERE m.ref_table = 'sales' AND m.ref_id = s.id)""",
    "lines whose items miss their quantity": """SELECT count(*) AS n FROM sale_lines l
        WHERE l.base_qty <> (SELECT COALESCE(SUM(qty), 0) FROM sale_items i WHERE i.sale_line_id = l.id)""",
    "orphan lines": "SELECT count(*) AS n FROM sale_lines l WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = l.sale_id)",
    "orphan items": "SELECT count(*) AS n FROM sale_items i WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = i.sale_id)",
    "orphan payment legs": "SELECT count(*) AS n FROM sale_payments p WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = p.sale_id)",
    "orphan sale movements": """SELECT count(*) AS n FROM stock_movements m WHERE m.ref_table = 'sales'
        AND NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = m.ref_id)""",
    "orphan sale audit rows": """SELECT count(*) AS n FROM audit_log a WHERE a.action = 'SALE'
        AND NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = a.entity_id)""",
    "batches off their movements": """SELECT count(*) AS n FROM product_batches b
        WHERE b.qty_remaining <> (SELECT COALESCE(SUM(qty), 0) FROM stock_movements m WHERE m.batch_id = b.id)""",
}


# The same, on the real schema after the migrations, as the page's ledger
# writes it: sales and returns (rows of `sales`), and deliveries.
LEDGER_CHECKS = {
    "sales without lines": "SELECT count(*) AS n FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_lines l WHERE l.sale_id = s.id)",
    "lines without items": "SELECT count(*) AS n FROM sale_lines l WHERE NOT EXISTS (SELECT 1 FROM sale_items i WHERE i.sale_line_id = l.id)",
    "lines whose items miss their quantity": """SELECT count(*) AS n FROM sale_lines l
        WHERE l.base_qty <> (SELECT COALESCE(SUM(qty), 0) FROM sale_items i WHERE i.sale_line_id = l.id)""",
    "sales without payment legs": "SELECT count(*) AS n FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_payments p WHERE p.sale_id = s.id)",
    "sales whose legs do not add up": """SELECT count(*) AS n FROM sales s
        WHERE s.total_cents <> (SELECT COALESCE(SUM(amount_cents), 0) FROM sale_payments p WHERE p.sale_id = s.id)""",
    "sales or returns without exactly one audit row": """SELECT count(*) AS n FROM sales s
        WHERE (SELECT count(*) FROM audit_log a WHERE a.action = s.kind AND a.entity = 'sales' AND a.entity_id = s.id) <> 1""",
    "sales or returns whose items and movements differ": """SELECT count(*) AS n FROM sales s
        WHERE (SELECT count(*) FROM sale_items i WHERE i.sale_id = s.id)
           <> (SELECT count(*) FROM stock_movements m WHERE m.ref_table = 'sales' AND m.ref_id = s.id)""",
    "returns of no sale": """SELECT count(*) AS n FROM sales s WHERE s.kind = 'RETURN'
        AND NOT EXISTS (SELECT 1 FROM sales o WHERE o.id = s.original_sale_id AND o.kind = 'SALE')""",
    "deliveries without items": """SELECT count(*) AS n FROM purchases p
        WHERE NOT EXISTS (SELECT 1 FROM purchase_items i WHERE i.purchase_id = p.id)""",
    "delivery items without their batch's receipt": """SELECT count(*) AS n FROM purchase_items i
        WHERE NOT EXISTS (SELECT 1 FROM stock_movements m WHERE m.type = 'RECEIVE' AND m.ref_table = 'purchases'
                          AND m.ref_id = i.purchase_id AND m.batch_id = i.batch_id AND m.qty = i.qty)""",
    "deliveries without exactly one audit row": """SELECT count(*) AS n FROM purchases p
        WHERE (SELECT count(*) FROM audit_log a WHERE a.action = 'RECEIVE_DELIVERY' AND a.entity_id = p.id) <> 1""",
    "orphan lines": "SELECT count(*) AS n FROM sale_lines l WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = l.sale_id)",
    "orphan items": "SELECT count(*) AS n FROM sale_items i WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = i.sale_id)",
    "orphan payment legs": "SELECT count(*) AS n FROM sale_payments p WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = p.sale_id)",
    "orphan movements": """SELECT count(*) AS n FROM stock_movements m WHERE
        (m.ref_table = 'sales' AND NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = m.ref_id))
        OR (m.ref_table = 'purchases' AND NOT EXISTS (SELECT 1 FROM purchases p WHERE p.id = m.ref_id))""",
    "orphan batches": """SELECT count(*) AS n FROM product_batches b
        WHERE NOT EXISTS (SELECT 1 FROM purchases p WHERE p.id = b.purchase_id)""",
    "orphan audit rows": """SELECT count(*) AS n FROM audit_log a WHERE
        (a.action IN ('SALE', 'RETURN') AND NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = a.entity_id))
        OR (a.action = 'RECEIVE_DELIVERY' AND NOT EXISTS (SELECT 1 FROM purchases p WHERE p.id = a.entity_id))""",
    "batches off their movements": """SELECT count(*) AS n FROM product_batches b
        WHERE b.qty_remaining <> (SELECT COALESCE(SUM(qty), 0) FROM stock_movements m WHERE m.batch_id = b.id)""",
}


class Failed(Exception):
    pass


class Died(Exception):
    """The child went away (it was killed) before it answered."""


class Host:
    def __init__(self, exe, home):
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = os.path.join(home, "data")
        env["XDG_STATE_HOME"] = os.path.join(home, "state")
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)

    def call(self, cmd, args=None, raw=None):
        req = {"window": "main", "cmd": cmd}
        if raw is not None:
            req["bytes"] = base64.b64encode(raw).decode()
        else:
            req["args"] = args if args is not None else {}
        try:
            self.proc.stdin.write((json.dumps(req) + "\n").encode())
            self.proc.stdin.flush()
            line = self.proc.stdout.readline()
        except (BrokenPipeError, ValueError, OSError):
            raise Died()
        if not line:
            raise Died()
        return json.loads(line)

    def ok(self, cmd, args=None, raw=None):
        a = self.call(cmd, args, raw)
        if "ok" not in a:
            raise Failed(f"{cmd} {json.dumps(args)[:200]}: {a.get('err')}")
        return a["ok"]

    def run(self, sql, params=()):
        return self.ok("db_execute", {"sql": sql, "params": list(params)})

    def select(self, sql, params=()):
        return self.ok("db_select", {"sql": sql, "params": list(params)})

    def kill_after(self, seconds):
        def fire():
            try:
                self.proc.send_signal(signal.SIGKILL)
            except ProcessLookupError:
                pass
        t = threading.Timer(seconds, fire)
        t.start()
        return t

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        self.proc.wait(timeout=60)
        self.proc.stdout.close()

    def reap(self):
        # When the work ended before the timer fired, the kill comes now.
        try:
            self.proc.send_signal(signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait(timeout=60)
        for f in (self.proc.stdin, self.proc.stdout):
            try:
                f.close()
            except OSError:
                pass


def data_folder(home):
    return os.path.join(home, "data", APP)


def fresh_home(base, name):
    home = os.path.join(base, name)
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(os.path.join(home, "data"))
    os.makedirs(os.path.join(home, "state"))
    return home


def create_shop(h):
    for s in SCHEMA:
        h.run(s)
    for name, price in PRODUCTS:
        pid = h.run("INSERT INTO products(name_en, price_cents) VALUES (?, ?)", [name, price])["last_insert_id"]
        for n in range(2):
            receive(h, pid, f"B{pid}-{n}", 30)


def receive(h, product_id, batch_no, qty):
    now = "2024-06-01T08:00:00Z"
    bid = h.run("INSERT INTO product_batches(product_id, batch_no, expiry, qty_remaining, unit_cost_cents, unit_cost_mcents)"
                " VALUES (?, ?, '2027-01-01', ?, 50, 50000)", [product_id, batch_no, qty])["last_insert_id"]
    h.run("INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, user_id)"
          " VALUES (?, 'RECEIVE', ?, ?, ?, 'product_batches', ?, 1)", [now, product_id, bid, qty, bid])


def record_sale(h, rng):
    """One sale as recordSale sends it: stock lowered, then the sale, its
    lines with their items and movements, payment legs and the audit row."""
    at = "2024-06-01T%02d:%02d:%02dZ" % (rng.randrange(8, 20), rng.randrange(60), rng.randrange(60))
    h.run("BEGIN IMMEDIATE")
    lines = []
    for pid in rng.sample(range(1, len(PRODUCTS) + 1), rng.randint(1, 3)):
        qty = rng.randint(1, 3)
        batches = h.select("SELECT id, qty_remaining, unit_cost_cents, unit_cost_mcents FROM product_batches"
                           " WHERE product_id = ? AND qty_remaining > 0 ORDER BY expiry, id", [pid])
        if sum(b["qty_remaining"] for b in batches) < qty:
            # Restocked inside the same transaction, as a delivery would.
            receive(h, pid, f"R{pid}-{rng.randrange(10**9)}", 40)
            batches = h.select("SELECT id, qty_remaining, unit_cost_cents, unit_cost_mcents FROM product_batches"
                               " WHERE product_id = ? AND qty_remaining > 0 ORDER BY expiry, id", [pid])
        taken, left = [], qty
        for b in batches:
            if left == 0:
                break
            q = min(left, b["qty_remaining"])
            taken.append((b, q))
            left -= q
        for b, q in taken:
            h.run("UPDATE product_batches SET qty_remaining = qty_remaining - ? WHERE id = ?", [q, b["id"]])
        lines.append((pid, qty, PRODUCTS[pid - 1][1], taken))
    subtotal = sum(q * price for _, q, price, _ in lines)
    cost = sum(b["unit_cost_cents"] * q for *_, taken in lines for b, q in taken)
    sale = h.run("INSERT INTO sales(at, kind, subtotal_cents, discount_cents, total_cents, cost_cents, khr_rate, user_id,"
                 " approved_by) VALUES(?,?,?,?,?,?,?,?,?)", [at, "SALE", subtotal, 0, subtotal, cost, 4100, 1, None])
    sale_id = sale["last_insert_id"]
    for pid, qty, price, taken in lines:
        line_id = h.run("INSERT INTO sale_lines(sale_id, product_id, uom_id, uom_label, entered_qty, base_qty,"
                        " unit_price_cents, net_cents) VALUES(?,?,?,?,?,?,?,?)",
                        [sale_id, pid, None, "tablet", qty, qty, price, qty * price])["last_insert_id"]
        for b, q in taken:
            h.run("INSERT INTO sale_items(sale_id, sale_line_id, product_id, batch_id, qty, unit_price_cents,"
                  " unit_cost_cents, unit_cost_mcents) VALUES(?,?,?,?,?,?,?,?)",
                  [sale_id, line_id, pid, b["id"], q, price, b["unit_cost_cents"], b["unit_cost_mcents"]])
            h.run("INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, user_id)"
                  " VALUES(?,?,?,?,?,?,?,?)", [at, "SALE", pid, b["id"], -q, "sales", sale_id, 1])
    if rng.random() < 0.3 and subtotal > 1:
        usd = subtotal // 2
        legs = [("CASH_USD", usd, usd, "USD", 0), ("CASH_KHR", subtotal - usd, (subtotal - usd) * 41, "KHR", 0)]
    else:
        legs = [("CASH_USD", subtotal, subtotal + 100, "USD", 100)]
    for method, amount, tendered, currency, change in legs:
        h.run("INSERT INTO sale_payments(sale_id, method, amount_cents, tendered_amount, tendered_currency,"
              " change_cents, reference) VALUES(?,?,?,?,?,?,?)", [sale_id, method, amount, tendered, currency, change, None])
    h.run("INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail) VALUES(?,?,?,?,?,?)",
          [at, 1, "SALE", "sales", sale_id, f"{len(lines)} lines, total {subtotal} cents"])
    h.run("COMMIT")


def count(h, sql, params=()):
    return h.select(sql, params)[0]["n"]


def check_database(h, what, checks=WHOLE_SALE_CHECKS):
    info = h.ok("db_open")
    rows = h.select("PRAGMA integrity_check")
    if [list(r.values())[0] for r in rows] != ["ok"]:
        raise Failed(f"{what}: integrity_check says {rows}")
    for name, sql in checks.items():
        n = count(h, sql)
        if n:
            raise Failed(f"{what}: {n} {name}")
    return info


def build_driver(base):
    """Bundles the page's ledger writer (frontend/test/crashDriver.ts) for Node."""
    out = os.path.join(base, "driver")
    script = ("import { build } from 'vite';"
              "await build({ configFile: false, logLevel: 'error', ssr: { noExternal: true },"
              f" build: {{ ssr: 'test/crashDriver.ts', outDir: {json.dumps(out)}, emptyOutDir: true }} }});")
    done = subprocess.run(["node", "--input-type=module", "-e", script], cwd=FRONTEND,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise Failed("bundling the ledger writer: " + done.stdout.decode(errors="replace")[-2000:])
    with open(os.path.join(out, "package.json"), "w") as f:
        f.write('{"type": "module"}')
    return os.path.join(out, "crashDriver.js")


def drive(exe, driver, home, seed, mode, kill_after=None):
    """Runs the ledger writer to its end (or, with `kill_after`, until its
    backend is killed that many seconds after it started): the writes it
    acknowledged, as (kind, id) pairs."""
    env = dict(os.environ, QUENBY_HOST=exe)
    proc = subprocess.Popen(["node", driver, home, str(seed), mode], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env=env)
    timer = None
    acked, last, said = [], "", []
    try:
        for raw in proc.stdout:
            last = raw.decode(errors="replace").strip()
            said.append(last)
            kind, _, value = last.partition(" ")
            if kind == "host" and kill_after is not None:
                pid = int(value)
                timer = threading.Timer(kill_after, lambda: os.kill(pid, signal.SIGKILL))
                timer.start()
            elif kind in ("sale", "return", "delivery"):
                acked.append((kind, int(value)))
    finally:
        if timer:
            timer.cancel()
        rc = proc.wait(timeout=60)
    wanted = "ended" if kill_after is not None else None
    if rc != 0 or (wanted and last != wanted):
        tail = "\n".join(line for line in said[-30:] if not line.split(" ")[0] in ("sale", "return", "delivery"))
        raise Failed(f"the ledger writer ({mode}) stopped with {rc}:\n{tail}")
    return acked


def scenario_sales(exe, base, kills, rng):
    """Kills during the ledger's own sales, returns and deliveries."""
    driver = build_driver(base)
    home = fresh_home(base, "sales")
    acked = drive(exe, driver, home, rng.randrange(2**31), "setup")
    for i in range(kills):
        h = Host(exe, home)
        check_database(h, f"sales kill {i}", LEDGER_CHECKS)
        for kind, table, want in (("sale", "sales", "SALE"), ("return", "sales", "RETURN"), ("delivery", "purchases", None)):
            ids = [n for k, n in acked if k == kind]
            if not ids:
                continue
            found = h.select(f"SELECT count(*) AS n FROM {table} WHERE id IN ({','.join('?' * len(ids))})"
                             + (" AND kind = ?" if want else ""), ids + ([want] if want else []))[0]["n"]
            if found != len(ids):
                raise Failed(f"sales kill {i}: {len(ids) - found} of {len(ids)} acknowledged {kind} writes missing")
        have = count(h, "SELECT (SELECT count(*) FROM sales) + (SELECT count(*) FROM purchases) AS n")
        h.close()
        # Every acknowledged write is there; at most the one in flight more.
        if not len(acked) <= have <= len(acked) + 1:
            raise Failed(f"sales kill {i}: {len(acked)} writes acknowledged, {have} found")
        acked += [("found", 0)] * (have - len(acked))
        acked += drive(exe, driver, home, rng.randrange(2**31), "work", kill_after=rng.uniform(0.0, 0.3))
    h = Host(exe, home)
    check_database(h, "sales end", LEDGER_CHECKS)
    h.close()
    kinds = {k: sum(1 for a, _ in acked if a == k) for k in ("sale", "return", "delivery")}
    return ", ".join(f"{n} {k} writes" for k, n in kinds.items()) + " acknowledged"


def restorable(h, path, what):
    with open(path, "rb") as f:
        data = f.read()
    check = h.ok("restore_stage", raw=data)
    h.ok("restore_cancel")
    if not (isinstance(check, dict) and check.get("ok") and check.get("products") == len(PRODUCTS)):
        raise Failed(f"{what}: {os.path.basename(path)} no longer passes the restore check: {check}")


def scenario_backups(exe, base, kills, rng):
    home = fresh_home(base, "backups")
    backups = os.path.join(data_folder(home), "backups")
    h = Host(exe, home)
    h.ok("db_open")
    create_shop(h)
    for _ in range(20):
        record_sale(h, rng)
    h.close()
    done, n = [], 0
    for i in range(kills):
        h = Host(exe, home)
        check_database(h, f"backup kill {i}")
        for name in done[-1:] + rng.sample(done, min(1, len(done))):
            restorable(h, os.path.join(backups, name), f"backup kill {i}")
        timer = h.kill_after(rng.uniform(0.0, 0.3))
        try:
            while True:
                n += 1
                name = f"quenby-backup-{n:06d}.db"
                h.ok("db_backup", {"name": name})
                done.append(name)
                if rng.random() < 0.5:
                    record_sale(h, rng)
        except Died:
            pass
        timer.cancel()
        h.reap()
        # Keep the folder small: the acknowledged ones we still check.
        for old in done[:-3]:
            os.remove(os.path.join(backups, old))
        done = done[-3:]
    return f"{n} backups started"


def make_plain_template(path, sales):
    db = sqlite3.connect(path)
    for s in SCHEMA:
        db.execute(s)
    for name, price in PRODUCTS:
        db.execute("INSERT INTO products(name_en, price_cents) VALUES (?, ?)", (name, price))
    db.execute("INSERT INTO product_batches(product_id, batch_no, qty_remaining, unit_cost_cents) VALUES (1, 'P', 0, 5)")
    db.executemany("INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail) VALUES (?,?,?,?,?,?)",
                   (("2024-01-01T00:00:00Z", 1, "NOTE", "x", i, "ការលក់ " + "x" * 200) for i in range(sales)))
    db.commit()
    db.close()


def scenario_encrypt(exe, base, kills, rng):
    template = os.path.join(base, "plain-template.db")
    rows = 30000
    make_plain_template(template, rows)
    # How long a whole opening with its encryption takes here.
    home = fresh_home(base, "encrypt")
    shutil.copy(template, os.path.join(data_folder_make(home), "quenby.db"))
    h = Host(exe, home)
    start = time.monotonic()
    h.ok("db_open")
    span = time.monotonic() - start
    h.close()
    mid = 0
    for i in range(kills):
        home = fresh_home(base, "encrypt")
        db = os.path.join(data_folder_make(home), "quenby.db")
        shutil.copy(template, db)
        h = Host(exe, home)
        # One kill in each slice of the opening, so the slices of the
        # encryption itself are sure to be hit.
        timer = h.kill_after((i + rng.random()) / kills * span * 1.2)
        try:
            h.ok("db_open")
        except Died:
            pass
        timer.cancel()
        h.reap()
        # The encrypted copy in the making is the mark of a kill inside it.
        if os.path.exists(db + ".encrypting"):
            mid += 1
        h = Host(exe, home)
        h.ok("db_open")
        if [list(r.values())[0] for r in h.select("PRAGMA integrity_check")] != ["ok"]:
            raise Failed(f"encrypt kill {i}: integrity_check failed")
        n = count(h, "SELECT count(*) AS n FROM audit_log")
        if n != rows:
            raise Failed(f"encrypt kill {i}: {n} of {rows} rows after the encryption")
        h.close()
        with open(db, "rb") as f:
            if f.read(16) == b"SQLite format 3\0":
                raise Failed(f"encrypt kill {i}: the database is still plain after opening")
    if mid == 0:
        raise Failed(f"encrypt: none of {kills} kills landed while the copy was being encrypted")
    return f"{mid} during the encryption, in an opening of {span * 1000:.0f} ms"


def data_folder_make(home):
    d = data_folder(home)
    os.makedirs(d, exist_ok=True)
    return d


def scenario_keyfile(exe, base, kills, rng):
    home = fresh_home(base, "keyfile")
    h = Host(exe, home)
    h.ok("db_open")
    create_shop(h)
    h.close()
    writes = 0
    for i in range(kills):
        h = Host(exe, home)
        try:
            check_database(h, f"key file kill {i}")
        except Failed as e:
            raise Failed(f"{e} (key files: {sorted(os.listdir(data_folder(home)))})")
        if count(h, "SELECT count(*) AS n FROM products") != len(PRODUCTS):
            raise Failed(f"key file kill {i}: products lost")
        timer = h.kill_after(rng.uniform(0.0, 0.15))
        try:
            while True:
                h.ok("db_recovery_saved")
                writes += 1
        except Died:
            pass
        timer.cancel()
        h.reap()
    return f"{writes} key file rewrites"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--sales", type=int, default=30)
    ap.add_argument("--backups", type=int, default=10)
    ap.add_argument("--encrypt", type=int, default=10)
    ap.add_argument("--keyfile", type=int, default=10)
    ap.add_argument("--seed", type=int, default=None)
    a = ap.parse_args()
    seed = a.seed if a.seed is not None else random.randrange(2**32)
    rng = random.Random(seed)
    base = tempfile.mkdtemp(prefix="quenby-crash-")
    print(f"crash test seed {seed} in {base}", flush=True)
    try:
        for name, fn, n in (("sales", scenario_sales, a.sales), ("backups", scenario_backups, a.backups),
                            ("encrypt", scenario_encrypt, a.encrypt), ("keyfile", scenario_keyfile, a.keyfile)):
            if n <= 0:
                continue
            start = time.monotonic()
            extra = fn(a.host, base, n, rng)
            print(f"{name}: {n} kills survived ({extra}) in {time.monotonic() - start:.1f} s", flush=True)
    except Failed as e:
        print(f"FAILED (seed {seed}): {e}", file=sys.stderr)
        print(f"kept for a look: {base}", file=sys.stderr)
        return 1
    shutil.rmtree(base, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

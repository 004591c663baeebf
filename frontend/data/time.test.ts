import { afterEach, describe, expect, it, vi } from "vitest";
import { describeEachAdapter } from "../test/adapters";
import { localDate, localDateAfter, localDayExpr, nowIso } from "./time";

afterEach(() => {
  vi.useRealTimers();
});

describe("time helpers in Phnom Penh (UTC+7)", () => {
  it("stamps now as 24 characters of UTC with milliseconds", () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2024-01-31T09:05:00Z") });
    expect(nowIso()).toBe("2024-01-31T09:05:00.000Z");
  });

  it("takes the local calendar day, padded, now when no time is given", () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2024-02-04T17:30:00Z") });
    expect(localDate()).toBe("2024-02-05");
    expect(localDate(new Date("2024-02-04T16:59:59.999Z"))).toBe("2024-02-04");
  });

  it.each([
    [-1, "2024-03-01T05:00:00Z", "2024-02-29"],
    [-1, "2023-03-01T05:00:00Z", "2023-02-28"],
    [1, "2024-12-31T05:00:00Z", "2025-01-01"],
    [30, "2024-01-31T16:59:00Z", "2024-03-01"],
    // 23:30 local on 31 January; 17:30 UTC on 31 January is already 1 February.
    [1, "2024-01-31T16:30:00Z", "2024-02-01"],
    [1, "2024-01-31T17:30:00Z", "2024-02-02"],
    [0, "2024-06-15T00:00:00Z", "2024-06-15"],
  ])("localDateAfter(%i) from %s is %s", (days, from, expected) => {
    expect(localDateAfter(days, new Date(from))).toBe(expected);
  });

  it("counts from a local date written out as well as from a moment", () => {
    expect([localDateAfter(-1, "2025-01-01"), localDateAfter(1, "2024-02-28"), localDateAfter(0, "2024-06-15")]).toEqual([
      "2024-12-31",
      "2024-02-29",
      "2024-06-15",
    ]);
  });

  it("builds the local-day SQL with the offset east of UTC positive", () => {
    expect(localDayExpr("s.at")).toBe("date(s.at, '420 minutes')");
  });
});

describe("time helpers west of UTC", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it("gives a negative offset and still counts days on the local calendar", () => {
    process.env.TZ = "America/New_York";
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2024-01-15T12:00:00Z") });
    expect(localDayExpr("at")).toBe("date(at, '-300 minutes')");
    // The clocks go forward on 10 March: one calendar day is still one day.
    expect(localDateAfter(1, new Date("2024-03-10T04:30:00Z"))).toBe("2024-03-10");
    expect(localDateAfter(1, new Date("2024-03-10T12:00:00Z"))).toBe("2024-03-11");
  });
});

describeEachAdapter("localDayExpr in SQL", (suite) => {
  it("groups stored UTC times by the shop's local day", async () => {
    const db = await suite.open();
    const rows = await db.all<{ day: string }>(
      `SELECT ${localDayExpr("at")} AS day FROM (SELECT ? AS at UNION ALL SELECT ?) ORDER BY at`,
      ["2024-01-31T16:59:59.999Z", "2024-01-31T17:00:00.000Z"],
    );
    expect(rows.map((r) => r.day)).toEqual(["2024-01-31", "2024-02-01"]);
  });
});

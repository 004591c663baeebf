// The page policy lets the look-up reach the three product databases and
// their picture hosts, and no other https host.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { OFF_IMAGE_HOST, PRODUCT_DATABASES } from "./lookup";

const security = JSON.parse(readFileSync(new URL("../../config/security.json", import.meta.url), "utf8")) as { policy: string[] };
const connect = security.policy.find((d) => d.startsWith("connect-src "))!.split(" ");
const httpsSources = connect.filter((s) => s.startsWith("https:"));
const allowed = (host: string) => httpsSources.some((s) => host.endsWith(`.${s.slice("https://*.".length)}`));

describe("connect-src", () => {
  it("names https on the subdomains of the three databases, food, beauty, products", () => {
    const domains = PRODUCT_DATABASES.map((d) => new URL(d.host).hostname.split(".").slice(-2).join("."));
    expect(domains).toEqual(["openfoodfacts.org", "openbeautyfacts.org", "openproductsfacts.org"]);
    expect(httpsSources).toEqual(domains.map((d) => `https://*.${d}`));
  });

  it("covers every database origin and every picture domain", () => {
    for (const { host } of PRODUCT_DATABASES) {
      expect(new URL(host).origin).toBe(host);
      expect(host.startsWith("https://")).toBe(true);
      expect(allowed(new URL(host).hostname)).toBe(true);
    }
    const pictureDomains = /\(([^()]+)\)\\?\/$/.exec(OFF_IMAGE_HOST.source)![1].split("|").map((d) => d.replace(/\\\./g, "."));
    expect(pictureDomains).toHaveLength(3);
    for (const domain of pictureDomains) expect(allowed(`images.${domain}`)).toBe(true);
  });

  it("the picture pattern is anchored and ignores letter case", () => {
    for (const [url, ok] of [
      ["https://images.openfoodfacts.org/images/a.jpg", true],
      ["HTTPS://Static.OpenBeautyFacts.ORG/a.jpg", true],
      ["https://a.b-c.openproductsfacts.org/x", true],
      ["http://images.openfoodfacts.org/a.jpg", false],
      ["https://images.openfoodfacts.org.example.com/a.jpg", false],
      ["https://evil.example/https://images.openfoodfacts.org/a.jpg", false],
      ["https://images.openfoodfacts.org@evil.example/a.jpg", false],
      ["https://images_x.openfoodfacts.org/a.jpg", false],
    ] as const) {
      expect(OFF_IMAGE_HOST.test(url), url).toBe(ok);
    }
  });
});

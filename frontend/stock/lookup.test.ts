// The product look-up over the test catalogue, with fetch stubbed: no request
// leaves the process. Thumbnails are stood in for (Node has no canvas).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { items as fixture } from "../test/catalogFixture";
import {
  cleanText,
  lookupBarcode,
  lookupLocal,
  MAX_ANSWER_BYTES,
  MAX_PICTURE_BYTES,
  searchCatalog,
  setCatalogLoader,
  setThumbnailer,
  suggestionThumb,
} from "./lookup";

const FOOD = "https://world.openfoodfacts.org";
const BEAUTY = "https://world.openbeautyfacts.org";
const PRODUCTS = "https://world.openproductsfacts.org";
const FIELDS = "fields=product_name,product_name_en,brands,quantity,image_front_small_url,image_front_url";
const PICTURE = "https://images.openfoodfacts.org/images/products/001/234/567/8905/front_en.5.200.jpg";
const UNKNOWN = "0012345678905";

type Handler = (url: string, init: RequestInit | undefined) => Promise<Response>;
let routes: Map<string, Handler>;
let requests: string[];
const thumbnail = vi.fn(async (blob: Blob) => `data:image/jpeg;base64,THUMB${blob.size}`);

beforeEach(() => {
  routes = new Map();
  requests = [];
  thumbnail.mockClear();
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      requests.push(url);
      const handler = routes.get(url);
      if (!handler) throw new TypeError("network error");
      return handler(url, init);
    }),
  );
  setCatalogLoader(async () => ({ items: fixture }));
  setThumbnailer(async () => thumbnail);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setCatalogLoader(null);
  setThumbnailer(null);
});

const productUrl = (host: string, digits: string) => `${host}/api/v2/product/${digits}.json?${FIELDS}`;

/** A response as fetch gives it, with its final address. */
function reply(body: BodyInit | null, init: ResponseInit & { url?: string } = {}): Response {
  const res = new Response(body, init);
  Object.defineProperty(res, "url", { value: init.url ?? "" });
  return res;
}

function answer(host: string, digits: string, data: unknown, status = 200) {
  routes.set(productUrl(host, digits), async (url) => reply(JSON.stringify(data), { status, url }));
}

/** A body streamed in chunks, with no length stated. */
function streamOf(bytes: number): ReadableStream<Uint8Array> {
  let left = bytes;
  return new ReadableStream({
    pull(controller) {
      const n = Math.min(left, 65536);
      if (n === 0) return controller.close();
      left -= n;
      controller.enqueue(new Uint8Array(n));
    },
  });
}

/** A promise that never settles unless the request is aborted. */
const stalled = (init: RequestInit | undefined) =>
  new Promise<never>((_, reject) => init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));

describe("catalogue", () => {
  it("finds a code typed with or without its leading zeros, ignoring letters and blanks, asking no database", async () => {
    for (const typed of ["0000020123451", "20123451", "020123451", " 2012-3451 x"]) {
      const progress: string[] = [];
      expect(await lookupBarcode(typed, (l) => progress.push(l))).toEqual({
        name: "Zelvora Balm",
        brand: "Kandal Herbs",
        unit: "20 g",
        source: "local",
      });
      expect(progress).toEqual(["catalog"]);
    }
    expect(requests).toEqual([]);
  });

  it("passes a record's generic name, form and strength on, and its picture as a thumbnail", async () => {
    expect(await lookupLocal("2000000000015")).toEqual({
      name: "Zelvix 10 mg",
      brand: "Tonle Pharma",
      generic: "Zelvixine",
      unit: "30 tablets",
      form: "Tablet or Pill",
      strength: "10 mg",
      source: "local",
    });
    const withPicture = fixture.find((r) => r.i)!;
    routes.set(withPicture.i!, async (url) => reply(new Uint8Array(10), { url, headers: { "Content-Type": "image/jpeg" } }));
    expect((await lookupLocal(withPicture.c))?.image).toBe("data:image/jpeg;base64,THUMB10");
    expect(await suggestionThumb({ code: withPicture.c, name: withPicture.n, imageUrl: withPicture.i })).toBe(
      "data:image/jpeg;base64,THUMB10",
    );
  });

  it("7 digits give null with no request and no progress; an unknown code keeps its zeros online", async () => {
    const progress: string[] = [];
    expect(await lookupBarcode("2012345", (l) => progress.push(l))).toBeNull();
    expect(await lookupLocal("20123-45")).toBeNull();
    expect(progress).toEqual([]);
    expect(requests).toEqual([]);

    expect(await lookupBarcode(`${UNKNOWN.slice(0, 6)} ${UNKNOWN.slice(6)}`, (l) => progress.push(l))).toBeNull();
    expect(progress).toEqual(["catalog", "Open Food Facts", "Open Beauty Facts", "Open Products Facts"]);
    expect(requests).toEqual([productUrl(FOOD, UNKNOWN), productUrl(BEAUTY, UNKNOWN), productUrl(PRODUCTS, UNKNOWN)]);
  });

  it("a catalogue that cannot be loaded finds nothing locally and lets the databases answer", async () => {
    setCatalogLoader(async () => {
      throw new Error("chunk failed");
    });
    expect(await searchCatalog("zel")).toEqual([]);
    answer(FOOD, "20123451", { status: 1, product: { product_name: "Online balm" } });
    expect(await lookupBarcode("20123451")).toEqual({ name: "Online balm", source: "Open Food Facts" });
  });
});

describe("name search", () => {
  it("ranks names that begin with the query, then brands that do, then the rest; ties keep catalogue order", async () => {
    const names = (await searchCatalog("  ZEL ")).map((s) => s.name);
    expect(names).toEqual([
      "Zelvora Balm", // band 0, 12 characters, first of three ties
      "Zelvix 10 mg",
      "Zelvox 10 mg",
      "Qarim Syrup", // band 1: the brand Zelmark
      "Amberlo Lozenges",
      "Ozel", // band 2 however short
      "Vortena Drops", // brand Ozelta Labs holds the query further in
      "Pramizel Cream",
    ]);
    expect((await searchCatalog("zel", 2)).map((s) => s.name)).toEqual(["Zelvora Balm", "Zelvix 10 mg"]);
  });

  it("needs 3 characters and gives a record's fields under their long names", async () => {
    expect(await searchCatalog("ze")).toEqual([]);
    expect(await searchCatalog("qarim")).toEqual([
      {
        code: "200000000011",
        name: "Qarim Syrup",
        brand: "Zelmark",
        generic: "Dextromethorphan",
        unit: "100 ml",
        form: "Liquid",
        strength: "15 mg",
        imageUrl: undefined,
      },
    ]);
  });
});

describe("online databases", () => {
  it("takes the English name, the first brand, and cuts brand, unit and name", async () => {
    answer(FOOD, UNKNOWN, {
      status: 1,
      product: {
        product_name: "Nom local",
        product_name_en: ` Cough\u202E  drops ${"x".repeat(130)}`,
        brands: "A,B",
        quantity: `${"9".repeat(50)} ml`,
      },
    });
    const found = await lookupBarcode(UNKNOWN);
    expect(found?.name).toBe(`Cough drops ${"x".repeat(108)}`);
    expect(found?.name.length).toBe(120);
    expect(found?.brand).toBe("A");
    expect(found?.unit).toBe("9".repeat(40));
    expect(found?.source).toBe("Open Food Facts");

    answer(FOOD, UNKNOWN, { status: 1, product: { product_name_en: "", product_name: "Sirop", brands: ` ${"b".repeat(70)}, C` } });
    expect(await lookupBarcode(UNKNOWN)).toEqual({ name: "Sirop", brand: "b".repeat(60), source: "Open Food Facts" });
  });

  it.each([
    ["status 0", { status: 0, status_verbose: "product not found" }, 200],
    ["no product", { status: 1 }, 200],
    ["a name of control characters only", { status: 1, product: { product_name: "\u0001 \u0085\t\u200B", product_name_en: " " } }, 200],
    ["a 404", { status: 1, product: { product_name: "Should not count" } }, 404],
  ])("%s asks the next database", async (_, data, status) => {
    answer(FOOD, UNKNOWN, data, status);
    routes.set(productUrl(BEAUTY, UNKNOWN), async (url) => reply("not json{", { url }));
    answer(PRODUCTS, UNKNOWN, { status: 1, product: { product_name: "Lamp oil" } });
    expect(await lookupBarcode(UNKNOWN)).toEqual({ name: "Lamp oil", source: "Open Products Facts" });
  });

  /** A product answer of exactly `bytes` bytes of JSON, streamed in chunks made as read, with no length stated. */
  const streamedAnswer = (bytes: number) => {
    const head = new TextEncoder().encode('{"status":1,"product":{"product_name":"Padded"},"pad":"');
    const pad = new Uint8Array(65536).fill(0x78);
    let left = bytes - head.length - 2;
    let first = true;
    return new ReadableStream<Uint8Array>({
      pull(controller) {
        if (first) {
          first = false;
          return controller.enqueue(head);
        }
        if (left === 0) {
          left = -1;
          return controller.enqueue(new TextEncoder().encode('"}'));
        }
        if (left < 0) return controller.close();
        const n = Math.min(left, pad.length);
        left -= n;
        controller.enqueue(pad.slice(0, n));
      },
    });
  };
  it.each([
    ["1 MiB and one byte with no length stated", () => reply(streamedAnswer(MAX_ANSWER_BYTES + 1), { url: "x" }), "Soap"],
    ["25 MB stated as 200 bytes", () => reply(streamedAnswer(25_000_000), { url: "x", headers: { "Content-Length": "200" } }), "Soap"],
    ["a stated length of 1 MiB and one byte", () => reply('{"status":1,"product":{"product_name":"Small"}}', { url: "x", headers: { "Content-Length": String(MAX_ANSWER_BYTES + 1) } }), "Soap"],
    ["exactly 1 MiB", () => reply(streamedAnswer(MAX_ANSWER_BYTES), { url: "x" }), "Padded"],
  ])("an answer of %s: over the cap it counts as nothing found", async (_, respond, name) => {
    routes.set(productUrl(FOOD, UNKNOWN), async () => respond());
    answer(BEAUTY, UNKNOWN, { status: 1, product: { product_name: "Soap" } });
    expect((await lookupBarcode(UNKNOWN))?.name).toBe(name);
  });

  it("asks with the JSON Accept header", async () => {
    let accept: string | null = null;
    routes.set(productUrl(FOOD, UNKNOWN), async (url, init) => {
      accept = new Headers(init?.headers).get("Accept");
      return reply(JSON.stringify({ status: 0 }), { url });
    });
    await lookupBarcode(UNKNOWN);
    expect(accept).toBe("application/json");
  });

  it.each([
    ["an answer that never begins", (init: RequestInit | undefined) => stalled(init)],
    [
      "an answer whose body stalls",
      async () => reply(new ReadableStream(), { url: "x" }),
    ],
  ])("%s moves on after 6 s", async (_, stall) => {
    vi.useFakeTimers();
    routes.set(productUrl(FOOD, UNKNOWN), async (_url, init) => stall(init));
    answer(BEAUTY, UNKNOWN, { status: 1, product: { product_name: "Soap" } });
    const found = lookupBarcode(UNKNOWN);
    await vi.advanceTimersByTimeAsync(5999);
    expect(requests).toEqual([productUrl(FOOD, UNKNOWN)]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await found).toEqual({ name: "Soap", source: "Open Beauty Facts" });
  });
});

describe("pictures", () => {
  /** Food answers with a product whose small picture is `picture`. */
  function productWithPicture(picture = PICTURE) {
    answer(FOOD, UNKNOWN, { status: 1, product: { product_name: "Pictured", image_front_small_url: picture } });
  }
  const jpeg = (body: BodyInit, headers: Record<string, string> = {}, url = PICTURE) =>
    reply(body, { url, headers: { "Content-Type": "image/jpeg", ...headers } });

  it.each([
    ["another host", "https://images.openfoodfacts.org.example.com/x.jpg", () => jpeg(new Uint8Array(10))],
    ["a redirect to another host", PICTURE, () => jpeg(new Uint8Array(10), {}, "https://cdn.example.com/x.jpg")],
    ["2 MiB and one byte with no length stated", PICTURE, () => jpeg(streamOf(MAX_PICTURE_BYTES + 1))],
    ["a stated length of 2 MiB and one byte", PICTURE, () => jpeg(new Uint8Array(10), { "Content-Length": String(MAX_PICTURE_BYTES + 1) })],
    ["image/gif", PICTURE, () => reply(new Uint8Array(10), { url: PICTURE, headers: { "Content-Type": "image/gif" } })],
    ["a type with parameters", PICTURE, () => jpeg(new Uint8Array(10), { "Content-Type": "image/jpeg; q=1" })],
    ["a failed status", PICTURE, () => reply(new Uint8Array(10), { url: PICTURE, status: 500, headers: { "Content-Type": "image/jpeg" } })],
  ])("%s gives the result without a picture", async (_, address, respond) => {
    productWithPicture(address);
    routes.set(address, async () => respond());
    expect(await lookupBarcode(UNKNOWN)).toEqual({ name: "Pictured", source: "Open Food Facts" });
    expect(thumbnail).not.toHaveBeenCalled();
  });

  it("exactly 2 MiB of JPEG reaches the thumbnail maker", async () => {
    productWithPicture();
    routes.set(PICTURE, async () => jpeg(streamOf(MAX_PICTURE_BYTES)));
    expect((await lookupBarcode(UNKNOWN))?.image).toBe(`data:image/jpeg;base64,THUMB${MAX_PICTURE_BYTES}`);
    expect(thumbnail.mock.calls[0][0].type).toBe("image/jpeg");
  });

  it("takes the front picture only when the small one is missing", async () => {
    const front = PICTURE.replace("200", "400");
    answer(FOOD, UNKNOWN, { status: 1, product: { product_name: "P", image_front_url: front } });
    routes.set(front, async () => jpeg(new Uint8Array(7), {}, front));
    expect((await lookupBarcode(UNKNOWN))?.image).toBe("data:image/jpeg;base64,THUMB7");
  });

  it("a picture that cannot be made into a thumbnail is dropped", async () => {
    productWithPicture();
    routes.set(PICTURE, async () => jpeg(new Uint8Array(10)));
    thumbnail.mockRejectedValueOnce(new Error("no canvas context"));
    expect(await lookupBarcode(UNKNOWN)).toEqual({ name: "Pictured", source: "Open Food Facts" });
  });

  it("a body that stalls after a late start ends the look-up within 13 s", async () => {
    vi.useFakeTimers();
    productWithPicture();
    routes.set(
      PICTURE,
      () =>
        new Promise((resolve) => {
          setTimeout(() => resolve(jpeg(new ReadableStream())), 5900);
        }),
    );
    let done = false;
    const found = lookupBarcode(UNKNOWN).finally(() => (done = true));
    await vi.advanceTimersByTimeAsync(11800);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1200);
    expect(done).toBe(true);
    expect(await found).toEqual({ name: "Pictured", source: "Open Food Facts" });
  });
});

describe("cleanText", () => {
  it.each([
    ["\u202Eevil\u202C name", "evil name"],
    ["zero\u200Bwidth\uFEFF", "zerowidth"],
    ["c1\u0085\u009Fcontrols\u007F", "c1controls"],
    ["  many \u00A0  blanks  ", "many blanks"],
    [undefined, ""],
    [null, ""],
  ])("%j → %j", (raw, clean) => {
    expect(cleanText(raw)).toBe(clean);
  });

  it("cuts to the given length", () => {
    expect(cleanText("y".repeat(130))).toBe("y".repeat(120));
    expect(cleanText("abcdef", 3)).toBe("abc");
  });
});

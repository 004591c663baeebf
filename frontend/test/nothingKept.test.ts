// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { DICTIONARY, type Lang } from "../i18n";
import { saidTwice } from "./nothingKept";

const en = DICTIONARY.en;
const km = DICTIONARY.km;
// The second sentence of the Khmer disk-full text.
const FREE_SPACE_KM = "សូមលុបឯកសារដែលមិនត្រូវការខ្លះ ដើម្បីឲ្យមានកន្លែងទំនេរ រួចព្យាយាមម្តងទៀត។";

/** Each markup as one element of its own, as a dialog and the toasts beside it are. */
const drawn = (markup: readonly string[]) =>
  markup.map((html) => {
    const box = document.createElement("div");
    box.innerHTML = html;
    return box;
  });

describe("saidTwice", () => {
  const whole = (...parts: string[]) => [expect.stringMatching(new RegExp(parts.join("[^]*")))];
  it.each<[string, Lang, string[], unknown[]]>([
    ["each sentence once", "en", [`<p>${en.disk_full}</p>`, `<p>${en.exports_not_closed}</p>`], []],
    ["a sentence in the dialog and again in a toast", "en", [`<p>${en.exports_not_closed} Free some space.</p>`, `<span>${en.exports_not_closed}</span>`], ["quenby did not close."]],
    ["spaces and case evened out, inside a longer text", "en", ["<p>Export  stopped.</p>", "<span>Saved. export stopped.</span>"], ["export stopped."]],
    // Where one element ends and the next begins is a break: the label before a line is no part of its sentence.
    ["a sentence after another element's label", "en", ["<p><b>Products</b> · Stopped.</p>", "<p>Stopped.</p>"], ["stopped."]],
    ["nothing kept, said in two ways", "en", ["<p>The disk is full: nothing was saved.</p>", "<p>No file was saved.</p>"], whole("nothing was saved", "No file was saved")],
    ["each Khmer sentence once", "km", [`<p>${km.disk_full}</p>`, `<p>${km.exports_not_closed}</p>`], []],
    ["a Khmer sentence said twice", "km", [`<p>${km.export_failed.replace("{d}", km.exports_not_closed)}</p>`, `<span>${km.exports_not_closed}</span>`], ["quenby មិនបានបិទទេ។"]],
    ["a Khmer sentence twice inside longer texts", "km", [`<p>${km.disk_full}</p>`, `<p>${km.exports_not_closed} ${FREE_SPACE_KM}</p>`], [FREE_SPACE_KM]],
    ["nothing kept, said twice in Khmer", "km", [`<p>${km.disk_full}</p>`, "<p>គ្មានឯកសារត្រូវបានរក្សាទុកទេ</p>"], whole("គ្មានអ្វីត្រូវបានរក្សាទុកទេ", "គ្មានឯកសារត្រូវបានរក្សាទុកទេ")],
  ])("%s (%s)", (_name, lang, markup, twice) => {
    expect(saidTwice(drawn(markup), lang)).toEqual(twice);
  });
});

// The screens test page itself: a screen gets the signed-in context over the demo data.
import { afterAll, beforeAll, expect, it } from "vitest";
import { startScreens, type Screens } from "./harness";

let screens: Screens;
beforeAll(async () => {
  screens = await startScreens();
}, 120_000);
afterAll(() => screens?.close());

it.each([
  ["owner", "en", "Register", "owner"],
  ["cashier", "km", "លក់", "cashier"],
] as const)("shows a screen to the demo %s in %s", async (role, lang, title, shownRole) => {
  const page = await screens.open("sample", { role, lang });
  expect(await page.locator("h2").textContent()).toBe(title);
  expect(await page.locator("#sample-user").textContent()).toContain(shownRole);
  await page.close();
});

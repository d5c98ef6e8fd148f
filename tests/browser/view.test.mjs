// tendrel view in a real browser (headless Chromium): the page draws the
// rig and the curves, follows a saved file within a second, says when the
// file does not parse, and the server refuses a foreign Host header and a
// wrong token. Writes a screenshot for the README when TENDREL_SCREENSHOT
// names a file, and the update times to TENDREL_UPDATE_TIMES.
//
//   TENDREL   the tendrel program (default ../../build/tendrel)
//   CHROMIUM  the browser (default: Debian's headless shell, else chromium)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import fs from "node:fs/promises";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const tendrel = process.env.TENDREL ?? path.join(here, "../../build/tendrel");
const browserPath = process.env.CHROMIUM ??
  ["/usr/bin/chromium-headless-shell", "/usr/bin/chromium"].find((p) => existsSync(p));

let dir, scene, original, server, address, port, token, browser, page;

function knee(formula) {
  return original.replace('"formula": "A*1.2"', `"formula": "${formula}"`);
}

// The first line of the server's standard output: its address.
function start(file) {
  const child = spawn(tendrel, ["view", file, "--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (d) => { errors += d; });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve({ child, first: out.split("\n")[0] });
    });
    child.on("exit", (code) => reject(new Error(`tendrel view ended (${code}): ${errors}`)));
  });
}

// A request with a Host header of our choosing, as a page of another site
// that rebinds its name to 127.0.0.1 would send it.
function get(pathname, host) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: "127.0.0.1", port, path: pathname, headers: { Host: host } }, (res) => {
      let body = "";
      res.on("data", (d) => { body += d; });
      res.on("end", () => resolve({ status: res.statusCode, body }));
    });
    req.on("error", reject);
  });
}

before(async () => {
  dir = await fs.mkdtemp(path.join(os.tmpdir(), "tendrel-view-"));
  scene = path.join(dir, "leg.json");
  original = await fs.readFile(path.join(here, "rig.json"), "utf8");
  await fs.writeFile(scene, original);
  let first;
  ({ child: server, first } = await start(scene));
  const m = first.match(/^http:\/\/127\.0\.0\.1:(\d+)\/([0-9a-f]{32})\/$/);
  assert.ok(m, `the first line is the address: ${first}`);
  [address, port, token] = [first, Number(m[1]), m[2]];
  browser = await chromium.launch({
    executablePath: browserPath,
    // Another site's name that resolves to this machine.
    args: ["--host-resolver-rules=MAP rebound.test 127.0.0.1"],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  page = await context.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.tendrelView?.complete);
});

after(async () => {
  await browser?.close();
  server?.kill("SIGTERM");
  if (dir) await fs.rm(dir, { recursive: true, force: true });
});

test("the graph names every joint with a role and draws one edge per slot in use", async () => {
  const texts = await page.locator("#graph svg g.node").allTextContents();
  for (const name of ["Hip", "Knee", "Ankle", "Toe"])
    assert.ok(texts.some((t) => t.includes(name)), `${name} in ${texts}`);
  assert.equal(texts.length, 4);
  assert.equal(await page.locator("#graph svg g.edge").count(), 4);
});

test("each child shows its formula, its warnings beside it and a curve per parent", async () => {
  const card = (n) => page.locator(`article.child[data-number="${n}"]`);
  assert.equal(await page.locator("article.child").count(), 3);
  assert.equal(await card(402).locator("code.formula").textContent(), "A*1.2");
  assert.equal(await card(402).locator("ul.warnings li").count(), 0);
  const toe = await card(404).locator("ul.warnings li").allTextContents();
  assert.ok(toe.some((w) => w.includes('unknown name "max"')), toe.join("\n"));
  // The ankle has two parents: two curves, each a line over every step.
  const slots = await card(403).locator("figure.curve").evaluateAll((f) => f.map((e) => e.dataset.slot));
  assert.deepEqual(slots, ["A", "B"]);
  const segments = await card(402).locator("path.driven").getAttribute("d");
  assert.ok(segments.split("L").length > 20, segments);
});

test("the knee's curve is the plug-in's: clamped at its limits 0 and 140", async () => {
  const model = await page.evaluate(() => fetch("model.json").then((r) => r.json()));
  const curve = model.curves.find((c) => c.child === 402 && c.parent === 401);
  for (const [hip, knee] of curve.points)
    assert.ok(Math.abs(knee - Math.min(140, Math.max(0, hip * 1.2))) < 1e-3, `${hip} -> ${knee}`);
});

test("the play is plotted", async () => {
  assert.equal(await page.locator("#play svg polyline, #play svg path").count() > 0, true);
});

test("a saved change reaches the page within a second, without a reload", async () => {
  await page.evaluate(() => { window.notReloaded = true; });
  const times = [], whole = [];
  for (let i = 1; i <= 10; ++i) {
    const formula = `A*${(1 + i / 10).toFixed(1)}`;
    const before = await page.evaluate(() => window.tendrelView.generation);
    const written = Date.now();
    await fs.writeFile(scene, knee(formula));
    await page.waitForFunction((f) =>
      document.querySelector('article.child[data-number="402"] code.formula')?.textContent === f, formula);
    const shown = await page.evaluate(() => window.tendrelView);
    assert.ok(shown.generation > before);
    times.push(shown.renderedAt - written);
    // The graph, the curves and the play follow.
    await page.waitForFunction(() => window.tendrelView.complete);
    whole.push((await page.evaluate(() => window.tendrelView.renderedAt)) - written);
  }
  assert.equal(await page.evaluate(() => window.notReloaded), true);
  const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
  console.log(`update after a save: formula shown after ${median(times)} ms (median; ${times.join(", ")}), ` +
    `everything after ${median(whole)} ms (${whole.join(", ")})`);
  if (process.env.TENDREL_UPDATE_TIMES)
    await fs.writeFile(process.env.TENDREL_UPDATE_TIMES,
      JSON.stringify({ formula_ms: times, complete_ms: whole, formula_median: median(times), complete_median: median(whole) }) + "\n");
  assert.ok(median(whole) < 1000, `median ${median(whole)} ms`);
});

test("a file that does not parse is named on the page, and the page recovers", async () => {
  await fs.writeFile(scene, original.replace('"number": 402,', '"number": 402'));
  await page.locator("#problem").waitFor({ state: "visible" });
  const problem = await page.locator("#problem").textContent();
  assert.match(problem, /does not parse: line \d+, column \d+/);
  assert.equal(await page.locator("main.stale article.child").count(), 3);
  await fs.writeFile(scene, knee("A*0.5"));
  await page.locator("#problem").waitFor({ state: "hidden" });
  assert.equal(await page.locator('article.child[data-number="402"] code.formula').textContent(), "A*0.5");
});

test("a foreign Host header is refused, in the browser and from a plain client", async () => {
  const rebound = await page.context().newPage();
  const response = await rebound.goto(`http://rebound.test:${port}/${token}/`);
  assert.equal(response.status(), 403);
  assert.doesNotMatch(await rebound.content(), /Hip|Knee/);
  await rebound.close();
  for (const host of ["localhost:" + port, "127.0.0.1", "127.0.0.1:1", "evil.test"]) {
    const r = await get(`/${token}/model.json`, host);
    assert.equal(r.status, 403, host);
    assert.doesNotMatch(r.body, /Knee/);
  }
  assert.equal((await get(`/${token}/model.json`, `127.0.0.1:${port}`)).status, 200);
});

test("a wrong or missing token is refused", async () => {
  const other = await page.context().newPage();
  const wrong = token.replace(/^./, (c) => (c === "0" ? "1" : "0"));
  for (const p of [`/${wrong}/`, `/${wrong}/model.json`, "/", "/model.json", `/${token}`, `/${token.slice(0, 31)}/`]) {
    const response = await other.goto(`http://127.0.0.1:${port}${p}`);
    assert.equal(response.status(), 403, p);
    assert.doesNotMatch(await other.content(), /Knee/);
  }
  await other.close();
});

test("screenshot for the README", { skip: !process.env.TENDREL_SCREENSHOT }, async () => {
  await fs.writeFile(scene, original);
  await page.waitForFunction(() =>
    document.querySelector('article.child[data-number="402"] code.formula')?.textContent === "A*1.2" &&
    window.tendrelView.complete);
  await page.screenshot({ path: process.env.TENDREL_SCREENSHOT, fullPage: true });
});

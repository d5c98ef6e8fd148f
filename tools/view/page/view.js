// The workbench page: draws the model that tendrel view pushes after each
// save of the scene file. Everything shown comes from the model; nothing is
// computed here but the drawing.
"use strict";

const SVG = "http://www.w3.org/2000/svg";

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

function svgEl(tag, attrs) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  return e;
}

function number(v) {
  if (v === null || v === undefined) return "nan";
  return Number.isInteger(v) ? String(v) : String(+v.toPrecision(6));
}

// About `count` round steps over [lo, hi].
function ticks(lo, hi, count) {
  if (!(hi > lo)) return [lo];
  const raw = (hi - lo) / count, power = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 2.5, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const out = [];
  for (let t = Math.ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) out.push(+t.toPrecision(12));
  return out;
}

function range(values) {
  const finite = values.filter(Number.isFinite);
  if (!finite.length) return [0, 1];
  let lo = Math.min(...finite), hi = Math.max(...finite);
  if (lo === hi) { lo -= 1; hi += 1; }
  // A margin, so that a curve held at a limit stays apart from the frame.
  const margin = (hi - lo) * 0.05;
  return [lo - margin, hi + margin];
}

// The child's value (y) against one parent's (x), with the limits that hold.
function curveChart(curve, child) {
  const w = 300, h = 180, left = 44, right = 10, top = 10, bottom = 28;
  const xs = curve.points.map((p) => p[0]), ys = curve.points.map((p) => p[1]);
  const limits = [];
  if (child && child.max_limited) limits.push(child.max);
  if (child && child.min_limited) limits.push(child.min);
  const [x0, x1] = range(xs), [y0, y1] = range(ys.concat(limits));
  const px = (x) => left + ((x - x0) / (x1 - x0)) * (w - left - right);
  const py = (y) => top + (1 - (y - y0) / (y1 - y0)) * (h - top - bottom);
  const svg = svgEl("svg", { class: "chart", width: w, height: h, viewBox: `0 0 ${w} ${h}` });
  for (const t of ticks(y0, y1, 5)) {
    svg.append(svgEl("line", { class: "grid", x1: left, x2: w - right, y1: py(t), y2: py(t) }));
    const label = svgEl("text", { x: left - 4, y: py(t) + 3, "text-anchor": "end" });
    label.textContent = number(t);
    svg.append(label);
  }
  for (const t of ticks(x0, x1, 5)) {
    const label = svgEl("text", { x: px(t), y: h - bottom + 13, "text-anchor": "middle" });
    label.textContent = number(t);
    svg.append(label);
  }
  svg.append(svgEl("line", { class: "axis", x1: left, x2: left, y1: top, y2: h - bottom }));
  svg.append(svgEl("line", { class: "axis", x1: left, x2: w - right, y1: h - bottom, y2: h - bottom }));
  for (const l of limits) svg.append(svgEl("line", { class: "limit", x1: left, x2: w - right, y1: py(l), y2: py(l) }));
  // A value that is not a number breaks the line.
  let d = "", pen = "M";
  for (const [x, y] of curve.points) {
    if (!Number.isFinite(y)) { pen = "M"; continue; }
    d += `${pen}${px(x).toFixed(1)},${py(y).toFixed(1)}`;
    pen = "L";
  }
  svg.append(svgEl("path", { class: "driven", d }));
  const axis = svgEl("text", { x: w - right, y: h - 2, "text-anchor": "end" });
  axis.textContent = `${curve.slot}: parent value`;
  svg.append(axis);
  return svg;
}

function jointLabel(joint, number_) {
  return joint ? `${joint.name} (${joint.number})` : `(${number_})`;
}

function warningList(warnings) {
  if (!warnings || !warnings.length) return el("p", { class: "clean" }, "no warnings");
  return el("ul", { class: "warnings" }, ...warnings.map((w) => el("li", {}, w)));
}

function childCard(child, model, joints, curvesPending) {
  const limits = `limits ${number(child.min)} .. ${number(child.max)}` +
    (child.max_limited || child.min_limited
      ? ` (${[child.max_limited && "max", child.min_limited && "min"].filter(Boolean).join(" and ")} limited)`
      : " (not limited: they widen)");
  const curves = (model.curves || []).filter((c) => c.child === child.number);
  const figures = curves.map((c) =>
    el("figure", { class: "curve", "data-parent": c.parent, "data-slot": c.slot },
      curveChart(c, child),
      el("figcaption", {}, `against ${c.slot}: ${jointLabel(joints.get(c.parent), c.parent)}`)));
  const broken = (model.edges || []).filter((e) => e.child === child.number && e.state !== "linked");
  return el("article", { class: "child", "data-number": child.number },
    el("div", { class: "formula-column" },
      el("h3", {}, child.name, " ", el("span", { class: "number" }, String(child.number))),
      el("code", { class: "formula" }, child.formula),
      el("div", { class: "limits" }, limits),
      warningList(child.warnings)),
    el("div", { class: "curves" },
      ...(figures.length ? figures : [el("p", { class: "none" },
        curvesPending ? "computing the curves\u2026"
          : broken.length ? "no curve: its parents' links are broken" : "no parent to move")])));
}

function render(model) {
  const problem = document.getElementById("problem");
  document.getElementById("file").textContent = model.file || "";
  if (model.error) {
    // What was shown stays, marked as stale, until the file loads again.
    problem.textContent = model.error;
    problem.hidden = false;
    document.getElementById("content").classList.add("stale");
    return;
  }
  problem.hidden = true;
  document.getElementById("content").classList.remove("stale");

  const joints = new Map((model.joints || []).map((j) => [j.number, j]));
  const pending = new Set(model.pending || []);
  const graph = document.getElementById("graph");
  if (pending.has("graph")) graph.replaceChildren(el("p", { class: "none" }, "laying the graph out\u2026"));
  else if (model.graph_svg) graph.innerHTML = model.graph_svg;
  else graph.replaceChildren(el("p", { class: "none" }, model.graph_error || "no joint holds a role"));
  document.getElementById("cycles").replaceChildren(
    ...(model.cycles || []).map((c) => el("li", {}, `cycle: ${c}`)));

  const children = (model.joints || []).filter((j) => j.child);
  document.getElementById("children").replaceChildren(
    ...(children.length ? children.map((c) => childCard(c, model, joints, pending.has("curves")))
      : [el("p", { class: "none" }, "no child")]),
    ...(model.curves_error ? [el("p", { class: "problem" }, model.curves_error)] : []));

  const others = model.other_warnings || [];
  document.getElementById("other-warnings-section").hidden = !others.length;
  document.getElementById("other-warnings").replaceChildren(...others.map((w) => el("li", {}, w)));

  const play = document.getElementById("play");
  if (pending.has("play")) play.replaceChildren(el("p", { class: "none" }, "playing the scene\u2026"));
  else if (!model.play) play.replaceChildren(el("p", { class: "none" }, "the scene has no play step"));
  else if (model.play.svg) play.innerHTML = model.play.svg;
  else play.replaceChildren(el("p", { class: "problem" }, model.play.error));
}

function status(text, kind) {
  const s = document.getElementById("status");
  s.textContent = text;
  s.className = kind;
}

function connect() {
  const events = new EventSource("events");
  events.onmessage = (e) => {
    const model = JSON.parse(e.data);
    render(model);
    // For the browser test: which model is on screen, since when.
    window.tendrelView = { generation: model.generation, renderedAt: Date.now(),
      complete: !model.error && !(model.pending || []).length };
    status(`live, updated ${new Date().toLocaleTimeString()}`, "live");
  };
  events.onerror = () => status("connection lost: is tendrel view still running?", "lost");
}

connect();

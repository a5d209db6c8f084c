// The design as a form: its values in tables (stages, groups, correlations),
// written back as a design file's text with the place of every value in it,
// so that the engine's message about a line and column is shown beside the
// field it concerns. A value is a number, "LOW to HIGH" (rectangular) or
// "MEAN sd SD" (normal); anything else is written as typed, for the engine to
// say what is wrong with it.
const SelquantForm = (function () {
  "use strict";

  // The order of the file's keys and tables (as the program writes them).
  const TOP_KEYS = ["sampling", "samples", "epoch", "predictors", "criteria", "criterion_weights"];
  const TABLES = ["stage", "group", "correlations", "costs", "utility", "pool", "pareto"];
  // The optional tables the form offers, with the values a new one starts from.
  const OPTIONAL = {
    costs: (m) => Object.fromEntries(m.predictors.map((p) => [p, 0])),
    utility: () => ({ applicants: 100, sdy: 10000 }),
    pool: () => ({ applicants: 100, composition: "random", rule: "top-down", alpha: 0.05, rounds: 10000 }),
    pareto: (m) => ({ objectives: ["quality", "ai:" + m.group[0].name], points: 21 }),
  };
  const SAMPLING = ["exact", "normal", "rectangular"];

  // A value as a cell shows it, and a cell's text as the value it stands for.
  const show = (v) => {
    if (v === undefined || v === null) return "";
    if (typeof v === "object" && "low" in v) return v.low + " to " + v.high;
    if (typeof v === "object" && "mean" in v) return v.mean + " sd " + v.sd;
    if (typeof v === "object" && v.raw !== undefined) return v.raw;
    return typeof v === "object" ? JSON.stringify(v) : String(v);
  };
  const NUMBER = "([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)";
  const read = (text) => {
    let m;
    if ((m = new RegExp("^\\s*" + NUMBER + "\\s*$").exec(text))) return Number(m[1]);
    if ((m = new RegExp("^\\s*" + NUMBER + "\\s*(?:to|\\.\\.)\\s*" + NUMBER + "\\s*$").exec(text)))
      return { low: Number(m[1]), high: Number(m[2]) };
    if ((m = new RegExp("^\\s*" + NUMBER + "\\s*(?:sd|±|\\+-)\\s*" + NUMBER + "\\s*$").exec(text)))
      return { mean: Number(m[1]), sd: Number(m[2]) };
    return { raw: text };  // written as typed
  };

  // The design file of the form's values: {text, places}, each place a
  // value's path ("group.0.predictor_d.1"), line and columns (from 1).
  const write = (model) => {
    const lines = [];
    const places = [];
    let line = "";
    const put = (s) => { line += s; };
    const end = () => { lines.push(line); line = ""; };
    const number = (n) => (Number.isFinite(n) ? String(n) : "nan");
    const value = (v, path) => {
      const start = line.length + 1;
      if (Array.isArray(v)) {
        put("[");
        v.forEach((x, i) => { if (i > 0) put(", "); value(x, path + "." + i); });
        put("]");
      } else if (v !== null && typeof v === "object" && v.raw !== undefined) {
        put(v.raw.trim() === "" ? "\"\"" : v.raw);
      } else if (v !== null && typeof v === "object") {
        put("{ ");
        Object.keys(v).forEach((k, i) => { if (i > 0) put(", "); put(key(k) + " = "); value(v[k], path + "." + k); });
        put(" }");
      } else if (typeof v === "number") {
        put(number(v));
      } else if (typeof v === "boolean") {
        put(String(v));
      } else {
        put(JSON.stringify(String(v)));
      }
      places.push({ path, line: lines.length + 1, start, end: line.length });
    };
    const key = (k) => (/^[A-Za-z0-9_-]+$/.test(k) ? k : JSON.stringify(k));
    const pairs = (table, path) => {
      for (const k of Object.keys(table)) {
        if (table[k] === undefined) continue;
        put(key(k) + " = ");
        value(table[k], path + k);
        end();
      }
    };
    for (const k of TOP_KEYS) if (model[k] !== undefined) { put(k + " = "); value(model[k], k); end(); }
    for (const k of Object.keys(model))
      if (!TOP_KEYS.includes(k) && !TABLES.includes(k)) { put(key(k) + " = "); value(model[k], k); end(); }
    for (const t of TABLES) {
      const v = model[t];
      if (v === undefined) continue;
      if (Array.isArray(v)) {
        v.forEach((item, i) => { end(); put("[[" + t + "]]"); end(); pairs(item, t + "." + i + "."); });
      } else {
        end(); put("[" + t + "]"); end(); pairs(v, t + ".");
      }
    }
    return { text: lines.join("\n") + "\n", places };
  };

  // Lengthens or shortens a list to n, new entries made by fresh().
  const fit = (list, n, fresh) => {
    while (list.length > n) list.pop();
    while (list.length < n) list.push(fresh(list.length));
    return list;
  };
  // Every list that has an entry per predictor or per criterion, after their
  // names changed: entries kept by place, new ones 0.
  const reshape = (m) => {
    const p = m.predictors.length, c = m.criteria.length;
    fit(m.criterion_weights, c, () => 1);
    for (const s of m.stage) fit(s.weights, p, () => 0);
    for (const g of m.group) { fit(g.criterion_d, c, () => 0); fit(g.predictor_d, p, () => 0); }
    const triangle = (rows, n) => { fit(rows, Math.max(n - 1, 0), () => []); rows.forEach((r, i) => fit(r, i + 1, () => 0)); };
    triangle(m.correlations.predictors, p);
    triangle(m.correlations.criteria, c);
    fit(m.correlations.validities, c, () => []).forEach((r) => fit(r, p, () => 0));
    if (m.costs) m.costs = Object.fromEntries(m.predictors.map((name) => [name, m.costs[name] ?? 0]));
  };

  // Elements, briefly.
  const el = (tag, attrs = {}, ...children) => {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) {
      if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
      else if (k === "dataset") Object.assign(e.dataset, v);
      else e.setAttribute(k, v);
    }
    e.append(...children);
    return e;
  };

  // Builds the form of a model into container; changed() is called after
  // every edit (the model updated in place).
  const build = (container, model, changed) => {
    const get = (path) => path.split(".").reduce((o, k) => (o === undefined ? o : o[k]), model);
    const set = (path, v) => {
      const keys = path.split(".");
      const last = keys.pop();
      keys.reduce((o, k) => o[k], model)[last] = v;
    };
    const redraw = () => { build(container, model, changed); changed(); };
    // A cell: the value at path, its error shown after it.
    const cell = (path, label, kind = "value") => {
      const input = el("input", {
        type: "text", size: kind === "name" ? 12 : 11, "aria-label": label,
        dataset: { path },
        oninput: (event) => {
          const text = event.target.value;
          set(path, kind === "name" ? text : kind === "optional" && text.trim() === "" ? undefined : read(text));
          changed();
        },
      });
      input.value = show(get(path));
      return el("span", { class: "cell" }, input, el("span", { class: "field-error", role: "alert" }));
    };
    // A list of names, comma-separated: the tables follow its length.
    const names = (key, label) => {
      const input = el("input", {
        type: "text", size: 50, "aria-label": label, dataset: { path: key },
        onchange: (event) => {
          model[key] = event.target.value.split(",").map((s) => s.trim()).filter((s) => s !== "");
          reshape(model);
          redraw();
        },
      });
      input.value = model[key].join(", ");
      return el("label", {}, label + " ", input, el("span", { class: "field-error", role: "alert" }));
    };
    const table = (head, rows) =>
      el("table", {}, el("thead", {}, el("tr", {}, ...head.map((h) => el("th", {}, h)))),
        el("tbody", {}, ...rows.map((r) => el("tr", {}, ...r.map((c) => el("td", {}, c))))));
    const button = (text, action) => el("button", { type: "button", onclick: action }, text);
    const P = model.predictors, C = model.criteria;

    const sampling = el("select", {
      "aria-label": "sampling", dataset: { path: "sampling" },
      onchange: (event) => { model.sampling = event.target.value; changed(); },
    }, ...SAMPLING.map((s) => el("option", { value: s }, s)));
    sampling.value = model.sampling;

    const sections = [
      el("fieldset", {}, el("legend", {}, "Sampling"),
        el("label", {}, "mode ", sampling), " ", el("label", {}, "samples ", cell("samples", "samples")),
        " ", el("label", {}, "epoch ", cell("epoch", "epoch", "optional"))),
      el("fieldset", {}, el("legend", {}, "Predictors and criteria"),
        names("predictors", "Predictors"), el("br"), names("criteria", "Criteria"), el("br"),
        table(["criterion weights", ...C], [["", ...C.map((c, i) => cell("criterion_weights." + i, "weight of " + c))]])),
      el("fieldset", {}, el("legend", {}, "Stages"),
        el("p", { class: "note" }, "Retention: the share of the whole pool still in after the stage."),
        table(["stage", "retention", ...P], model.stage.map((s, i) =>
          [String(i + 1), cell("stage." + i + ".retention", "retention of stage " + (i + 1)),
            ...P.map((p, j) => cell("stage." + i + ".weights." + j, "weight of " + p + " at stage " + (i + 1)))])),
        button("Add a stage", () => {
          const last = model.stage[model.stage.length - 1];
          model.stage.push({ retention: last.retention, weights: last.weights.slice() });
          redraw();
        }),
        model.stage.length > 1 ? button("Remove the last stage", () => { model.stage.pop(); redraw(); }) : ""),
      el("fieldset", {}, el("legend", {}, "Groups"),
        el("p", { class: "note" }, "Effect sizes d against the last group, the base group."),
        table(["name", "proportion", ...C.map((c) => "d " + c), ...P.map((p) => "d " + p)], model.group.map((g, i) =>
          [cell("group." + i + ".name", "name of group " + (i + 1), "name"),
            cell("group." + i + ".proportion", "proportion of group " + (i + 1)),
            ...C.map((c, j) => cell("group." + i + ".criterion_d." + j, "d of " + c + " in group " + (i + 1))),
            ...P.map((p, j) => cell("group." + i + ".predictor_d." + j, "d of " + p + " in group " + (i + 1)))])),
        model.group.length < 5 ? button("Add a group", () => {
          model.group.splice(model.group.length - 1, 0, {
            name: "group_" + model.group.length, proportion: 0.1,
            criterion_d: C.map(() => 0), predictor_d: P.map(() => 0),
          });
          redraw();
        }) : "",
        model.group.length > 2 ? button("Remove the first group", () => { model.group.shift(); redraw(); }) : ""),
      el("fieldset", {}, el("legend", {}, "Correlations"),
        P.length > 1 ? table(["predictors", ...P.slice(0, -1)], P.slice(1).map((p, i) =>
          [p, ...P.slice(0, i + 1).map((q, j) => cell("correlations.predictors." + i + "." + j, "r of " + p + " and " + q))])) : "",
        C.length > 1 ? table(["criteria", ...C.slice(0, -1)], C.slice(1).map((c, i) =>
          [c, ...C.slice(0, i + 1).map((q, j) => cell("correlations.criteria." + i + "." + j, "r of " + c + " and " + q))])) : "",
        table(["validities", ...P], C.map((c, i) =>
          [c, ...P.map((p, j) => cell("correlations.validities." + i + "." + j, "validity of " + p + " for " + c))]))),
    ];
    // The optional tables: costs per predictor, then the others key by key.
    for (const t of ["costs", "utility", "pool", "pareto"]) {
      const present = model[t] !== undefined;
      const toggle = button(present ? "Remove [" + t + "]" : "Add [" + t + "]", () => {
        if (present) delete model[t];
        else model[t] = OPTIONAL[t](model);
        redraw();
      });
      const rows = present ? Object.keys(model[t]).map((k) => [k, cell(t + "." + k, t + " " + k, t === "costs" ? "value" : "toml")]) : [];
      // A key of the table's own: its value typed as TOML.
      const name = el("input", { type: "text", size: 14, "aria-label": "a key of [" + t + "]" });
      const add = present && t !== "costs" ? el("span", {}, " ", name, button("Add the key", () => {
        const k = name.value.trim();
        if (k !== "" && model[t][k] === undefined) { model[t][k] = { raw: "" }; redraw(); }
      })) : "";
      sections.push(el("fieldset", { dataset: { table: t } }, el("legend", {}, "[" + t + "]"),
        present ? table(["key", "value"], rows) : "", toggle, add));
    }
    container.replaceChildren(...sections);
    // Keys of [pool] and [pareto] hold any TOML value: shown as TOML.
    for (const input of container.querySelectorAll("[data-path]")) {
      const t = input.dataset.path.split(".")[0];
      if (["utility", "pool", "pareto"].includes(t)) {
        const v = get(input.dataset.path);
        input.value = typeof v === "string" ? JSON.stringify(v) : v && v.raw !== undefined ? v.raw
          : Array.isArray(v) || typeof v === "object" ? tomlValue(v) : show(v);
        input.size = 40;
        input.oninput = (event) => { set(input.dataset.path, { raw: event.target.value }); changed(); };
      }
    }
  };
  // A value in TOML's inline form.
  const tomlValue = (v) => {
    if (Array.isArray(v)) return "[" + v.map(tomlValue).join(", ") + "]";
    if (v !== null && typeof v === "object")
      return "{ " + Object.keys(v).map((k) => k + " = " + tomlValue(v[k])).join(", ") + " }";
    return typeof v === "string" ? JSON.stringify(v) : String(v);
  };

  // Shows the engine's message beside the field of its line and column; false
  // where no field is there (the message is then the caller's to show).
  const showError = (container, places, message) => {
    for (const e of container.querySelectorAll(".field-error")) e.textContent = "";
    for (const e of container.querySelectorAll("[aria-invalid]")) e.removeAttribute("aria-invalid");
    if (!message) return true;
    const at = /line (\d+), column (\d+)/.exec(message);
    if (!at) return false;
    const line = Number(at[1]), column = Number(at[2]);
    const here = places.filter((p) => p.line === line);
    // The innermost value holding the column, else the first on the line.
    const place = here.filter((p) => p.start <= column && column <= p.end + 1)
      .sort((a, b) => (a.end - a.start) - (b.end - b.start))[0] ?? here[0];
    if (!place) return false;
    let path = place.path;
    for (;;) {
      const input = container.querySelector('[data-path="' + path + '"]');
      if (input) {
        input.setAttribute("aria-invalid", "true");
        const slot = input.parentElement.querySelector(".field-error");
        if (slot) slot.textContent = message;
        return slot !== null;
      }
      if (!path.includes(".")) return false;
      path = path.slice(0, path.lastIndexOf("."));  // a list's own field (names)
    }
  };

  return { build, write, showError, read, show };
})();

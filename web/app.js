// The app: a design file's text, edited as a form or as text (and kept in
// the page's address, #design= and the text in base64url), run or searched by
// the engine in a Web Worker, the result shown as the program's page shows
// it, the report and every file downloadable. The results area's data-state
// says where a run is: idle, running, done, error or cancelled.
(function () {
  "use strict";
  const $ = (id) => document.getElementById(id);
  const editor = $("design"), results = $("results"), frame = $("result");
  const examples = JSON.parse($("example-designs").textContent);
  const button = (action) => document.querySelector('[data-action="' + action + '"]');

  // UTF-8 text and base64url, both ways.
  const toBase64url = (text) => {
    let binary = "";
    new TextEncoder().encode(text).forEach((b) => { binary += String.fromCharCode(b); });
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  };
  const fromBase64url = (code) => {
    const binary = atob(code.replace(/-/g, "+").replace(/_/g, "/"));
    return new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
  };

  // The design travels in the address, so that a link or a saved copy of the
  // page opens it again.
  const fromAddress = () => {
    const m = /^#design=([A-Za-z0-9_-]*)$/.exec(location.hash);
    if (!m) return null;
    try { return fromBase64url(m[1]); } catch (e) { return null; }
  };
  const keepInAddress = () =>
    history.replaceState(null, "", "#design=" + toBase64url(editor.value));
  editor.value = fromAddress() ?? examples["two_stage_design.toml"];
  keepInAddress();
  // Once typing pauses (a browser ignores an address changed at every key).
  let pending = null;
  editor.addEventListener("input", () => {
    clearTimeout(pending);
    pending = setTimeout(keepInAddress, 300);
  });
  // A text put in the editor whole: the form shows it.
  const replaced = (text) => {
    editor.value = text;
    keepInAddress();
    if (viewing() === "form") toForm();
  };
  window.addEventListener("hashchange", () => {
    const text = fromAddress();
    if (text !== null && text !== editor.value) replaced(text);
  });

  for (const name of Object.keys(examples)) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = name;
    b.dataset.example = name;
    b.addEventListener("click", () => replaced(examples[name]));
    $("examples").append(b, " ");
  }
  $("open").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    if (file) replaced(await file.text());
  });

  const download = (name, text, label) => {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
    a.download = name;
    a.textContent = label;
    a.dataset.download = name;
    a.dataset.text = text;  // the file's text, for tests and scripts
    return a;
  };
  button("save").addEventListener("click", () => download("design.toml", editor.value, "").click());

  // The engine's worker, made once from the module inside this page.
  let worker = null;
  const wasm = Uint8Array.from(atob($("engine-wasm").textContent.trim()), (c) => c.charCodeAt(0));
  const newWorker = () => new Worker(URL.createObjectURL(new Blob(
    [$("engine-script").textContent, "\n", $("worker-script").textContent],
    { type: "text/javascript" })));

  const setState = (state) => {
    results.dataset.state = state;
    const busy = state === "running";
    button("run").disabled = busy;
    button("search").disabled = busy;
    button("cancel").disabled = !busy;
  };

  // The form: the design's values in tables, written back into the text at
  // every edit. An engine of its own on this thread reads the text for it
  // and checks every edit.
  const form = $("form");
  let reader = null, model = null, places = [], written = null;
  const view = (name) => {
    for (const b of document.querySelectorAll("[data-view]")) b.setAttribute("aria-pressed", String(b.dataset.view === name));
    form.hidden = name !== "form";
    editor.hidden = name !== "text";
    document.body.dataset.view = name;
  };
  const viewing = () => document.body.dataset.view;
  // The form of the text; false (the text kept, its error shown) where the
  // text is no design the form can show.
  const toForm = () => {
    if (reader === null) return false;
    const r = reader.fields(editor.value);
    if (r.error) {
      view("text");
      showError(r.error);
      return false;
    }
    model = JSON.parse(r.design);
    const all = JSON.parse(r.text);
    if (all.pareto !== undefined) model.pareto = all.pareto;
    written = null;
    SelquantForm.build(form, model, edited);
    $("design-error").textContent = "";
    view("form");
    return true;
  };
  const edited = () => {
    const w = SelquantForm.write(model);
    editor.value = written = w.text;
    places = w.places;
    clearTimeout(pending);
    pending = setTimeout(keepInAddress, 300);
    const r = reader.fields(editor.value);
    showError(r.error || "");
  };
  for (const b of document.querySelectorAll("[data-view]"))
    b.addEventListener("click", () => (b.dataset.view === "form" ? toForm() : view("text")));
  (async () => {
    const loaded = new Promise((resolve) => {
      const script = document.createElement("script");
      script.src = URL.createObjectURL(new Blob([$("engine-script").textContent], { type: "text/javascript" }));
      script.onload = resolve;
      document.head.append(script);
    });
    await loaded;
    reader = await SelquantEngine({ wasmBinary: wasm, printErr: () => {} });
    document.body.dataset.ready = String(Math.round(performance.now()));  // ms after opening
    if (viewing() === "form") toForm();
  })();

  // An error the engine reports names the line and column of the design file:
  // in the form, shown beside the field there; in the text, beside the editor,
  // with the editor's caret put there.
  const showError = (message) => {
    $("design-error").textContent = "";
    if (viewing() === "form" && editor.value === written) {
      if (SelquantForm.showError(form, places, message)) return;
    }
    $("design-error").textContent = message;
    const at = /line (\d+), column (\d+)/.exec(message);
    if (!at || viewing() !== "text") return;
    const lines = editor.value.split("\n");
    let offset = 0;
    for (let i = 0; i < Number(at[1]) - 1 && i < lines.length; ++i) offset += lines[i].length + 1;
    offset += Number(at[2]) - 1;
    editor.focus();
    editor.setSelectionRange(offset, offset);
  };

  // The clock reading of the run: the design's own epoch, else now.
  const epochOf = (text) => {
    const m = /^\s*epoch\s*=\s*(\d+)/m.exec(text);
    return m ? Number(m[1]) : Math.floor(Date.now() / 1000);
  };

  const start = (kind) => {
    keepInAddress();
    if (worker === null) worker = newWorker();
    $("design-error").textContent = "";
    $("downloads").textContent = "";
    $("messages").textContent = "";
    $("progress").textContent = "";
    frame.removeAttribute("srcdoc");  // no earlier result beside this run's state
    setState("running");
    worker.onmessage = (event) => {
      const m = event.data;
      if (m.progress) {
        $("progress").textContent = m.progress[0] + " of " + m.progress[1];
        return;
      }
      const r = m.result;
      // What the program says beside its results (findings, unmet bounds).
      $("messages").textContent = m.messages.join("\n");
      const page = r.files && r.files["page.html"];
      if (r.error || !page) {
        showError(r.error || m.messages.map((line) => line.replace(/^selquant: /, "")).join("\n"));
        setState("error");
        return;
      }
      frame.srcdoc = page;
      if (r.report) {
        const name = kind === "run" ? "report.txt" : "front.txt";
        $("downloads").append(download(name, r.report, name), " ");
      }
      for (const [name, text] of Object.entries(r.files))
        $("downloads").append(download(name, text, name), " ");
      setState(r.status === 0 ? "done" : "error");
    };
    worker.onerror = (event) => {
      showError("the engine stopped: " + event.message);
      worker = null;
      setState("error");
    };
    worker.postMessage({
      kind, text: editor.value, epoch: epochOf(editor.value), perSample: $("per-sample").checked, wasm,
    });
  };
  button("run").addEventListener("click", () => start("run"));
  button("search").addEventListener("click", () => start("search"));
  // A cancelled run ends with its worker; the next run starts another.
  button("cancel").addEventListener("click", () => {
    if (worker !== null) worker.terminate();
    worker = null;
    setState("cancelled");
  });
  setState("idle");
  view("form");
})();

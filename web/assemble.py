"""Writes the one-file app: web/app.html with its style, script, the engine's
module (its JavaScript, and its WebAssembly in base64; the pages it makes
carry D3), the form's and the worker's scripts and the examples put in their places.

    assemble.py OUTPUT ENGINE_JS ENGINE_WASM VERSION EXAMPLE...
"""
import base64
import json
import pathlib
import sys


def main():
    out, engine_js, engine_wasm, version, *examples = sys.argv[1:]
    web = pathlib.Path(__file__).resolve().parent
    text = lambda p: pathlib.Path(p).read_text(encoding="utf-8")
    parts = {
        "style": text(web / "app.css"),
        "form": text(web / "form.js"),
        "app": text(web / "app.js"),
        "worker": text(web / "worker.js"),
        "engine": text(engine_js),
        "wasm": base64.b64encode(pathlib.Path(engine_wasm).read_bytes()).decode("ascii"),
        "examples": json.dumps({pathlib.Path(e).name: text(e) for e in examples}),
        "version": "selquant " + version,
    }
    page = text(web / "app.html")
    for name, value in parts.items():
        if "</script" in value.lower() and name not in ("examples",):
            sys.exit(f"assemble.py: the {name} holds '</script', which would end its element")
        # JSON's \u escapes keep the examples' text from closing the element.
        if name == "examples":
            value = value.replace("</", "<\\/")
        marker = "/*@" + name + "@*/"
        if page.count(marker) != 1:
            sys.exit(f"assemble.py: web/app.html must hold {marker} once")
        page = page.replace(marker, value)
    pathlib.Path(out).write_text(page, encoding="utf-8")


main()

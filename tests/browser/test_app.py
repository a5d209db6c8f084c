"""The one-file app in headless Chromium, opened from disk: a design typed
into the editor runs in the engine's worker, its report and summary are the
program's, its results within the stated tolerance; the form writes the
same design, and an error stands beside its field; a long run is cancelled
and another runs; an error is located beside the editor; a search's front
is the program's within the stated tolerance; the address reopens the
design; no request but the file, no console error."""
import base64
import csv
import io
import json
import os
import subprocess
import time
from pathlib import Path

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from test_page import EPOCH, PROGRAM, browser, read_csv

ROOT = Path(__file__).resolve().parents[2]
APP = Path(os.environ.get("SELQUANT_WEB", ROOT / "build-web" / "selquant.html"))
# A front searched in WebAssembly differs from the program's where the math
# library's last bits steer the search another way (see the README).
FRONT_TOLERANCE = 1e-3
# A run's results differ from the program's in the last bits of a few values
# (the math library's exp, log and pow), its report and summary not at all.
RESULTS_TOLERANCE = 1e-12


def wait_state(driver, states, seconds=120):
    WebDriverWait(driver, seconds).until(
        lambda d: d.find_element(By.ID, "results").get_attribute("data-state") in states)
    return driver.find_element(By.ID, "results").get_attribute("data-state")


def action(driver, name):
    driver.find_element(By.CSS_SELECTOR, f'[data-action="{name}"]').click()


def type_design(driver, text):
    driver.find_element(By.CSS_SELECTOR, '[data-view="text"]').click()
    editor = driver.find_element(By.ID, "design")
    editor.clear()
    editor.send_keys(text)


@pytest.fixture()
def app():
    if not APP.exists():
        pytest.fail(f"{APP} is not built (make web)")
    driver = browser()
    driver.get(APP.as_uri())
    yield driver
    driver.quit()


def quiet(driver):
    """No console error, and no request but the file itself (the worker's
    blob: is the page's own memory, not a request)."""
    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    assert errors == []
    requests = [json.loads(e["message"])["message"] for e in driver.get_log("performance")]
    asked = {m["params"]["request"]["url"] for m in requests
             if m["method"] == "Network.requestWillBeSent"}
    assert {url for url in asked if not url.startswith("blob:")} == {APP.as_uri()}


def with_epoch(text):
    return f"epoch = {EPOCH}\n" + text


def summary_rows(driver):
    """The result page's summary table, as the CSV's rows of numbers."""
    driver.switch_to.frame(driver.find_element(By.ID, "result"))
    cells = {}
    for tr in driver.find_elements(By.CSS_SELECTOR, "#summary tr[data-stage][data-statistic]"):
        for td in tr.find_elements(By.CSS_SELECTOR, "td[data-measure]"):
            key = (tr.get_attribute("data-stage"), tr.get_attribute("data-statistic"),
                   td.get_attribute("data-group") or "", td.get_attribute("data-measure"))
            cells[key] = td.get_attribute("data-value") or td.text
    driver.switch_to.default_content()
    return cells


def downloads(driver):
    return {a.get_attribute("data-download"): a.get_attribute("data-text")
            for a in driver.find_elements(By.CSS_SELECTOR, "a[data-download]")}


def program_run(tmp_path, text):
    """The program's report and files of a design's text, as the app names them."""
    path = tmp_path / "d.toml"
    path.write_text(text)
    names = {"--csv": "results.csv", "--inputs-csv": "inputs.csv", "--summary-csv": "summary.csv"}
    options = [x for option, name in names.items() for x in (option, str(tmp_path / name))]
    report = subprocess.run([PROGRAM, "--threads", "1", "--quiet", *options, str(path)],
                            check=True, capture_output=True, text=True).stdout
    return report, {name: (tmp_path / name).read_text() for name in names.values()}


def without_cpu_time(report):
    return [line for line in report.split("\n") if not line.startswith("CPU TIME IN SECONDS")]


def test_a_typed_design_runs_and_its_report_and_files_are_the_programs(app, tmp_path):
    text = with_epoch((ROOT / "examples" / "two_stage_design.toml").read_text())
    type_design(app, text)
    app.find_element(By.ID, "per-sample").click()
    action(app, "run")
    assert wait_state(app, {"done", "error"}) == "done"
    mine = downloads(app)
    report, files = program_run(tmp_path, text)
    assert without_cpu_time(mine["report.txt"]) == without_cpu_time(report)
    assert mine["summary.csv"] == files["summary.csv"]
    assert mine["inputs.csv"] == files["inputs.csv"]
    rows = list(csv.reader(io.StringIO(mine["results.csv"])))
    theirs = list(csv.reader(io.StringIO(files["results.csv"])))
    assert len(rows) == len(theirs) == 2001 and rows[0] == theirs[0]
    worst = max(abs(float(a) - float(b)) for r, t in zip(rows[1:], theirs[1:])
                for a, b in zip(r[:-1], t[:-1]))
    assert worst <= RESULTS_TOLERANCE
    assert summary_rows(app), "the summary table is drawn"
    # The address holds the design as typed.
    address = app.execute_script("return location.hash")
    assert address.startswith("#design=")
    assert base64.urlsafe_b64decode(address[8:] + "=" * (-len(address[8:]) % 4)).decode() == text
    quiet(app)


def field(driver, path):
    return driver.find_element(By.CSS_SELECTOR, f'[data-path="{path}"]')


def retype(driver, path, text):
    cell = field(driver, path)
    cell.clear()
    cell.send_keys(text)
    return cell


def field_error(driver, path):
    return field(driver, path).find_element(By.XPATH, "..").find_element(
        By.CSS_SELECTOR, ".field-error").text


def test_the_form_writes_the_same_design_and_shows_an_error_beside_its_field(app, tmp_path):
    app.find_element(By.CSS_SELECTOR, '[data-example="two_stage_design.toml"]').click()
    assert field(app, "correlations.predictors.0.0").get_attribute("value") == "0.2 to 0.4"
    retype(app, "stage.0.retention", "1.5")
    message = field_error(app, "stage.0.retention")
    assert message.startswith("design.toml, line 8, column 13: stage[1].retention:"), message
    retype(app, "correlations.validities.0.1", "0.2 to x")  # not a value: TOML says where
    assert "not valid TOML" in field_error(app, "correlations.validities.0.1")
    assert field_error(app, "stage.0.retention") == ""  # one message, at its field
    retype(app, "stage.0.retention", "0.5")
    # Nothing typed is lost: the text holds it too.
    app.find_element(By.CSS_SELECTOR, '[data-view="text"]').click()
    assert "0.2 to x" in app.find_element(By.ID, "design").get_attribute("value")
    app.find_element(By.CSS_SELECTOR, '[data-view="form"]').click()
    assert app.find_element(By.ID, "design-error").text.startswith("design.toml, line")
    app.find_element(By.CSS_SELECTOR, '[data-view="text"]').click()
    type_design(app, app.find_element(By.ID, "design").get_attribute("value").replace(
        "0.2 to x", "{ low = 0.2, high = 0.4 }"))
    app.find_element(By.CSS_SELECTOR, '[data-view="form"]').click()
    retype(app, "epoch", EPOCH)
    assert field_error(app, "correlations.validities.0.1") == ""
    written = app.find_element(By.ID, "design").get_attribute("value")
    assert "#" not in written  # the program's own layout, without the example's comments
    # The form's text is the example's design: the program's report of both.
    example = with_epoch((ROOT / "examples" / "two_stage_design.toml").read_text())
    assert without_cpu_time(program_run(tmp_path, written)[0]) == without_cpu_time(
        program_run(tmp_path, example)[0])
    action(app, "run")
    assert wait_state(app, {"done", "error"}) == "done"
    assert downloads(app)["summary.csv"] == program_run(tmp_path, example)[1]["summary.csv"]
    quiet(app)


def test_a_long_run_is_cancelled_and_another_runs(app):
    text = (ROOT / "examples" / "two_stage_design.toml").read_text().replace(
        "samples = 500", "samples = 100000")
    type_design(app, text)
    action(app, "run")
    assert wait_state(app, {"running"}, 5) == "running"
    time.sleep(1)
    action(app, "cancel")
    assert wait_state(app, {"cancelled"}, 5) == "cancelled"
    # The run has stopped: its progress moves no more.
    progress = app.find_element(By.ID, "progress").text
    time.sleep(1.5)
    assert app.find_element(By.ID, "progress").text == progress
    assert app.find_element(By.ID, "results").get_attribute("data-state") == "cancelled"
    type_design(app, with_epoch((ROOT / "examples" / "two_stage_design.toml").read_text()))
    action(app, "run")
    # The cancelled run's worker is gone: the next run does not wait for it,
    # and what it shows is its own.
    assert wait_state(app, {"done", "error"}, 10) == "done"
    app.switch_to.frame(app.find_element(By.ID, "result"))
    assert app.find_element(By.ID, "counted").text == "500 of 500 samples counted."
    app.switch_to.default_content()


def test_an_error_is_shown_beside_the_editor_where_it_is(app):
    text = (ROOT / "examples" / "two_stage_design.toml").read_text().replace(
        "retention = 0.5", "retention = 1.5")
    type_design(app, text)
    action(app, "run")
    assert wait_state(app, {"done", "error"}) == "error"
    message = app.find_element(By.ID, "design-error").text
    assert message.startswith("design.toml, line 11, column 13: stage[1].retention:"), message
    editor = app.find_element(By.ID, "design")
    assert editor.get_attribute("value") == text  # nothing lost
    line11 = sum(len(line) + 1 for line in text.split("\n")[:10])
    assert app.execute_script("return arguments[0].selectionStart", editor) == line11 + 12


def test_a_search_is_the_programs_front_and_the_address_reopens_the_design(app, tmp_path):
    text = with_epoch((ROOT / "examples" / "bobko_two_stage.toml").read_text())
    code = base64.urlsafe_b64encode(text.encode()).decode().rstrip("=")
    app.get(APP.as_uri() + "#design=" + code)
    app.refresh()
    assert app.find_element(By.ID, "design").get_attribute("value") == text
    assert field(app, "pareto.points").get_attribute("value") == "11"
    action(app, "search")
    assert wait_state(app, {"done", "error"}, 300) == "done"
    mine = list(csv.DictReader(io.StringIO(downloads(app)["front.csv"])))
    path = tmp_path / "d.toml"
    path.write_text(text)
    subprocess.run([PROGRAM, "--pareto", "--threads", "1", "--csv", str(tmp_path / "front.csv"),
                    str(path)], check=True, stdout=subprocess.DEVNULL)
    theirs = read_csv(tmp_path / "front.csv")
    assert [r.keys() for r in mine] == [r.keys() for r in theirs]
    worst = max(abs(float(a[k]) - float(b[k])) for a, b in zip(mine, theirs) for k in a
                if a[k] not in ("",) and k not in ("structure",))
    assert worst <= FRONT_TOLERANCE

#!/usr/bin/env python3
"""Renders a front's page to PNG, for the README, in headless Chromium (Debian's
chromium, chromium-driver and python3-selenium):

    tools/render_page.py DESIGN PNG [--bound 'ai:minority >= 0.8'] ...

Each bound is typed into the page's field for its objective; the best point
left (as the page says it) is then pinned, and the top of the page is shot
(its plots, bounds and the pinned point)."""
import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

ROOT = Path(__file__).resolve().parents[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("design")
    parser.add_argument("png")
    parser.add_argument("--bound", action="append", default=[], help="'OBJECTIVE >= V' or '<= V'")
    args = parser.parse_args()
    program = os.environ.get("SELQUANT_CLI", str(ROOT / "build" / "selquant"))
    with tempfile.TemporaryDirectory() as tmp:
        page = Path(tmp) / "front.html"
        subprocess.run([program, "--pareto", "--quiet", "--epoch", "1772874303", "--html", str(page),
                        args.design], check=True, stdout=subprocess.DEVNULL)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ("--headless", "--no-sandbox", "--disable-gpu", "--window-size=1300,1400",
                  "--disable-background-networking", "--disable-component-update"):
            options.add_argument(a)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            driver.get(page.as_uri())
            for bound in args.bound:
                name, value = (bound.split(">=") if ">=" in bound else bound.split("<="))
                field = driver.find_element(By.CSS_SELECTOR, f'input[data-bound="{name.strip()}"]')
                field.send_keys(value.strip())
            if args.bound:
                driver.find_element(By.ID, "best").click()
            time.sleep(0.5)
            driver.save_screenshot(args.png)  # the window: plots, bounds, the pinned point
        finally:
            driver.quit()
    print(args.png)


if __name__ == "__main__":
    sys.exit(main())

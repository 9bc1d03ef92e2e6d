"""KAP's page in headless Chromium for bench/web_bench.cpp: opens the URL
given, says "ready" once the page has its screen, and on "done" prints each
change of the page's text seen meanwhile: the time on the page's clock (ms
since the epoch), then the text of rows 0 to 3, tab-separated; then "end".

Run by the benchmark with Debian's python3 (python3-selenium, chromium,
chromium-driver)."""

import os
import shutil
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

# Records every change of the text as it happens, on the page's own clock.
OBSERVE = """
window.kapChanges = [];
const rows = () => Array.from(document.querySelectorAll('#text > div'), d => d.textContent);
new MutationObserver(() => {
  window.kapChanges.push([performance.timeOrigin + performance.now()].concat(rows().slice(0, 4)));
}).observe(document.getElementById('text'), {subtree: true, childList: true, characterData: true});
"""


def main(url):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage"] + (
            ["--no-sandbox"] if os.geteuid() == 0 else []):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(url)
        end = time.monotonic() + 10
        while time.monotonic() < end and "Com 1" not in driver.execute_script(
                "return document.getElementById('text').textContent"):
            time.sleep(0.05)
        driver.execute_script(OBSERVE)
        print("ready", flush=True)
        sys.stdin.readline()
        for change in driver.execute_script("return window.kapChanges"):
            print("\t".join([repr(change[0])] + change[1:]), flush=True)
        print("end", flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main(sys.argv[1])

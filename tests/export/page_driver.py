#!/usr/bin/python3
"""Opens a tolvan treemap page in headless Chromium and reports what it drew.

  page_driver.py PAGE SCREENSHOT [ACTION]... [--hover PATH] [--size WxH]

  ACTION: --click PATH   click the rectangle of PATH (a directory's at its
                         label, so that the directory itself is clicked)
          --crumb NAME   click NAME in the path above the map
          --colour MODE  choose the colouring MODE (type, age, change)

Loads PAGE from file://, waits for the page's "drawn" mark, saves a
screenshot, then does each ACTION in turn (saving a screenshot after each)
and prints, tab-separated, one line per fact:

  drawn MS               the "drawn" mark, milliseconds from navigation
  view W H               the size of the drawing
  rects N                the SVG rect elements in the DOM
  alerted N              calls of alert/confirm/prompt (a name that ran)
  error TEXT             one per console error or page exception
  text TEXT              the page's visible text, one line each
  tip TEXT               the hover box of --hover PATH, one line each
  item PHASE DEPTH KIND CHANGED X0 Y0 X1 Y1 FILL PATH
                         one per laid-out rectangle; PHASE 0 is the first
                         drawing, k the one after the k-th action

Exit status 0 when the page was drawn, 3 when Chromium or its driver is
missing, 1 on any other failure.
"""
import os
import shutil
import sys
import tempfile
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
except ImportError:
    print("missing python3-selenium", file=sys.stderr)
    sys.exit(3)

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"

GUARD = """
window.__alerted = 0;
['alert', 'confirm', 'prompt'].forEach(function (f) {
  window[f] = function () { window.__alerted++; };
});
"""

LAYOUT = """
var p = window.tolvanPage;
return p.layout.map(function (d) {
  return [d.depth, d.kind, d.changed ? 1 : 0, d.x0, d.y0, d.x1, d.y1, d.fill,
          d.kind === 'other' ? p.path(d.i) + '*' : p.path(d.i)];
});
"""


def out(*fields):
    print("\t".join(str(f).replace("\t", " ").replace("\n", " ") for f in fields))


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 1
    page, shot = os.path.abspath(argv[1]), argv[2]
    actions, hover, size = [], None, "1280,800"
    i = 3
    while i < len(argv):
        if argv[i] in ("--click", "--crumb", "--colour"):
            actions.append((argv[i], argv[i + 1]))
        elif argv[i] == "--hover":
            hover = argv[i + 1]
        elif argv[i] == "--size":
            size = argv[i + 1].replace("x", ",")
        i += 2
    if not (os.access(CHROMIUM, os.X_OK) and os.access(DRIVER, os.X_OK)):
        print("missing chromium or chromium-driver", file=sys.stderr)
        return 3
    profile = tempfile.mkdtemp(prefix="tolvan-chromium-")
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=" + size, "--hide-scrollbars"):
        opts.add_argument(flag)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    drv = None
    try:
        drv = webdriver.Chrome(service=Service(DRIVER), options=opts)
        drv.set_page_load_timeout(120)
        drv.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": GUARD})
        drv.get("file://" + page)
        deadline = time.time() + 120
        while not drv.execute_script("return performance.getEntriesByName('drawn').length > 0"):
            if time.time() > deadline:
                print("the page never drew", file=sys.stderr)
                return 1
            time.sleep(0.05)
        out("drawn", round(drv.execute_script("return performance.getEntriesByName('drawn')[0].startTime"), 1))
        drv.save_screenshot(shot)
        size = drv.execute_script("var b = document.getElementById('svg').getBoundingClientRect();"
                                  "return [Math.floor(b.width), Math.floor(b.height)];")
        out("view", size[0], size[1])
        out("rects", drv.execute_script("return document.querySelectorAll('#svg rect').length"))

        def items(phase):
            for row in drv.execute_script(LAYOUT):
                out("item", phase, *row)

        items(0)
        for k, (action, target) in enumerate(actions, 1):
            if action == "--crumb":
                buttons = [b for b in drv.find_elements(By.CSS_SELECTOR, "#crumbs button") if b.text == target]
                if not buttons:
                    print("no crumb " + target, file=sys.stderr)
                    return 1
                buttons[0].click()
            elif action == "--colour":
                drv.execute_script("var s = document.getElementById('colour'); s.value = arguments[0];"
                                   "s.dispatchEvent(new Event('change'));", target)
            else:
                index = drv.execute_script(
                    "var p = window.tolvanPage; for (var k = 0; k < p.layout.length; k++)"
                    " if (p.layout[k].kind !== 'other' && p.path(p.layout[k].i) === arguments[0]) return k;"
                    " return -1;", target)
                if index < 0:
                    print("no rectangle for " + target, file=sys.stderr)
                    return 1
                rect = drv.find_element(By.CSS_SELECTOR, "#svg rect[data-n='%d']" % index)
                # A directory's own rectangle shows at its top-left corner;
                # its entries cover the rest.
                w, h = float(rect.get_attribute("width")), float(rect.get_attribute("height"))
                ActionChains(drv).move_to_element_with_offset(rect, int(-w / 2 + 4),
                                                              int(-h / 2 + 4)).click().perform()
            time.sleep(0.2)
            base, ext = os.path.splitext(shot)
            drv.save_screenshot("%s-%d%s" % (base, k, ext))
            out("rects", drv.execute_script("return document.querySelectorAll('#svg rect').length"))
            items(k)
        if hover:
            index = drv.execute_script(
                "var p = window.tolvanPage; for (var k = 0; k < p.layout.length; k++)"
                " if (p.path(p.layout[k].i) === arguments[0]) return k; return -1;", hover)
            if index >= 0:
                rect = drv.find_element(By.CSS_SELECTOR, "#svg rect[data-n='%d']" % index)
                ActionChains(drv).move_to_element(rect).perform()
                time.sleep(0.2)
                for line in drv.find_element(By.ID, "tip").text.split("\n"):
                    out("tip", line)
        for line in drv.find_element(By.TAG_NAME, "body").text.split("\n"):
            out("text", line)
        out("alerted", drv.execute_script("return window.__alerted"))
        for entry in drv.get_log("browser"):
            if entry.get("level") in ("SEVERE", "ERROR"):
                out("error", entry.get("message", ""))
        return 0
    finally:
        if drv is not None:
            drv.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

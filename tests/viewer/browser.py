"""Headless Chromium for the viewer tests, driven by Debian's python3-selenium."""

import base64
import os
import re

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By


def start_chromium(width=1200, height=800):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    # Chromium refuses to run as root with its sandbox; as anyone else it keeps it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    for argument in ("--headless=new", "--disable-dev-shm-usage",
                     # WebGL (which reads source images exactly) runs on the CPU here.
                     "--enable-unsafe-swiftshader",
                     f"--window-size={width},{height}", "--force-device-scale-factor=1"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(60)
    # The window size includes the browser's own frame; the page gets exactly this.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    return driver


class Viewer:
    """The viewer page in one browser tab, seen the way a user sees it."""

    def __init__(self, driver):
        self.driver = driver

    def open_page(self, url):
        self.driver.get(url)
        self.wait_for_loading()

    def wait_for_loading(self):
        """Waits for every load the page started, cancelled ones included."""
        self.driver.execute_async_script("terrainViewer.app.settled().then(() => arguments[0]());")

    def pick_files(self, *paths, wait=True):
        """Opens files through the page's file picker."""
        self.driver.find_element(By.ID, "open").send_keys("\n".join(str(p) for p in paths))
        if wait:
            self.wait_for_loading()

    def drop_bytes(self, name, data, wait=True):
        """Drops a file holding data on the page, as a drag and drop from the desktop does."""
        self.drop_files([(name, data)], wait)

    def drop_files(self, files, wait=True):
        """Drops several files at once: files is a list of (name, data)."""
        self.driver.execute_script(self._DROP + "drop(arguments[0]);", self._encoded(files))
        if wait:
            self.wait_for_loading()

    def drop_bytes_when_message(self, prefix, name, data):
        """Arms a drop of one file for the moment the page's message starts with prefix.

        The drop runs in the same turn as the message, before the page can go on with
        what it announced, so whatever that was is still under way when the file arrives.
        """
        self.driver.execute_script(
            self._DROP + """const [files, prefix] = arguments, box = document.getElementById('message');
            window.armedDrop = 'armed';
            const observer = new MutationObserver(() => {
              if (!box.hidden && box.textContent.startsWith(prefix)) {
                observer.disconnect();
                drop(files);
                window.armedDrop = 'dropped';
              }
            });
            observer.observe(box, { childList: true, characterData: true, subtree: true, attributes: true });""",
            self._encoded([(name, data)]), prefix)

    def armed_drop(self):
        return self.driver.execute_script("return window.armedDrop;")

    _DROP = """const drop = (files) => {
          const transfer = new DataTransfer();
          for (const [name, encoded] of files) {
            const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
            transfer.items.add(new File([bytes], name));
          }
          document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
        };"""

    @staticmethod
    def _encoded(files):
        return [[name, base64.b64encode(data).decode()] for name, data in files]

    def state(self, expression):
        """A value from the page's state, e.g. state("grid.width")."""
        return self.driver.execute_script(f"return terrainViewer.app.state.{expression};")

    def press(self, *keys):
        """Keys sent to whatever has the focus."""
        ActionChains(self.driver).send_keys(*keys).perform()

    def set_source(self, mode, amount):
        self.driver.execute_script(
            """const [mode, amount] = arguments;
            const select = document.getElementById('source-mode'), range = document.getElementById('source-amount');
            select.value = mode; range.value = amount;
            select.dispatchEvent(new Event('change')); range.dispatchEvent(new Event('input'));""", mode, amount)

    def choose_layer(self, layer_id):
        self.driver.find_element(By.CSS_SELECTOR, f"input[name=layer][value={layer_id}]").click()

    def layer_enabled(self, layer_id):
        return self.driver.find_element(By.CSS_SELECTOR, f"input[name=layer][value={layer_id}]").is_enabled()

    def message(self):
        box = self.driver.find_element(By.ID, "message")
        return box.text if box.is_displayed() else ""

    def summary(self):
        return self._fields("#summary dd")

    def readout(self):
        return self._fields("#readout dd")

    def _fields(self, selector):
        return self.driver.execute_script(
            "return Object.fromEntries([...document.querySelectorAll(arguments[0])]"
            ".map((dd) => [dd.dataset.field, dd.textContent]));", selector)

    def hover_tile(self, x, y):
        canvas = self.driver.find_element(By.ID, "map")
        box = self.driver.execute_script(
            "const b = terrainViewer.app.view.tileBox(arguments[0], arguments[1]);"
            "const c = document.getElementById('map');"
            "return [b.centreX - c.clientWidth / 2, b.centreY - c.clientHeight / 2];", x, y)
        ActionChains(self.driver).move_to_element_with_offset(canvas, round(box[0]), round(box[1])).perform()
        return self.readout()

    def click_tile(self, x, y):
        """A click at the centre of tile (x, y), which must be in view."""
        canvas = self.driver.find_element(By.ID, "map")
        box = self.tile_box(x, y)
        ActionChains(self.driver).move_to_element_with_offset(
            canvas, round(box["centreX"] - canvas.size["width"] / 2),
            round(box["centreY"] - canvas.size["height"] / 2)).click().perform()

    def tile_box(self, x, y):
        """Where tile (x, y) is on the canvas, in CSS pixels: centreX, centreY, size."""
        return self.driver.execute_script("return terrainViewer.app.view.tileBox(arguments[0], arguments[1]);", x, y)

    def canvas_pixel(self, px, py):
        return tuple(self.driver.execute_script(
            "return [...document.getElementById('map').getContext('2d')"
            ".getImageData(arguments[0], arguments[1], 1, 1).data];", px, py))

    def tile_pixel(self, x, y):
        """The colour on screen at the centre of tile (x, y)."""
        return tuple(self.driver.execute_script(
            "const b = terrainViewer.app.view.tileBox(arguments[0], arguments[1]);"
            "const c = document.getElementById('map');"
            "return [...c.getContext('2d').getImageData(Math.floor(b.centreX), Math.floor(b.centreY), 1, 1).data];",
            x, y))

    def drawn_pixels(self):
        """How many pixels of the map canvas hold anything."""
        return self.driver.execute_script(
            "const c = document.getElementById('map');"
            "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i]) n++; return n;")

    def legend(self):
        """The legend's swatches: label -> (r, g, b, 255), for ramps label -> list by code, for notes None."""
        entries = self.driver.execute_script(
            "return [...document.querySelectorAll('#legend li')].map((li) => ["
            "  li.lastChild.textContent,"
            "  [...li.querySelectorAll('.swatch')].map((s) => getComputedStyle(s).backgroundColor)]);")
        legend = {}
        for label, colours in entries:
            parsed = [tuple(int(v) for v in re.findall(r"\d+", c)) + (255,) for c in colours]
            legend[label] = parsed if len(parsed) > 1 else parsed[0] if parsed else None
        return legend

    def focused(self):
        """The focused element: its id, or its tag and data-index for an entry of a list."""
        return self.driver.execute_script(
            "const e = document.activeElement;"
            "return e.id || (e.dataset.index !== undefined ? `${e.tagName.toLowerCase()}:${e.dataset.index}` : e.tagName.toLowerCase());")

    def tab_order(self, presses=40):
        """What Tab focuses, press after press, from the top of the page."""
        # Tab goes on from a focused element at the top of the page, there only for a moment.
        self.driver.execute_script(
            """const start = document.createElement('span');
            start.tabIndex = -1;
            document.body.prepend(start);
            start.focus();
            start.remove();""")
        seen = []
        for _ in range(presses):
            self.press("\ue004")  # Tab
            seen.append(self.focused())
        return seen

    def catch_downloads(self):
        """From now on, downloads are kept in the page (window.downloads: name, type, text or
        RGBA pixels with width and height) instead of being saved."""
        self.driver.execute_script(
            """window.downloads = [];
            HTMLAnchorElement.prototype.click = async function () {
              const blob = await (await fetch(this.href)).blob();
              const entry = { name: this.download, type: blob.type };
              if (blob.type === 'image/png') {
                const bitmap = await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
                const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
                canvas.getContext('2d').drawImage(bitmap, 0, 0);
                Object.assign(entry, { width: bitmap.width, height: bitmap.height,
                  pixels: [...canvas.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height).data] });
              } else {
                entry.text = await blob.text();
              }
              window.downloads.push(entry);
            };""")

    def downloads(self, count):
        """Waits for count downloads and returns them."""
        return self.driver.execute_async_script(
            """const [count, done] = arguments;
            const wait = () => (window.downloads.length >= count ? done(window.downloads) : setTimeout(wait, 20));
            wait();""", count)

#!/usr/bin/python3
"""The web page in a real browser: Debian's headless Chromium through
ChromeDriver (python3-selenium).

    web_tests.py PAGE CAPTURE SCENARIO

PAGE is build-web/brisken-intro.html, CAPTURE the brisken-capture program
whose frames the page's must equal. Scenarios: load, exact, keys, controls,
images (the exports as <img>), size, accessibility (axe-core), crt (the CRT look).
"""
import http.server
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

PAGE, CAPTURE, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
BUDGET = 153600  # bytes, the whole page


def fail(message):
    print(f'FAIL [{SCENARIO}]: {message}', file=sys.stderr)
    sys.exit(1)


def browser(width=1000, height=800, scale=1, extra=()):
    options = Options()
    options.binary_location = '/usr/bin/chromium'
    # Chromium's sandbox will not start as root (CI); users' browsers keep it.
    no_sandbox = ['--no-sandbox'] if hasattr(os, 'geteuid') and os.geteuid() == 0 else []
    for argument in ['--headless=new', *no_sandbox, '--disable-gpu', '--disable-dev-shm-usage',
                     '--disable-background-networking', '--disable-component-update', '--disable-sync',
                     '--no-first-run',
                     f'--window-size={width},{height}', f'--force-device-scale-factor={scale}', *extra]:
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def errors(driver):
    return [e['message'] for e in driver.get_log('browser') if e['level'] == 'SEVERE']


def expect_no_errors(driver, where=''):
    logged = errors(driver)
    if logged:
        fail(f'{where}console errors: {logged}')


def wait_for(driver, script, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.05)
    return None


# One script call: the frame count and, at the centre of each source pixel
# of the 4:3 picture in the canvas, its colour.
SAMPLE = '''
const c = document.getElementById('picture');
const w = c.width, h = c.height;
let pw = w, ph = h;
if (w * 3 > h * 4) pw = Math.floor(h * 4 / 3); else ph = Math.floor(w * 3 / 4);
const x0 = Math.floor((w - pw) / 2), y0 = Math.floor((h - ph) / 2);
const frames = window.brisken.frames;
const data = c.getContext('2d').getImageData(0, 0, w, h).data;
const out = new Array(64000);
for (let y = 0; y < 200; ++y)
  for (let x = 0; x < 320; ++x) {
    const px = x0 + Math.floor((x + 0.5) * pw / 320), py = y0 + Math.floor((y + 0.5) * ph / 200);
    const i = (py * w + px) * 4;
    out[y * 320 + x] = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
  }
// Outside the picture: black.
let outside = 0;
for (const [x, y] of [[0, 0], [w - 1, h - 1], [x0 - 1, y0 + 1], [x0 + 1, y0 - 1]])
  if (x >= 0 && y >= 0 && x < w && y < h && (x < x0 || y < y0)) {
    const i = (y * w + x) * 4;
    outside |= data[i] | data[i + 1] | data[i + 2];
  }
return [frames, out, outside, w, h];
'''


def capture_frames(last):
    """Frames last - 1, last and last + 1 as brisken-capture draws them, through the DAC."""
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, 'records.raw')
        subprocess.run([CAPTURE, '--key-at', str(last + 1), '--raw', raw], check=True)
        data = open(raw, 'rb').read()
    size = 65536 + 768
    frames = {}
    for n in (last - 1, last, last + 1):
        record = data[n * size:(n + 1) * size]
        dac = record[65536:]
        e = lambda v: (v * 255 * 2 + 63) // 126  # round(v * 255 / 63)
        palette = [e(dac[3 * i]) << 16 | e(dac[3 * i + 1]) << 8 | e(dac[3 * i + 2]) for i in range(256)]
        frames[n] = [palette[record[i]] for i in range(64000)]
    return frames


def keep_evidence(driver, label, pixels, expected):
    """A failed picture check keeps the browser's screenshot and, source pixel
    for source pixel, what the canvas showed and what it should have."""
    where = os.path.join(os.environ.get('BRISKEN_TEST_EVIDENCE', os.path.join(os.getcwd(), 'test-evidence')),
                         f'web.{SCENARIO}', label.replace(' ', '-').replace(',', ''))
    os.makedirs(where, exist_ok=True)
    driver.save_screenshot(os.path.join(where, 'screenshot.png'))
    for name, image in (('actual', pixels), ('expected', expected)):
        ppm = os.path.join(where, f'{name}.ppm')
        with open(ppm, 'wb') as f:
            f.write(b'P6 320 200 255\n' + bytes(c for v in image for c in (v >> 16 & 255, v >> 8 & 255, v & 255)))
        if subprocess.run(['convert', ppm, ppm[:-4] + '.png'], capture_output=True).returncode == 0:
            os.remove(ppm)
    print(f'evidence kept in {where}', file=sys.stderr)


def check_exact(driver, label):
    """The canvas shows exactly the frame the page says it has shown. Some
    frames equal the one before (13 a cycle), and then the count cannot be
    told from the picture: sampled again until a frame that differs from
    both its neighbours shows the count is right."""
    for attempt in range(20):
        frames, pixels, outside, w, h = driver.execute_script(SAMPLE)
        if outside:
            fail(f'{label}: not black outside the picture')
        if frames < 2:
            fail(f'{label}: only {frames} frames')
        reference = capture_frames(frames)
        differ = {n: sum(1 for a, b in zip(pixels, reference[n]) if a != b) for n in reference}
        if differ[frames] != 0:
            keep_evidence(driver, label, pixels, reference[frames])
            fail(f'{label}: frame {frames} differs in {differ[frames]} of 64,000 pixels (canvas {w} x {h})')
        if reference[frames - 1] != reference[frames] and reference[frames + 1] != reference[frames]:
            if differ[frames - 1] == 0 or differ[frames + 1] == 0:
                fail(f'{label}: frame {frames} matches its neighbours as well: {differ}')
            print(f'{label}: canvas {w} x {h}, frame {frames} exact')
            return
        time.sleep(0.1)
    fail(f'{label}: every sample landed on a frame equal to a neighbour')


def serve(directory):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = lambda *a, **k: Quiet(*a, directory=directory, **k)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


CANVAS = '''
const c = document.getElementById('picture');
return [window.brisken.frames, c.width, c.height,
        Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data)];
'''


def press(driver, key, code, vk):
    driver.execute_cdp_cmd('Input.dispatchKeyEvent', {'type': 'rawKeyDown', 'key': key, 'code': code,
                                                      'windowsVirtualKeyCode': vk})
    driver.execute_cdp_cmd('Input.dispatchKeyEvent', {'type': 'keyUp', 'key': key, 'code': code,
                                                      'windowsVirtualKeyCode': vk})


def held(driver, label):
    """Two looks a second apart: the same frame count and the same canvas."""
    first = driver.execute_script(CANVAS)
    time.sleep(1)
    second = driver.execute_script(CANVAS)
    if first[0] != second[0] or first[3] != second[3]:
        fail(f'{label}: the picture moved while paused (frames {first[0]} then {second[0]})')
    return second


def moving(driver, label):
    before = driver.execute_script('return window.brisken.frames')
    if not wait_for(driver, f'return window.brisken.frames > {before} + 10', 5):
        fail(f'{label}: the animation did not go on')


def controls(url):
    # The Pause key holds the intro; the next key goes on without ending it;
    # a later one ends it. The page says "paused" while it is.
    driver = browser()
    try:
        driver.get(url)
        wait_for(driver, 'return window.brisken.frames > 20')
        press(driver, 'Pause', 'Pause', 19)
        if not wait_for(driver, 'return window.brisken.paused', 2):
            fail('Pause did not pause')
        held(driver, 'the Pause key')
        shown = driver.execute_script('return [document.title, document.getElementById("status").textContent,'
                                      ' document.getElementById("pause").textContent]')
        if shown != ['Brisken-Tarvon (paused)', 'paused', 'Play']:
            fail(f'while paused the page shows {shown}')
        ActionChains(driver).send_keys('b').perform()
        moving(driver, 'a key after Pause')
        if driver.execute_script('return window.brisken.exitCode') is not None:
            fail('the key that ended the pause ended the animation')
        # The button: reachable by keyboard (Tab, then Space), named for
        # screen readers, pressed while paused.
        ActionChains(driver).send_keys(Keys.TAB).perform()
        focused = driver.execute_script('return document.activeElement.id')
        if focused != 'pause':
            fail(f'Tab reaches {focused!r}, not the pause button')
        ActionChains(driver).send_keys(' ').perform()
        if not wait_for(driver, 'return window.brisken.paused', 2):
            fail('the button did not pause')
        if driver.execute_script('return document.getElementById("pause").getAttribute("aria-pressed")') != 'true':
            fail('the button is not marked pressed while paused')
        held(driver, 'the button')
        ActionChains(driver).send_keys(' ').perform()
        moving(driver, 'the button again')
        if driver.execute_script('return window.brisken.exitCode') is not None:
            fail('the button ended the animation')
        # Saving the picture: what the canvas shows, as a PNG download.
        driver.execute_script('document.activeElement.blur()')
        press(driver, 'Pause', 'Pause', 19)
        wait_for(driver, 'return window.brisken.paused', 2)
        driver.find_element('id', 'save').click()
        name = wait_for(driver, 'return window.brisken.saved', 5)
        if not name or not re.fullmatch(r'brisken-intro-\d{4}-\d\d-\d\d-\d{6}-frame-\d{6}\.png', name):
            fail(f'saved as {name!r}')
        if not driver.execute_script('return window.brisken.paused'):
            fail('saving ended the pause')
        ActionChains(driver).send_keys('a').perform()
        time.sleep(0.5)
        if driver.execute_script('return window.brisken.exitCode') is not None:
            fail('the key that ended the pause ended the animation')
        ActionChains(driver).send_keys('a').perform()
        if wait_for(driver, 'return window.brisken.exitCode !== null', 5) is None or \
                driver.execute_script('return window.brisken.exitCode') != 0:
            fail('a key after the pause did not end the animation with exit 0')
        expect_no_errors(driver)
    finally:
        driver.quit()

    # Asked for less motion, the page starts held on its first frame, Play in view.
    driver = browser(extra=['--force-prefers-reduced-motion'])
    try:
        driver.get(url)
        if not wait_for(driver, 'return window.brisken.paused', 5):
            fail('with reduced motion the page did not start paused')
        frames = held(driver, 'reduced motion')[0]
        if frames != 1:
            fail(f'with reduced motion it held frame {frames}, not the first')
        button = driver.find_element('id', 'pause')
        if not button.is_displayed() or button.text != 'Play':
            fail(f'no visible Play control: {button.text!r}')
        button.click()
        moving(driver, 'Play')
    finally:
        driver.quit()

    # ?scaling=integer: every source pixel 3 x 4 canvas pixels (the largest
    # whole blocks near 4:3 in 1000 x 800), centred, black around, and the
    # blocks exactly the frame shown.
    driver = browser(1000, 800)
    try:
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 1000, 'height': 800, 'deviceScaleFactor': 1, 'mobile': False})
        driver.get(url + '?scaling=integer')
        wait_for(driver, 'return window.brisken.frames > 20')
        press(driver, 'Pause', 'Pause', 19)
        wait_for(driver, 'return window.brisken.paused', 2)
        frames, w, h, data = held(driver, 'whole pixels')
        if (w, h) != (1000, 800):
            fail(f'canvas {w} x {h}')
        x0, y0, sx, sy = 20, 0, 3, 4
        reference = capture_frames(frames)[frames]
        for y in range(h):
            for x in range(w):
                i = (y * w + x) * 4
                got = data[i] << 16 | data[i + 1] << 8 | data[i + 2]
                inside = x0 <= x < x0 + 320 * sx and y0 <= y < y0 + 200 * sy
                want = reference[(y - y0) // sy * 320 + (x - x0) // sx] if inside else 0
                if got != want:
                    fail(f'whole pixels: canvas ({x}, {y}) is {got:06x}, not {want:06x} (frame {frames})')
        expect_no_errors(driver)
    finally:
        driver.quit()


def screenshot_rgb(driver, tmp, name):
    """The viewport as RGB triples, with its width and height."""
    png = os.path.join(tmp, name + '.png')
    driver.save_screenshot(png)
    size = subprocess.run(['identify', '-format', '%w %h', png], capture_output=True, text=True, check=True).stdout
    w, h = map(int, size.split())
    data = subprocess.run(['convert', png, '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout
    return w, h, data


def images():
    # The exports as a page shows them, <img> each: each animates (two
    # screenshots differ) and every pixel is one of the DAC's colours
    # (nothing of the white page behind shows through).
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, 'records.raw')
        subprocess.run([CAPTURE, '--frames', '300', '--raw', raw], check=True)
        record = open(raw, 'rb').read()[:65536 + 768]
        e = lambda v: (v * 255 * 2 + 63) // 126
        dac = record[65536:]
        palette = {e(dac[3 * i]) << 16 | e(dac[3 * i + 1]) << 8 | e(dac[3 * i + 2]) for i in range(256)}
        for name in ('a.gif', 'a.apng', 'a.webp'):
            subprocess.run([CAPTURE, '--frames', '300', '--video', os.path.join(tmp, name)], check=True,
                           stderr=subprocess.DEVNULL)
        with open(os.path.join(tmp, 'images.html'), 'w') as f:
            f.write('<!doctype html><body style="margin:0;background:#fff">'
                    '<img id="gif" src="a.gif" style="position:absolute;left:0;top:0">'
                    '<img id="apng" src="a.apng" style="position:absolute;left:650px;top:0">'
                    '<img id="webp" src="a.webp" style="position:absolute;left:0;top:410px">')
        server = serve(tmp)
        driver = browser(1400, 1000)
        try:
            driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                   {'width': 1300, 'height': 820, 'deviceScaleFactor': 1, 'mobile': False})
            driver.get(f'http://127.0.0.1:{server.server_address[1]}/images.html')
            if not wait_for(driver, 'return Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)'):
                fail('the images did not load')
            time.sleep(0.5)
            shots = [screenshot_rgb(driver, tmp, 'one')]
            time.sleep(0.7)
            shots.append(screenshot_rgb(driver, tmp, 'two'))
            for name, x0, y0 in (('gif', 0, 0), ('apng', 650, 0), ('webp', 0, 410)):
                looks = []
                for w, h, data in shots:
                    pixels = [data[((y0 + y) * w + x0 + x) * 3:((y0 + y) * w + x0 + x) * 3 + 3]
                              for y in range(400) for x in range(640)]
                    looks.append(pixels)
                if looks[0] == looks[1]:
                    fail(f'{name}: it does not animate (two screenshots 0.7 s apart are the same)')
                colours = {p[0] << 16 | p[1] << 8 | p[2] for p in looks[1]}
                stray = sorted(f'{c:06x}' for c in colours if c not in palette)
                if stray:
                    fail(f'{name}: colours not in the DAC: {stray[:8]}')
                if 0x452071 not in colours:
                    fail(f'{name}: no banner colour')
                print(f'{name}: animates, {len(colours)} colours, all the DAC\'s')
        finally:
            driver.quit()
            server.shutdown()


AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'node_modules', 'axe-core', 'axe.min.js')

RUN_AXE = """
const done = arguments[arguments.length - 1];
axe.run(document, {resultTypes: ['violations']}).then(r => done(r.violations.map(v =>
  v.id + ' (' + v.impact + '): ' + v.nodes.map(n => n.target.join(' ') + ' ' + (n.failureSummary || '')
    .replace(/\\s+/g, ' ')).join('; '))), e => done(['axe failed: ' + e]));
"""


def axe_violations(driver):
    """axe-core's every rule on the page as it is now: the violations, one
    line each."""
    if not driver.execute_script('return !!window.axe'):
        driver.execute_script(open(AXE, encoding='utf-8').read())
    return driver.execute_async_script(RUN_AXE)


# The contrast of a control's text or icon as drawn (its opacity and its
# parents' taken) against the page's black: (L1 + 0.05) / (L2 + 0.05), with
# WCAG's relative luminance.
CONTRAST = """
const lum = c => {
  const [r, g, b] = c.match(/[\\d.]+/g).map(Number);
  const f = v => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
};
const out = {};
for (const id of arguments[0]) {
  const e = document.getElementById(id);
  let opacity = 1;
  for (let n = e; n && n.nodeType === 1; n = n.parentElement) opacity *= Number(getComputedStyle(n).opacity);
  const [r, g, b] = getComputedStyle(e).color.match(/[\\d.]+/g).map(Number);
  out[id] = (lum('rgb(' + [r, g, b].map(v => v * opacity).join(',') + ')') + 0.05) / 0.05;
}
return out;
"""

CONTROLS = ('pause', 'save', 'look', 'full')

FOCUSED = """
const e = document.activeElement, s = getComputedStyle(e);
return [e.id, s.outlineStyle, parseFloat(s.outlineWidth), Number(s.opacity)];
"""

TEXT_SCREEN = """
const t = document.getElementById('text'), c = t.querySelector('.cursor');
// Where the third credit line's last letter ends (monospace: the width of
// the row's letters shared out among its 80 cells).
const row = t.children[2], r = document.createRange();
r.selectNodeContents(row);
const box = r.getBoundingClientRect();
const right = box.left + row.textContent.trimEnd().length * box.width / row.textContent.length;
return [parseFloat(getComputedStyle(t).fontSize), c ? getComputedStyle(c).animationName : 'none', right];
"""


def accessibility():
    """No axe-core violation in each state the page has (running, paused,
    the text screen), at a desktop size and on a phone; every control and
    label at 4.5 : 1 or more; a focus that shows; the credits readable and
    whole on a phone; no blinking when motion is to be reduced."""
    def ended(driver, where):
        ActionChains(driver).send_keys('a').perform()  # goes on
        ActionChains(driver).send_keys('a').perform()  # ends it
        if not wait_for(driver, 'return window.brisken.exitCode !== null', 5):
            fail(f'{where}: the keys did not end it')
        found = axe_violations(driver)
        if found:
            fail(f'{where}, the text screen: {found}')
        return driver.execute_script(TEXT_SCREEN)

    for width, height, mobile in ((1000, 800, False), (390, 844, True)):
        where = f'{width} x {height}'
        driver = browser(width, height)
        try:
            if mobile:
                driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                       {'width': width, 'height': height, 'deviceScaleFactor': 3, 'mobile': True})
            driver.get('file://' + os.path.abspath(PAGE))
            if not wait_for(driver, 'return window.brisken.frames > 20'):
                fail(f'{where}: not running')
            found = axe_violations(driver)
            if found:
                fail(f'{where}, running: {found}')
            low = {k: round(v, 2) for k, v in driver.execute_script(CONTRAST, list(CONTROLS)).items()
                   if v < 4.5}
            if low:
                fail(f'{where}: contrast under 4.5 : 1: {low}')
            # Each control, reached by Tab as a keyboard user does, shows its
            # focus: an outline of 2 px or more, at full opacity.
            for _ in CONTROLS:
                ActionChains(driver).send_keys(Keys.TAB).perform()
                name, style, outline, opacity = driver.execute_script(FOCUSED)
                if name not in CONTROLS:
                    fail(f'{where}: Tab reached {name!r}, not a control')
                if style == 'none' or outline < 2 or opacity < 1:
                    fail(f'{where}: the focus on #{name} hardly shows: outline {style} {outline} px, opacity {opacity}')
            driver.find_element('id', 'pause').click()
            if not wait_for(driver, 'return document.getElementById("status").textContent !== ""'):
                fail(f'{where}: not paused')
            found = axe_violations(driver)
            if found:
                fail(f'{where}, paused: {found}')
            size, cursor, right = ended(driver, where)
            exit_contrast = driver.execute_script(CONTRAST, ['exit'])['exit']
            if exit_contrast < 4.5:
                fail(f'{where}: the exit label at {exit_contrast:.2f} : 1')
            if size < 12:
                fail(f'{where}: the credits are set at {size:.1f} px')
            if right > width:
                fail(f'{where}: the third credit line ends at {right:.0f} px, past the screen')
            if cursor == 'none':
                fail(f'{where}: the cursor does not blink, as the PC cursor does')
            expect_no_errors(driver)
        finally:
            driver.quit()
    # Motion to be reduced: the page starts held (no violation then either),
    # and the text screen's cursor stays still.
    driver = browser()
    try:
        driver.execute_cdp_cmd('Emulation.setEmulatedMedia',
                               {'features': [{'name': 'prefers-reduced-motion', 'value': 'reduce'}]})
        driver.get('file://' + os.path.abspath(PAGE))
        if not wait_for(driver, 'return window.brisken && document.getElementById("status").textContent !== ""'):
            fail('reduced motion: the page does not start held')
        found = axe_violations(driver)
        if found:
            fail(f'reduced motion, held: {found}')
        cursor = ended(driver, 'reduced motion')[1]
        if cursor != 'none':
            fail(f'the cursor blinks ({cursor}) though motion is to be reduced')
    finally:
        driver.quit()

CANVAS_RGB = """
const c = document.getElementById('picture');
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let s = '';
for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
return [c.width, c.height, btoa(s)];
"""


def crt_look():
    """?look=crt and the page's button: the canvas, drawn only where the
    picture changed, is the whole CRT draw of one frame, as the window and
    the exports draw it; the button turns it back to the exact picture."""
    import base64
    match_frame = os.path.join(os.path.dirname(os.path.abspath(CAPTURE)), 'tests', 'match-frame')
    with tempfile.TemporaryDirectory() as tmp:
        records = os.path.join(tmp, 'records.raw')
        subprocess.run([CAPTURE, '--frames', '2000', '--raw', records], check=True)

        def shows(driver, look):
            driver.find_element('id', 'pause').click()  # held: no new frame, no redraw
            time.sleep(0.3)
            w, h, data = driver.execute_script(CANVAS_RGB)
            shot = os.path.join(tmp, 'canvas.rgb')
            with open(shot, 'wb') as f:
                f.write(base64.b64decode(data))
            env = dict(os.environ, MATCH_FRAME_LOOK=look)
            ran = subprocess.run([match_frame, records, shot, str(w), '0', '0', str(w), str(h)],
                                 capture_output=True, text=True, env=env)
            driver.find_element('id', 'pause').click()
            return ran.returncode == 0, f'{w} x {h}: {ran.stdout.strip()[:300]}'

        driver = browser(1440, 1080)
        try:
            driver.get('file://' + os.path.abspath(PAGE) + '?look=crt')
            if not wait_for(driver, 'return window.brisken.frames > 40'):
                fail('not running')
            if driver.find_element('id', 'look').get_attribute('aria-pressed') != 'true':
                fail('the CRT button does not say it is on')
            ok, said = shows(driver, 'crt')
            if not ok:
                fail(f'?look=crt: not the CRT look of a frame: {said}')
            ok, said = shows(driver, 'exact')
            if ok:
                fail(f'?look=crt: the exact picture: {said}')
            driver.find_element('id', 'look').click()
            time.sleep(0.5)
            ok, said = shows(driver, 'exact')
            if not ok:
                fail(f'the button did not bring the exact picture back: {said}')
            if driver.find_element('id', 'look').get_attribute('aria-pressed') != 'false':
                fail('the CRT button does not say it is off')
            expect_no_errors(driver)
        finally:
            driver.quit()


def main():
    url = 'file://' + os.path.abspath(PAGE)
    if SCENARIO == 'size':
        size = os.path.getsize(PAGE)
        print(f'{PAGE}: {size} bytes of {BUDGET}')
        if size > BUDGET:
            fail(f'{size} bytes, over the budget of {BUDGET}')
        # What the documents say of its size is what the build makes, to
        # the kilobyte they round to.
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..')
        for doc in ('README.md', 'docs/web.md'):
            for said in re.findall(r'about (\d+) KB', open(os.path.join(root, doc), encoding='utf-8').read()):
                if abs(int(said) * 1000 - size) > 1000:
                    fail(f'{doc} says about {said} KB; the page is {size} bytes')
        return
    if SCENARIO == 'load':
        server = serve(os.path.dirname(os.path.abspath(PAGE)))
        for where in (url, f'http://127.0.0.1:{server.server_address[1]}/{os.path.basename(PAGE)}'):
            driver = browser()
            try:
                driver.get(where)
                if not wait_for(driver, 'return window.brisken && window.brisken.frames > 35'):
                    fail(f'{where}: no frames')
                if driver.execute_script('return window.brisken.exitCode') is not None:
                    fail(f'{where}: ended by itself')
                # Each frame stays round(R / 70.086) refreshes, at least one:
                # the rule the window's vsync pacing follows, at the same rates.
                rule = {50: 1, 60: 1, 75: 1, 105: 1, 106: 2, 120: 2, 144: 2, 165: 2, 240: 3, 1: 1}
                got = driver.execute_script(
                    'return arguments[0].map(hz => window.brisken.refreshesFor(hz))', list(rule))
                if got != list(rule.values()):
                    fail(f'refreshes a frame at {list(rule)} Hz: {got}, not {list(rule.values())}')
                expect_no_errors(driver, f'{where}: ')
            finally:
                driver.quit()
        server.shutdown()
        return
    if SCENARIO == 'exact':
        driver = browser(1000, 800)
        try:
            driver.get(url)
            wait_for(driver, 'return window.brisken.frames > 60')
            check_exact(driver, '1000 x 800, first')
            time.sleep(1)
            check_exact(driver, '1000 x 800, a second later')
            # Resized, taller than 4:3: bars above and below. (At least twice
            # 320 x 200, so that each source pixel has a pure output pixel.)
            driver.set_window_size(700, 1000)
            time.sleep(0.5)
            check_exact(driver, '700 x 1000')
            expect_no_errors(driver)
        finally:
            driver.quit()
        # A HiDPI screen: the canvas in device pixels, twice the page's.
        driver = browser(800, 600, scale=2)
        try:
            driver.get(url)
            wait_for(driver, 'return window.brisken.frames > 30')
            inner = driver.execute_script('return [window.innerWidth, document.getElementById("picture").width]')
            if inner[1] != 2 * inner[0]:
                fail(f'at device pixel ratio 2 the canvas is {inner[1]} wide for a page {inner[0]} wide')
            check_exact(driver, 'device pixel ratio 2')
        finally:
            driver.quit()
        # Moved to a screen of scale 1: the page keeps its size, only the
        # device pixel ratio changes, and the canvas follows it. (A page
        # large enough that the picture stays at least twice 320 x 200.)
        driver = browser(1400, 1100, scale=2)
        try:
            driver.get(url)
            wait_for(driver, 'return window.brisken.frames > 30')
            size = driver.execute_script('return [window.innerWidth, window.innerHeight]')
            driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                   {'width': size[0], 'height': size[1], 'deviceScaleFactor': 1, 'mobile': False})
            if not wait_for(driver, 'return window.devicePixelRatio === 1 && '
                                    'document.getElementById("picture").width === window.innerWidth', 5):
                got = driver.execute_script('return [window.devicePixelRatio, window.innerWidth, '
                                            'document.getElementById("picture").width]')
                fail(f'after the ratio went from 2 to 1 (no resize): ratio, page, canvas {got}')
            time.sleep(0.5)  # as after a resize: the frame in flight was drawn for the old size
            check_exact(driver, 'device pixel ratio 2, then 1')
        finally:
            driver.quit()
        return
    if SCENARIO == 'keys':
        def run(action, code, text):
            driver = browser()
            try:
                driver.get(url)
                wait_for(driver, 'return window.brisken.frames > 20')
                action(driver)
                got = wait_for(driver, 'return window.brisken.exitCode !== null', 5)
                if code is None:
                    if got:
                        fail('the run ended')
                    before = driver.execute_script('return window.brisken.frames')
                    time.sleep(0.3)
                    if driver.execute_script('return window.brisken.frames') <= before:
                        fail('the animation stopped')
                    return
                exit_code = driver.execute_script('return window.brisken.exitCode')
                if exit_code != code:
                    fail(f'exit code {exit_code}, expected {code}')
                shown = driver.execute_script('return document.getElementById("text").innerText')
                lines = [l.rstrip() for l in shown.split('\n')]
                if lines[:len(text)] != text:
                    fail(f'text screen {lines[:4]}, expected {text}')
                label = driver.execute_script('return document.getElementById("exit").textContent')
                if label != f'exit {code}':
                    fail(f'exit label {label!r}')
                expect_no_errors(driver)
            finally:
                driver.quit()

        credits = ['Call Brisken-Tarvon Now!', 'Coded by Mirvex/ZWQ', 'VGA Routines by Quarn/ZWQ']
        run(lambda d: ActionChains(d).send_keys('a').perform(), 0, credits)
        run(lambda d: ActionChains(d).key_down(Keys.CONTROL).send_keys(Keys.PAUSE).key_up(Keys.CONTROL).perform(),
            255, ['Call Brisken-Tarvon Now!', '^C'])
        run(lambda d: ActionChains(d).key_down(Keys.CONTROL).send_keys('c').key_up(Keys.CONTROL).perform(), 0, credits)
        run(lambda d: ActionChains(d).send_keys(Keys.SHIFT).perform(), None, [])
        # Full screen on and off: never a keystroke.
        run(lambda d: ActionChains(d).key_down(Keys.ALT).send_keys(Keys.ENTER).send_keys(Keys.ENTER)
            .key_up(Keys.ALT).perform(), None, [])
        run(lambda d: d.find_element('id', 'full').click(), None, [])
        # A key held down: its repeats are not keystrokes (only the press
        # that began it is, and that is not sent here).
        run(lambda d: [d.execute_cdp_cmd('Input.dispatchKeyEvent', {
            'type': 'keyDown', 'key': 'a', 'code': 'KeyA', 'text': 'a', 'windowsVirtualKeyCode': 65,
            'autoRepeat': True}) for _ in range(3)], None, [])
        run(lambda d: ActionChains(d).move_to_element(d.find_element('id', 'picture')).click().perform(), 0, credits)
        return
    if SCENARIO == 'controls':
        controls(url)
        return
    if SCENARIO == 'images':
        images()
        return
    if SCENARIO == 'accessibility':
        accessibility()
        return
    if SCENARIO == 'crt':
        crt_look()
        return
    fail('unknown scenario')


main()
print(f'ok [{SCENARIO}]')

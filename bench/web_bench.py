#!/usr/bin/python3
"""The web page's figures in headless Chromium: the frame step in WebAssembly
against the native one, the time from navigation to the first frame, and
the CPU of the page beside an empty page.

    web_bench.py PAGE NATIVE_BENCH [SECONDS]
"""
import json
import os
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

page, native, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 10
url = 'file://' + os.path.abspath(page)


def browser():
    options = Options()
    options.binary_location = '/usr/bin/chromium'
    for argument in ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                     '--window-size=1000,800']:
        options.add_argument(argument)
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def descendants(pid):
    parents = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                parents[int(entry)] = int(open(f'/proc/{entry}/stat').read().rsplit(')', 1)[1].split()[1])
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo += [c for c, parent in parents.items() if parent == p]
    return found


def cpu_ticks(pids):
    total = 0
    for p in pids:
        try:
            fields = open(f'/proc/{p}/stat').read().rsplit(')', 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


driver = browser()
try:
    # The frame step alone, in the page's own WebAssembly (the intro not run).
    driver.get(url + '#benchmark')
    time.sleep(0.5)
    steps = 200000
    driver.execute_script(f'return Module._BriskenFrameSteps(1000)')  # warm up
    ms = driver.execute_script(f'return Module._BriskenFrameSteps({steps})')
    wasm_ns = ms * 1e6 / steps
    out = subprocess.run([native, '--benchmark_filter=^BM_AnimateFrame$', '--benchmark_format=json'],
                         capture_output=True, text=True, check=True).stdout
    native_ns = json.loads(out)['benchmarks'][0]['real_time']
    print(f'frame step: {1e9 / wasm_ns:,.0f} frames a second in WebAssembly ({wasm_ns:.0f} ns), '
          f'{1e9 / native_ns:,.0f} native ({native_ns:.0f} ns): {wasm_ns / native_ns:.1f} times as long')

    # Navigation to the first frame shown.
    times = []
    for _ in range(5):
        driver.get('about:blank')
        driver.get(url)
        t = None
        for _ in range(200):
            t = driver.execute_script(
                'const m = performance.getEntriesByName("brisken-first-frame"); return m.length ? m[0].startTime : null')
            if t is not None:
                break
            time.sleep(0.02)
        times.append(t)
    times.sort()
    print(f'navigation to the first frame: {times[len(times) // 2]:.0f} ms (median of 5; {times[0]:.0f} to {times[-1]:.0f})')

    # CPU of the whole browser over the given seconds: the page, then an empty one.
    pids = lambda: descendants(driver.service.process.pid)
    hz = os.sysconf('SC_CLK_TCK')
    results = {}
    for label, target in (('the intro', url), ('an empty page', 'about:blank')):
        driver.get(target)
        time.sleep(1)
        watched = pids()
        before = cpu_ticks(watched)
        time.sleep(seconds)
        results[label] = (cpu_ticks(watched) - before) * 100 / hz / seconds
    print(f'CPU in {seconds:.0f} s, headless Chromium: the intro {results["the intro"]:.1f} % of a core, '
          f'an empty page {results["an empty page"]:.1f} %')
finally:
    driver.quit()

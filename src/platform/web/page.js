// The page's side of the web backend: the canvas, the pacing by display
// refreshes, keys and taps, the text screen, full screen, and the small API
// for tests and embedding (window.brisken.frames, window.brisken.exitCode).
var Brisken = (function () {
  'use strict';
  var api = { frames: 0, exitCode: null };
  window.brisken = api;

  var canvas = document.getElementById('picture');
  var ctx = canvas.getContext('2d', { alpha: false });
  var text = document.getElementById('text');
  var exitLabel = document.getElementById('exit');
  var textShown = false, resized = true;
  var image = null;  // the intro's picture in its own memory, as the canvas's size

  // Laid out for the window: the canvas in device pixels (the intro draws
  // the largest 4:3 in it, centred), the text screen in the same box.
  var MinTextPx = 12;  // the smallest letters the text screen is set in
  function layOut() {
    var ratio = window.devicePixelRatio || 1;
    var w = Math.min(4096, Math.max(1, Math.round(window.innerWidth * ratio)));
    var h = Math.min(4096, Math.max(1, Math.round(window.innerHeight * ratio)));
    if (w !== canvas.width || h !== canvas.height) {
      canvas.width = w;
      canvas.height = h;
      resized = true;
    }
    var pw = w, ph = h;
    if (w * 3 > h * 4) pw = Math.floor(h * 4 / 3); else ph = Math.floor(w * 3 / 4);
    var css = function (v) { return (v / ratio) + 'px'; };
    // 80 columns in the 4:3 box, unless that sets the letters under 12 CSS
    // pixels (a phone held upright): then 12, from the screen's left edge,
    // the columns past its right edge out of sight (the credits are short).
    var fit = Math.min(ph / ratio / 25, pw / ratio / 48);
    if (fit >= MinTextPx) {
      text.style.left = css(Math.floor((w - pw) / 2));
      text.style.top = css(Math.floor((h - ph) / 2));
      text.style.width = css(pw);
      text.style.height = css(ph);
      text.style.fontSize = fit + 'px';
    } else {
      var rows = Math.min(h / ratio, 25 * MinTextPx * 1.2);
      text.style.left = '0px';
      text.style.top = Math.max(0, (h / ratio - rows) / 2) + 'px';
      text.style.width = css(w);
      text.style.height = rows + 'px';
      text.style.fontSize = MinTextPx + 'px';
    }
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, w, h);
  }

  // The rectangles of the frame that changed, from the intro's memory into
  // the canvas.
  function draw(frame) {
    if (image === null || image.data.buffer !== HEAPU8.buffer || image.width !== frame.w ||
        image.height !== frame.h || image.ptr !== frame.pixels) {
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, frame.pixels, frame.w * frame.h * 4),
                            frame.w, frame.h);
      image.ptr = frame.pixels;
    }
    if (frame.w !== canvas.width || frame.h !== canvas.height) return;  // resized since: drawn anew next
    for (var i = 0; i < frame.count; ++i) {
      var r = (frame.rects >> 2) + 4 * i;
      ctx.putImageData(image, 0, 0, HEAP32[r], HEAP32[r + 1], HEAP32[r + 2], HEAP32[r + 3]);
    }
  }

  // Pacing: each frame stays on the screen for the same whole number of
  // display refreshes, round(R / 70.086) and at least 1, R measured from
  // requestAnimationFrame. A hidden tab gets no callbacks, so nothing
  // piles up to race through afterwards.
  // One frame lasts frameTime[0] / frameTime[1] s; the intro sets it from
  // its own definition (vga/refresh.h) before its first frame.
  var frameTime = null;
  var refresh = 0, lastTime = 0, intervals = [];
  var pending = null, wake = null, shownAt = -1000, due = 0;
  function refreshesFor(hz) {
    if (frameTime === null || !(hz > 0)) return 1;
    return Math.max(1, Math.round(hz * frameTime[0] / frameTime[1]));
  }
  api.refreshesFor = refreshesFor;
  function refreshesPerFrame() {
    if (intervals.length < 10) return 1;
    var sorted = intervals.slice().sort(function (a, b) { return a - b; });
    return refreshesFor(1000 / sorted[sorted.length >> 1]);
  }
  // Moved to a screen of another scale, the window may keep its size: the
  // device pixel ratio alone changes, with no resize, and the canvas must
  // follow it. Looked at on every refresh; it costs a comparison.
  var ratioLaidOut = window.devicePixelRatio || 1;
  function onRefresh(time) {
    ++refresh;
    if ((window.devicePixelRatio || 1) !== ratioLaidOut) {
      ratioLaidOut = window.devicePixelRatio || 1;
      layOut();
    }
    if (lastTime > 0) {
      intervals.push(time - lastTime);
      if (intervals.length > 60) intervals.shift();
    }
    lastTime = time;
    if (pending !== null && refresh >= due && !paused) {
      // The count and the canvas change in the same task.
      if (!textShown) draw(pending);
      pending = null;
      ++api.frames;
      if (api.frames === 1) {
        performance.mark('brisken-first-frame');
        // Motion that lasts is not for everybody: asked for less, the page
        // starts held on its first frame, with Play in view.
        if (reducedMotion) setPaused(true);
      }
      shownAt = refresh;
      var w = wake;
      wake = null;
      try {
        w();  // the intro runs on to its next frame, or to its end
      } catch (e) {
        if (e !== 'unwind' && !(e instanceof ExitStatus)) throw e;
      }
    }
    window.requestAnimationFrame(onRefresh);
  }

  // Pause, as on the PC: the intro held until the next key, which is not a
  // keystroke. The title, the button and the status line say so.
  var paused = false;
  var reducedMotion = !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
  var pauseButton = document.getElementById('pause');
  var statusLine = document.getElementById('status');
  var notice = '', noticeTimer = null;
  function showStatus() {
    statusLine.textContent = [paused ? 'paused' : '', notice].filter(Boolean).join(' \u00b7 ');
  }
  function setPaused(p) {
    if (p && (textShown || api.exitCode !== null)) return;
    paused = p;
    api.paused = p;
    pauseButton.textContent = p ? 'Play' : 'Pause';
    pauseButton.setAttribute('aria-pressed', p ? 'true' : 'false');
    document.title = p ? 'Brisken-Tarvon (paused)' : 'Brisken-Tarvon';
    showStatus();
  }
  api.paused = false;
  pauseButton.addEventListener('click', function (e) {
    e.stopPropagation();
    setPaused(!paused);
  });

  // The CRT look (?look=crt, or the button): from the next frame on.
  var crt = /[?&]look=crt(&|$)/.test(location.search);
  var lookButton = document.getElementById('look');
  function showLook() { lookButton.setAttribute('aria-pressed', crt ? 'true' : 'false'); }
  showLook();
  lookButton.addEventListener('click', function (e) {
    e.stopPropagation();
    crt = !crt;
    api.crt = crt;
    showLook();
  });
  api.crt = crt;

  // The picture as shown (the canvas, in its device pixels), downloaded as
  // a PNG named with the date, the time and the frame.
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function savePicture() {
    if (textShown) return;
    var d = new Date();
    var frame = String(api.frames);
    while (frame.length < 6) frame = '0' + frame;
    var name = 'brisken-intro-' + d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + '-' +
               two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds()) + '-frame-' + frame + '.png';
    canvas.toBlob(function (blob) {
      if (blob === null) return;
      var link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
      api.saved = name;
      notice = 'saved ' + name;
      showStatus();
      clearTimeout(noticeTimer);
      noticeTimer = setTimeout(function () { notice = ''; showStatus(); }, 3000);
    }, 'image/png');
  }
  api.saved = null;
  document.getElementById('save').addEventListener('click', function (e) {
    e.stopPropagation();
    savePicture();
  });

  // Keys: a keydown is a keystroke (scan code << 8 | character); modifiers
  // and lock keys alone are not; Ctrl+Pause (Ctrl+Break) is a break; Alt+Enter
  // is full screen; Pause holds the picture; Print Screen saves it (where
  // the browser lets the page have the key); F11 is the browser's own.
  var keys = [], breaks = 0;
  var alone = { Shift: 1, Control: 1, Alt: 1, AltGraph: 1, Meta: 1, OS: 1, Super: 1, Hyper: 1, Fn: 1,
                CapsLock: 1, NumLock: 1, ScrollLock: 1, Dead: 1, Unidentified: 1 };
  var scanCodes = { Escape: 1, Backspace: 14, Tab: 15, Enter: 28, NumpadEnter: 28, Space: 57,
                    ArrowUp: 72, ArrowLeft: 75, ArrowRight: 77, ArrowDown: 80, Home: 71, End: 79,
                    PageUp: 73, PageDown: 81, Insert: 82, Delete: 83 };
  var row1 = 'Digit1 Digit2 Digit3 Digit4 Digit5 Digit6 Digit7 Digit8 Digit9 Digit0 Minus Equal'.split(' ');
  var letters = 'QWERTYUIOP  ASDFGHJKL     ZXCVBNM';
  for (var i = 0; i < row1.length; ++i) scanCodes[row1[i]] = 2 + i;
  for (var j = 0; j < letters.length; ++j) if (letters[j] !== ' ') scanCodes['Key' + letters[j]] = 16 + j;
  for (var f = 1; f <= 10; ++f) scanCodes['F' + f] = 58 + f;
  function keystroke(e) {
    var ch = 0;
    if (e.key.length === 1) {
      ch = e.key.charCodeAt(0) & 0xFF;
      if (e.ctrlKey && /[a-z]/i.test(e.key)) ch = (e.key.toLowerCase().charCodeAt(0) - 96);  // Ctrl+C is 03h
    } else if (e.key === 'Enter') ch = 13;
    else if (e.key === 'Escape') ch = 27;
    else if (e.key === 'Backspace') ch = 8;
    else if (e.key === 'Tab') ch = 9;
    return (scanCodes[e.code] || 0) << 8 | ch;
  }
  document.addEventListener('keydown', function (e) {
    if (e.repeat || alone[e.key]) return;
    if (e.key === 'F11') return;
    // Enter or Space on a focused button is the button's; Tab moves between
    // the buttons, as keyboard users need it to, and is no keystroke here.
    if ((e.key === 'Enter' || e.key === ' ') && e.target && e.target.tagName === 'BUTTON') return;
    if (e.key === 'Tab') return;
    if (e.altKey && e.key === 'Enter') {
      e.preventDefault();
      toggleFullScreen();
      return;
    }
    if (e.ctrlKey && (e.key === 'Pause' || e.key === 'Cancel' || e.code === 'Pause')) {
      e.preventDefault();
      ++breaks;
      setPaused(false);
      return;
    }
    if (e.key === 'Pause') {
      e.preventDefault();
      setPaused(true);
      return;
    }
    if (e.key === 'PrintScreen') {
      e.preventDefault();
      savePicture();
      return;
    }
    if (api.exitCode !== null) return;
    if (paused) {  // the key that ends a pause is not a keystroke
      e.preventDefault();
      setPaused(false);
      return;
    }
    keys.push(keystroke(e));
    if (!e.metaKey && !(e.ctrlKey && e.key !== 'c' && e.key !== 'C')) e.preventDefault();
  });
  // A tap or a click on the picture is a keystroke (Enter), for devices
  // without a keyboard.
  canvas.addEventListener('pointerdown', function (e) {
    if (api.exitCode !== null || e.button !== 0) return;
    if (paused) setPaused(false); else keys.push(0x1C0D);
  });

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      if (document.exitFullscreen) document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(function () {});
    }
  }
  document.getElementById('full').addEventListener('click', function (e) {
    e.stopPropagation();
    toggleFullScreen();
  });

  // The text screen: 80 x 25 cells in their attributes' colours, the cursor
  // blinking where the BIOS cursor is. Characters are code page 437.
  var colours = ['#000', '#00a', '#0a0', '#0aa', '#a00', '#a0a', '#a50', '#aaa',
                 '#555', '#55f', '#5f5', '#5ff', '#f55', '#f5f', '#ff5', '#fff'];
  var high = '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5' +
             '\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192' +
             '\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb' +
             '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510' +
             '\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567' +
             '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580' +
             '\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229' +
             '\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0';
  function glyph(c) {
    if (c >= 32 && c < 127) return String.fromCharCode(c);
    if (c >= 128) return high[c - 128];
    return ' ';
  }
  function showText(cells) {
    var cursorRow = cells[4000], cursorColumn = cells[4001];
    text.textContent = '';
    for (var r = 0; r < 25; ++r) {
      var line = document.createElement('div');
      var run = null, runAttribute = -1;
      for (var c = 0; c < 80; ++c) {
        var ch = cells[(r * 80 + c) * 2], attribute = cells[(r * 80 + c) * 2 + 1];
        var atCursor = r === cursorRow && c === cursorColumn;
        if (run === null || attribute !== runAttribute || atCursor) {
          run = document.createElement('span');
          run.style.color = colours[attribute & 15];
          run.style.backgroundColor = colours[attribute >> 4 & 7];
          if (atCursor) run.className = 'cursor';
          line.appendChild(run);
          runAttribute = atCursor ? -1 : attribute;
        }
        run.textContent += glyph(ch);
      }
      text.appendChild(line);
    }
  }
  function textMode() {
    textShown = true;
    setPaused(false);
    document.getElementById('controls').style.display = 'none';
    text.style.display = 'block';
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
  }

  window.addEventListener('resize', layOut);

  layOut();
  window.requestAnimationFrame(onRefresh);

  return {
    benchmarkOnly: location.hash === '#benchmark',
    setFrameTime: function (numerator, denominator) { frameTime = [numerator, denominator]; },
    showFrame: function (pixels, w, h, rects, count, wakeUp) {
      pending = { pixels: pixels, w: w, h: h, rects: rects, count: count };
      wake = wakeUp;
      due = shownAt + refreshesPerFrame();
    },
    canvasSize: function () {
      var size = canvas.width << 16 | canvas.height;
      if (resized) {
        resized = false;
        return -size;
      }
      return size;
    },
    takeKey: function () { return keys.length ? keys.shift() : -1; },
    takeBreaks: function () { var n = breaks; breaks = 0; return n; },
    wholePixels: function () { return /[?&]scaling=integer(&|$)/.test(location.search) ? 1 : 0; },
    crtLook: function () { return crt ? 1 : 0; },
    showText: showText,
    textMode: textMode,
    exit: function (code) {
      api.exitCode = code;
      exitLabel.textContent = 'exit ' + code;
    },
  };
})();

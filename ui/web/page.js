// The page's window: wires the controls to the core (ravavu.wasm) and shows the states it
// applies. The core decides; this file only shows and forwards.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const form = $('Form3');
  const label = $('Label1');
  const edit = $('Edit1');
  const connect = $('Button1');
  const massStorage = $('Button5');
  const memo = $('Memo1');
  const panels = [$('StatusPanel0'), $('StatusPanel1')];

  // --- The page's sentence beside the window, the load and the choice of controller ---------
  // One sentence at a time, heard as an alert: why the page cannot reach a controller, or why
  // it could not load or open one.
  const note = $('NoWebHid');
  function say(...parts) {
    note.replaceChildren(...parts.map((part, i) => {
      if (i % 2 === 0) return part;
      const code = document.createElement('code');  // a command, as typed
      code.textContent = part;
      return code;
    }));
    note.hidden = false;
  }
  function unsay() {
    note.hidden = true;
    note.textContent = '';
  }

  // The release's folder (release.js): this script's own.
  const here = document.currentScript ? document.currentScript.src : location.href;
  const releaseFile = (name) => new URL(name, here).href;
  const kRelease = (new URL(here).pathname.match(/\/release-([0-9a-f]+)\//) || [])[1] || '';

  // The core, with its wasm checked against the hash index.html gives: a missing, cut or other
  // release's wasm rejects, as a script index.html does not name (the browser refuses it and
  // RavavuCore is missing).
  async function loadCore(settings) {
    if (typeof RavavuCore !== 'function') throw new Error('ravavu.js did not load');
    const response = await fetch(releaseFile('ravavu.wasm'));
    if (!response.ok) throw new Error(`ravavu.wasm: ${response.status}`);
    const wasm = await response.arrayBuffer();
    const expected = document.querySelector('meta[name="ravavu-wasm"]');
    if (expected && window.crypto && crypto.subtle) {
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', wasm));
      const got = 'sha256-' + btoa(String.fromCharCode(...digest));
      if (got !== expected.content) throw new Error('ravavu.wasm is not the one index.html names');
    }
    return RavavuCore(Object.assign({wasmBinary: wasm}, settings));
  }

  // After the core's Connect: 1 is a controller that would not open; the window stays as the
  // core left it, and the sentence names the likely cause where the user can act on it.
  function connected(outcome) {
    if (outcome === 2) {
      unsay();
    } else if (outcome === 1) {
      const platform = navigator.userAgentData ? navigator.userAgentData.platform
                                                : /CrOS/.test(navigator.userAgent) ? 'Chrome OS'
                                                                                  : navigator.platform;
      if (/^Linux/.test(platform)) {
        say('The controller could not be opened: on Linux the browser may open it only with RAVAVU\'s udev rule installed (', 'sudo cp packaging/linux/70-ravavu.rules /etc/udev/rules.d/', ', then ', 'sudo udevadm control --reload && sudo udevadm trigger', '), after which press Connect again.');
      } else {
        say('The controller could not be opened: another program may be using it; close that program and press Connect again.');
      }
    }
  }

  // A controller the page has not been granted yet can only be granted by the browser's
  // chooser: the button beside the window asks it (Connect asks only with none or several).
  function showGrant(webhid) {
    const grant = $('GrantAnother');
    grant.hidden = false;
    grant.firstElementChild.addEventListener('click', () => webhid.grant());
  }

  // --- The log: an editable multi-line box that appends in constant time ---------------------
  // Lines go into blocks of at most kBlockLines lines, one text node each, and the blocks into
  // groups of at most kGroupBlocks: appending copies only the last block's text, and a layout
  // walks the groups and the last group's blocks, not every block, however long the log grows.
  // Only the blocks near the view and the caret are laid out (page.css); every line stays text
  // in the box, which select-all, copy and a screen reader's caret reach.
  const kBlockLines = 100;
  const kGroupBlocks = 32;
  let group = null;  // the last group
  let tail = null;  // the last block's text node
  let tailLines = 0;

  // The view follows the end at most every kFollowMs: each scroll costs a repaint of the box and
  // a hit test of the pointer, so a flood scrolls ten times a second rather than at every
  // frame. A line after a quiet spell is followed at the next frame.
  const kFollowMs = 100;
  let followPending = false;
  let lastFollow = -Infinity;
  function follow() {
    followPending = false;
    lastFollow = performance.now();
    memo.scrollTop = memo.scrollHeight;
  }
  function followSoon() {
    if (followPending) return;
    followPending = true;
    const wait = lastFollow + kFollowMs - performance.now();
    if (wait <= 0) {
      requestAnimationFrame(follow);
    } else {
      setTimeout(() => requestAnimationFrame(follow), wait);
    }
  }

  // Typing may add nodes of its own: a line joins the last block only if that is still ours and
  // still the last thing in the box.
  function tailIsLast() {
    if (tail === null || tailLines >= kBlockLines) return false;
    const block = tail.parentNode;
    return block !== null && block.lastChild === tail && block.parentNode === group &&
           group.lastChild === block && memo.lastChild === group;
  }

  function appendLine(line) {
    if (tailIsLast()) {
      tail.appendData('\n' + line);
      ++tailLines;
    } else {
      if (group === null || memo.lastChild !== group || group.childNodes.length >= kGroupBlocks) {
        group = document.createElement('div');
        memo.appendChild(group);
      }
      const block = document.createElement('div');
      tail = document.createTextNode(line);
      tailLines = 1;
      block.appendChild(tail);
      group.appendChild(block);
    }
    followSoon();
    tellLine(line);
  }

  // --- What a screen reader hears of new lines ----------------------------------------------
  // The log box is an editable text box, which a screen reader does not read out as it grows;
  // the lines are told through a polite log region beside it instead. A screen reader queues
  // every addition to such a region, so a flood would keep it talking for hours: a line after
  // a quiet spell is told at once, and what comes within kNewsMs after it is told once, at the
  // end of that time, as the number of lines and the last of them. The region holds only the
  // latest news.
  const news = $('MemoNews');
  const kNewsMs = 2000;
  const kNewsLines = 3;  // told one by one; more are counted
  let newsLines = [];
  let newsCount = 0;
  let newsTimer = 0;
  function tell(text) {
    const item = document.createElement('p');
    item.textContent = text;
    news.replaceChildren(item);
  }
  function tellGathered() {
    newsTimer = 0;
    if (newsCount === 0) return;
    tell(newsCount <= kNewsLines
      ? newsLines.join('\n')
      : `${newsCount} new messages, the last: ${newsLines[newsLines.length - 1]}`);
    newsLines = [];
    newsCount = 0;
    newsTimer = setTimeout(tellGathered, kNewsMs);
  }
  function tellLine(line) {
    if (newsTimer === 0) {
      tell(line);
      newsTimer = setTimeout(tellGathered, kNewsMs);
      return;
    }
    if (newsLines.length === kNewsLines) newsLines.shift();
    newsLines.push(line);
    ++newsCount;
  }
  function forgetNews() {
    newsLines = [];
    newsCount = 0;
  }

  function clearLog() {
    forgetNews();
    if (memo.firstChild === null) return;
    memo.textContent = '';
    group = null;
    tail = null;
  }

  // --- Focus -------------------------------------------------------------------------------
  // A disabled button drops the focus to the page itself, where Tab starts over and no key
  // reaches the window. As the dialog manager of the Windows window does, the focus goes on to
  // the next control in tab order first.
  function tabStops() {
    return [...form.querySelectorAll('button, input, [contenteditable]')].filter(
      (control) => !control.disabled && control.tabIndex >= 0);
  }
  function handFocusOnFrom(control) {
    if (document.activeElement !== control) return;
    const stops = tabStops();
    const at = stops.indexOf(control);
    const next = stops.concat(stops).slice(at + 1).find((stop) => stop !== control);
    if (next !== undefined) next.focus({preventScroll: true});
  }

  // --- The states, as the core applies them (Unit3.cpp) ---------------------------------------
  // Setting what a control already shows changes nothing: the pump applies the disconnected
  // state and the rest colour at every tick.
  function setText(control, text) {
    if (control.textContent !== text) control.textContent = text;
  }
  function setValue(input, text) {
    if (input.value !== text) input.value = text;
  }
  function setEnabled(button, enabled) {
    if (button.disabled !== enabled) return;
    if (!enabled) handFocusOnFrom(button);
    button.disabled = !enabled;
  }

  const kMassStorageAllowed = 1;
  const kMassStorageRefused = 2;
  const view = {
    disconnected() {
      clearLog();
      setValue(edit, '');
      for (const panel of panels) setText(panel, '');
      setEnabled(massStorage, false);
    },
    colour(which) {
      const name = which === 1 ? 'rest' : 'lost';
      if (form.className !== name) form.className = name;
    },
    identified(modelText, uniqueIdText, massStorageSwitch) {
      if (massStorageSwitch === kMassStorageAllowed) setEnabled(massStorage, true);
      if (massStorageSwitch === kMassStorageRefused) setEnabled(massStorage, false);
      setText(label, modelText);
      setValue(edit, uniqueIdText);
    },
    label(text) {
      setText(label, text);
    },
    append: appendLine,
  };

  // --- The cues -----------------------------------------------------------------------------
  // One sound at a time: a cue stops the one that plays. A missing file plays nothing (a page
  // has no default sound).
  const cues = {hover: new Audio(releaseFile('voice/focus.wav')),
                press: new Audio(releaseFile('voice/mouse.wav'))};
  let playing = null;
  function play(cue) {
    if (playing !== null && playing !== cue) playing.pause();
    cue.currentTime = 0;
    playing = cue;
    cue.play().catch(() => {});
  }
  connect.addEventListener('mouseenter', () => play(cues.hover));
  connect.addEventListener('mousedown', () => play(cues.press));
  connect.addEventListener('contextmenu', (event) => event.preventDefault());

  // --- Without WebHID -----------------------------------------------------------------------
  const webHid = 'hid' in navigator && window.isSecureContext;
  if (!webHid) {
    say(window.isSecureContext
      ? 'This browser cannot reach USB devices from a page (it has no WebHID): open this page in Chrome, Edge, Opera or another Chromium-based browser.'
      : 'This page can reach USB devices only when it is opened over https:// or from this computer (http://localhost).');
    connect.disabled = true;
  }

  clearLog();  // FormCreate empties the log before the window shows

  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
    // The worker keeps this page's release while the page is open (sw.js).
    navigator.serviceWorker.ready.then((registration) => {
      if (registration.active) registration.active.postMessage({release: kRelease});
    });
  }

  // --- The core and its pump ----------------------------------------------------------------
  // The pump ticks from the page's timer, one report per tick, at the rates the core's tick
  // returns (the other windows' timer rates; the browser stretches nested timers to 4 ms). A
  // report that arrives is taken by a tick at once, in its own event's task: queued behind the
  // browser's other tasks (a frame, a timer) it waited up to a frame more under load. A report
  // still queued after a tick (the tick returns 0) brings the next tick forward to the next task.
  let core = null;
  let timer = 0;
  let soon = false;
  // Tests only: "?manual-pump" in the address at start-up leaves the pump's timer stopped, and
  // window.ravavuTest ticks it by hand and reads what the steps check.
  const manualPump = new URLSearchParams(location.search).has('manual-pump');
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    soon = false;
    tick();
  };
  function tickSoon() {
    if (soon || manualPump) return;
    soon = true;
    channel.port2.postMessage(0);
  }
  function tick() {
    clearTimeout(timer);
    const wait = core._ravavu_Timer1Timer();
    if (manualPump) return;
    if (wait === 0) {
      tickSoon();
    } else {
      timer = setTimeout(tick, wait);
    }
  }

  // Connect: the page opens the controller the user means (library_webhid.js: the one granted,
  // or the one picked in the chooser); then the core's Connect runs on what it found. Clicks
  // that come while that is under way run after it, in order.
  let connecting = Promise.resolve();
  connect.addEventListener('click', () => {
    if (core === null || connect.disabled) return;
    connecting = connecting
      .then(() => core.webhid.prepareConnect())
      .then(() => connected(core._ravavu_Button1Click()));
  });
  massStorage.addEventListener('click', () => {
    if (core !== null) core._ravavu_Button5Click();
  });

  function arrived() {
    if (core !== null && !manualPump) tick();
  }

  loadCore({view, onInputReport: arrived}).then((module) => {
    core = module;
    core._ravavu_FormCreate();
    if (webHid) showGrant(core.webhid);
    if (!manualPump) {
      tick();
      return;
    }
    window.ravavuTest = {
      tick,
      queued: () => core._ravavu_QueuedReports(),
      connected: () => core._ravavu_Connected() === 1,
      // Settles once every Connect clicked so far has run.
      connects: () => connecting,
    };
  }, () => {
    connect.disabled = true;
    say('This page did not load completely (a file of it is missing, damaged or from another version of the page): reload it, and if this stays, try again later.');
  });
})();

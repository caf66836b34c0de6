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

  // --- The log: an editable multi-line box that appends in constant time ---------------------
  // Lines go into blocks of at most kBlockLines lines, one text node each, and the blocks into
  // groups of at most kGroupBlocks: appending copies only the last block's text, and a layout
  // walks the groups and the last group's blocks, not every block, however long the log grows.
  // Every line stays laid out: the box's value, which a screen reader reads, is its text.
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
  }

  function clearLog() {
    if (memo.firstChild === null) return;
    memo.textContent = '';
    group = null;
    tail = null;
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
    if (button.disabled === enabled) button.disabled = !enabled;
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
  const cues = {hover: new Audio('voice/focus.wav'), press: new Audio('voice/mouse.wav')};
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
  if (!('hid' in navigator) || !window.isSecureContext) {
    const note = $('NoWebHid');
    note.textContent = window.isSecureContext
      ? 'This browser cannot reach USB devices from a page (it has no WebHID): open this page in Chrome, Edge, Opera or another Chromium-based browser.'
      : 'This page can reach USB devices only when it is opened over https:// or from this computer (http://localhost).';
    note.hidden = false;
    connect.disabled = true;
  }

  clearLog();  // FormCreate empties the log before the window shows

  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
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

  // Connect: the browser lists the granted controllers (or asks with its chooser) and opens the
  // first; then the core's Connect runs on what it found. Clicks that come while that is under
  // way run after it, in order.
  let connecting = Promise.resolve();
  connect.addEventListener('click', () => {
    if (core === null || connect.disabled) return;
    connecting = connecting
      .then(() => core.webhid.prepareConnect())
      .then(() => core._ravavu_Button1Click());
  });
  massStorage.addEventListener('click', () => {
    if (core !== null) core._ravavu_Button5Click();
  });

  function arrived() {
    if (core !== null && !manualPump) tick();
  }

  RavavuCore({view, onInputReport: arrived}).then((module) => {
    core = module;
    core._ravavu_FormCreate();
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
  });
})();

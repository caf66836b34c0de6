// The page's figures, in headless Chromium beside the OS-level virtual controller (run by
// bench/run_bench.py as the command of `virtual-controller --udev-events`). Prints "key value"
// lines:
//   bare_rtt_p50_ms, bare_rtt_p99_ms     the WebHID round trip of a bare page (bare.html)
//   text_log_p50_ms, text_log_p99_ms     a text report's arrival in the page to its log line
//   log_first_cpu_ms, log_last_cpu_ms    renderer CPU time for the first and last tenth of LINES
//   log_first_wall_ms, log_last_wall_ms  the wall time of those tenths
//   log_heap_mb, log_dom_mb              JS heap and DOM (nodes and text) added by LINES lines
//   log_layout_mb, log_rss_mb            their layout, and the renderer's resident memory added
//   log_lines_shown                      flood lines in the log at the end
//   log_lines_lost_in_page               flood reports that reached the page but not its log
//   log_lines_lost_in_transport          flood reports that never reached the page
//   paint_ms, bare_paint_ms              first contentful paint of a first visit, median of RUNS
//
//   node bench.js SITE LINES RUNS
'use strict';

const fs = require('fs');
const path = require('path');
const h = require('../../tests/web/harness.js');

const [site, linesArg, runsArg] = process.argv.slice(2);
const kLines = Number(linesArg || 100000);
const kRuns = Number(runsArg || 7);
const kFloodHz = 1000;  // what Chromium's HID reader keeps up with here, mostly

const percentile = (values, p) => {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};
const median = (values) => percentile(values, 0.5);

// The renderer processes among this process's descendants (Chromium's, started by
// playwright-core): their resident memory in MB and their CPU time in ms.
function renderers() {
  const children = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(pid);
    } catch (error) { /* gone */ }
  }
  const found = {rssMb: 0, cpuMs: 0, rssMbByPid: new Map()};
  const ticks = 100;  // USER_HZ on Linux
  const walk = (pid) => {
    for (const child of children.get(pid) || []) {
      try {
        const cmdline = fs.readFileSync(`/proc/${child}/cmdline`, 'utf8');
        if (cmdline.includes('--type=renderer') && !cmdline.includes('--extension-process')) {
          const status = fs.readFileSync(`/proc/${child}/status`, 'utf8');
          const rssMb = Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
          found.rssMb += rssMb;
          found.rssMbByPid.set(child, rssMb);
          const stat = fs.readFileSync(`/proc/${child}/stat`, 'utf8');
          const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
          found.cpuMs += (Number(fields[11]) + Number(fields[12])) * 1000 / ticks;
        }
      } catch (error) { /* gone */ }
      walk(child);
    }
  };
  walk(String(process.pid));
  return found;
}

(async () => {
  // The bare page comes from the page's origin, which the policy grants the controller to.
  const browser = await h.start({site, grant: true, extra: {
    '/bench-bare.html': path.join(__dirname, 'bare.html'),
    '/bare.js': path.join(__dirname, 'bare.js'),
  }});
  const out = {};
  try {
    const {context} = browser;

    // First paint: a fresh tab per load.
    const paint = async (url) => {
      const times = [];
      for (let i = 0; i < kRuns; ++i) {
        const tab = await context.newPage();
        const cdp = await context.newCDPSession(tab);
        await cdp.send('Storage.clearDataForOrigin', {origin: browser.origin, storageTypes: 'all'});
        await cdp.send('Network.enable');
        await cdp.send('Network.clearBrowserCache');
        await cdp.detach();
        await tab.goto(url);
        times.push(await h.until('a first paint', () => tab.evaluate(() => {
          const entry = performance.getEntriesByName('first-contentful-paint')[0];
          return entry && entry.startTime;
        })));
        await tab.close();
      }
      return median(times);
    };
    out.bare_paint_ms = await paint(browser.origin + '/bench-bare.html');
    out.paint_ms = await paint(browser.origin + '/');

    // The bare round trip, before the page holds the controller.
    const bare = await context.newPage();
    await bare.goto(browser.origin + '/bench-bare.html');
    const trips = await bare.evaluate((n) => window.roundTrips(n), 300);
    await bare.close();
    out.bare_rtt_p50_ms = median(trips);
    out.bare_rtt_p99_ms = percentile(trips, 0.99);

    const {page} = browser;
    await page.goto(browser.origin + '/');
    await page.click('#Button1');
    await h.until('the announcement', () => page.evaluate(
      () => document.getElementById('Label1').textContent.startsWith('Connected')));
    // Each text's arrival (the event's time) and the moment its line is in the log, matched by
    // its number, whichever is seen first: the page takes a report in its own listener, which
    // may run before or after this one.
    await page.evaluate(async () => {
      const [device] = (await navigator.hid.getDevices()).filter((d) => d.opened);
      const decoder = new TextDecoder();
      const arrivals = new Map();
      const logged = new Map();
      const timed = new Set();
      window.latencies = [];
      device.addEventListener('inputreport', (event) => {
        const d = event.data;
        if (d.getUint32(0) !== 0xF00FE00A) return;
        const text = decoder.decode(new Uint8Array(d.buffer, d.byteOffset + 4, 55));
        const match = /^latency (\d+)/.exec(text);
        if (match === null) return;
        const n = Number(match[1]);
        if (logged.has(n)) {
          window.latencies.push(logged.get(n) - event.timeStamp);
          timed.add(n);
        } else {
          arrivals.set(n, event.timeStamp);
        }
      });
      // Every latency line that a mutation brought into the log, however the log holds it.
      new MutationObserver((records) => {
        const now = performance.now();
        for (const record of records) {
          const texts = record.type === 'characterData' ? [record.target.data]
            : [...record.addedNodes].map((node) => node.textContent);
          for (const text of texts) {
            for (const [, digits] of text.matchAll(/USB: latency (\d+)/g)) {
              const n = Number(digits);
              if (timed.has(n) || logged.has(n)) continue;  // a block's earlier lines
              if (arrivals.has(n)) {
                window.latencies.push(now - arrivals.get(n));
                timed.add(n);
              } else {
                logged.set(n, now);
              }
            }
          }
        }
      }).observe(document.getElementById('Memo1'),
        {childList: true, characterData: true, subtree: true});
    });
    for (let i = 0; i < 300; ++i) {
      h.controller.command(`text latency ${i}`);
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    // All 300, or what came once none came for 2 s (a report the transport lost never does).
    let latencies = [];
    for (let quiet = Date.now(); latencies.length < 300 && Date.now() - quiet < 2000;) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      const now = await page.evaluate(() => window.latencies.slice());
      if (now.length > latencies.length) quiet = Date.now();
      latencies = now;
    }
    if (latencies.length < 270) throw new Error(`only ${latencies.length} of 300 texts logged`);
    out.text_log_count = latencies.length;
    out.text_log_p50_ms = median(latencies);
    out.text_log_p99_ms = percentile(latencies, 0.99);

    // A long log: the controller floods, the page takes every line; the renderer's CPU time
    // for the first and the last tenth of the lines.
    const session = await context.newCDPSession(page);
    // What the page holds after a full collection, in MB: the JS heap; the DOM, that is its
    // part of Blink's garbage-collected C++ heap (measured with the log taken out of the
    // layout for a moment) and the log's text, which lives outside that heap; and the layout of
    // the log, the rest of that heap (its boxes, lines and shaped text).
    const memory = async () => {
      const mb = 2 ** 20;
      await session.send('HeapProfiler.collectGarbage');
      const laidOut = await session.send('Runtime.getHeapUsage');
      const textBytes = await page.evaluate(() => {
        const memo = document.getElementById('Memo1');
        memo.style.display = 'none';
        void memo.offsetHeight;  // the layout objects go now
        const text = memo.textContent;
        return /[^\x00-\xff]/.test(text) ? 2 * text.length : text.length;
      });
      await session.send('HeapProfiler.collectGarbage');
      const unlaid = await session.send('Runtime.getHeapUsage');
      await page.evaluate(() => { document.getElementById('Memo1').style.display = ''; });
      return {
        js: laidOut.usedSize / mb,
        dom: (unlaid.embedderHeapUsedSize + textBytes) / mb,
        layout: (laidOut.embedderHeapUsedSize - unlaid.embedderHeapUsedSize) / mb,
      };
    };
    await page.evaluate(async () => {
      // The flood reports that reach the page, by number, to tell the page's losses (none
      // allowed) from the transport's (a reader that falls 64 reports behind loses some, as
      // with the kernel's hidraw buffer).
      const [device] = (await navigator.hid.getDevices()).filter((d) => d.opened);
      const decoder = new TextDecoder();
      window.floodArrived = [];
      device.addEventListener('inputreport', (event) => {
        const text = decoder.decode(new Uint8Array(event.data.buffer, event.data.byteOffset + 4, 55));
        if (text.startsWith('flood ')) window.floodArrived.push(parseInt(text.slice(6), 10));
      });
      window.lineCount = 0;
      new MutationObserver((records) => { window.lineCount += records.length; })
        .observe(document.getElementById('Memo1'),
          {childList: true, characterData: true, subtree: true});
    });
    const memoryBefore = await memory();
    const rssBefore = renderers().rssMbByPid;
    const samples = [];
    h.controller.command(`flood ${kFloodHz}`);
    const deadline = Date.now() + 1800000;
    for (;;) {
      const count = await page.evaluate(() => window.lineCount);
      samples.push([count, renderers().cpuMs, Date.now()]);
      if (count >= kLines) break;
      if (Date.now() > deadline) throw new Error(`only ${count} of ${kLines} lines`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    h.controller.command('flood 0');
    // CPU time at the moment the log held n lines, between the two samples around it.
    // Also the wall time: reports lost before the page stretch a tenth, and with it the costs
    // that go by the clock (timer ticks, frames).
    const at = (n, field) => {
      const i = samples.findIndex(([count]) => count >= n);
      if (i <= 0) return samples[Math.max(i, 0)][field];
      const [c0] = samples[i - 1];
      const [c1] = samples[i];
      const [v0, v1] = [samples[i - 1][field], samples[i][field]];
      return v0 + (v1 - v0) * (n - c0) / Math.max(1, c1 - c0);
    };
    const tenth = kLines / 10;
    out.log_first_cpu_ms = at(tenth, 1) - at(0, 1);
    out.log_last_cpu_ms = at(kLines, 1) - at(kLines - tenth, 1);
    out.log_first_wall_ms = at(tenth, 2) - at(0, 2);
    out.log_last_wall_ms = at(kLines, 2) - at(kLines - tenth, 2);
    await session.send('HeapProfiler.collectGarbage');
    // The renderers that were there before and after: one that a closed tab leaves ends when
    // it will, and would take its memory off the figure.
    out.log_rss_mb = 0;
    for (const [pid, rssMb] of renderers().rssMbByPid) {
      if (rssBefore.has(pid)) out.log_rss_mb += rssMb - rssBefore.get(pid);
    }
    const memoryAfter = await memory();
    out.log_heap_mb = memoryAfter.js - memoryBefore.js;
    out.log_dom_mb = memoryAfter.dom - memoryBefore.dom;
    out.log_layout_mb = memoryAfter.layout - memoryBefore.layout;
    // Every flood report that reached the page is a line in its log.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const lost = await page.evaluate(() => {
      // Read from the text nodes, not innerText: that leaves out whatever is not laid out.
      const walker = document.createTreeWalker(document.getElementById('Memo1'),
        NodeFilter.SHOW_TEXT);
      const text = [];
      while (walker.nextNode()) text.push(walker.currentNode.data);
      const shown = new Set(text.join('\n').split('\n')
        .filter((line) => line.startsWith('USB: flood '))
        .map((line) => Number(line.slice('USB: flood '.length))));
      const arrived = window.floodArrived;
      const span = arrived.length ? arrived[arrived.length - 1] - arrived[0] + 1 : 0;
      return {shown: shown.size, inPage: arrived.filter((n) => !shown.has(n)).length,
              inTransport: span - arrived.length};
    });
    out.log_lines_shown = lost.shown;
    out.log_lines_lost_in_page = lost.inPage;
    out.log_lines_lost_in_transport = lost.inTransport;
  } finally {
    await browser.close();
  }
  for (const [key, value] of Object.entries(out)) console.log(`${key} ${value.toFixed(3)}`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});

// Which controller the page opens, and a controller that will not open, beside the OS-level
// virtual controller: with one granted controller Connect opens it; with several the user picks
// in the browser's chooser and the page opens the one picked; the button beside the window
// grants another; an open that fails keeps the window as a failed Connect leaves it and names
// the likely cause in one sentence.
//
//   node link-test.js SITE
//
// Runs as the command of `virtual-controller --udev-events` (tests/web/CMakeLists.txt). Headless
// Chromium shows no chooser, and the DevTools protocol answers device prompts of Bluetooth only:
// the chooser is played here by a stand-in that lists what the browser has granted (as the real
// one lists granted controllers too) and returns the one named in window.pick, or none (closed).
'use strict';

const fs = require('fs');
const h = require('./harness.js');

const [site] = process.argv.slice(2);
if (!process.env.RAVKO_VC_CONTROL) h.cannotRun('not running inside virtual-controller');

const kRest = 'rgb(170, 204, 170)';
const kFilters = [{vendorId: 0x0483, productId: 0x5750}];
const kControllers = [
  {name: 'alpha', product: 'Alpha', serial: 'RVK-ALPHA', id: '0A0A0A0A0A0A0A0A0A0A0A0A'},
  {name: 'beta', product: 'Beta', serial: 'RVK-BETA', id: '0B0B0B0B0B0B0B0B0B0B0B0B'},
  {name: 'gamma', product: 'Gamma', serial: 'RVK-GAMMA', id: '0C0C0C0C0C0C0C0C0C0C0C0C'},
];
const kIdentifyFrame = '01F00FABBC' + '00'.repeat(55) + '0A6900E9';

// The serials the host wrote the identify command to, in order.
function identified() {
  if (!fs.existsSync(process.env.RAVKO_VC_LOG)) return [];
  return fs.readFileSync(process.env.RAVKO_VC_LOG, 'utf8').split('\n').filter(Boolean)
    .map((line) => line.split(' ')).filter(([, hex]) => hex === kIdentifyFrame)
    .map(([serial]) => serial);
}

// Only `controllers` on the bus, and the browser listing them.
async function onTheBus(page, controllers, extra = '') {
  await h.controller.run('detach all');
  for (const c of controllers) {
    await h.controller.run(
      `attach ${c.name} product=${c.product} serial=${c.serial} id=${c.id}${extra}`);
  }
  await h.until(`the browser to list ${controllers.length} controllers`, () => page.evaluate(
    async (n) => (await navigator.hid.getDevices()).length === n, controllers.length));
}

// A fresh page of the one browser, with its pump stopped (the steps tick it); closed by the
// caller.
async function open(browser, {platform} = {}) {
  const page = await browser.context.newPage();
  page.on('pageerror', (error) => browser.errors.push(error.message));
  await page.addInitScript(() => {
    window.chooserRequests = [];
    window.pick = null;
    navigator.hid.requestDevice = async (options) => {
      window.chooserRequests.push(JSON.parse(JSON.stringify(options)));
      const listed = await navigator.hid.getDevices();
      const picked = listed.filter((d) => d.productName === window.pick);
      if (picked.length === 0) throw new DOMException('No device selected.', 'NotFoundError');
      return picked;
    };
  });
  if (platform) {
    await page.addInitScript((name) => {
      Object.defineProperty(Navigator.prototype, 'userAgentData',
        {get: () => ({platform: name, brands: [], mobile: false})});
    }, platform);
  }
  await page.goto(browser.origin + '/?manual-pump');
  await page.waitForFunction(() => window.ravavuTest !== undefined);
  const run = (f, arg) => page.evaluate(f, arg);
  await run(() => window.ravavuTest.tick());
  return {page, run};
}

// Connect by the button, as the user picks `pick` in the chooser (null: closes it).
async function connectPicking({page, run}, pick) {
  await run((p) => { window.pick = p; window.chooserRequests.length = 0; }, pick);
  await page.click('#Button1');
  await run(() => window.ravavuTest.connects());
}

async function announced(run, what) {
  await h.until(`the announcement (${what})`, async () => (await run(() => window.ravavuTest.queued())) > 0);
  await run(() => window.ravavuTest.tick());
}

h.main(async () => {
  const browser = await h.start({site, grant: true});
  await h.runPageSteps(browser, [
    ['one granted controller is opened without asking; with two or three the user picks, and ' +
     'the one picked is opened, whichever the browser lists first', async () => {
      for (const count of [1, 2, 3]) {
        const tab = await open(browser);
        const {page, run} = tab;
        try {
          const controllers = kControllers.slice(0, count);
          await onTheBus(page, controllers);
          // Every one in turn, the last first, so that none is right by the browser's order.
          for (const c of controllers.slice().reverse()) {
            const before = identified().length;
            await connectPicking(tab, c.product);
            h.equal(await run(() => window.chooserRequests),
              count === 1 ? [] : [{filters: kFilters}], `${count}: the chooser asked`);
            await announced(run, `${count}, ${c.name}`);
            const s = await h.windowState(page);
            h.equal([s.edit, s.massStorage], [`Unique ID: ${c.id}`, true],
              `${count}, ${c.name}: the window`);
            h.equal(identified().slice(before), [c.serial], `${count}, ${c.name}: identified`);
            // The one replaced closes once the core lets go of it, at the next tick.
            await run(() => window.ravavuTest.tick());
            const opened = () => run(async () => (await navigator.hid.getDevices())
              .filter((d) => d.opened).map((d) => d.productName));
            await h.until('the replaced one to close',
              async () => (await opened()).length === 1).catch(() => {});
            h.equal(await opened(), [c.product], `${count}, ${c.name}: the controllers open`);
          }
          if (count > 1) {
            // The chooser closed: nothing changes.
            const before = await h.windowState(page);
            const frames = h.controller.frames().length;
            await connectPicking(tab, null);
            await run(() => window.ravavuTest.tick());
            h.equal(await h.windowState(page), before, `${count}, closed: the window`);
            h.equal(h.controller.frames().length, frames, `${count}, closed: frames written`);
            h.equal(await run(() => window.ravavuTest.connected()), true,
              `${count}, closed: still connected`);
          }
        } finally {
          await page.close();
        }
      }
    }],
    ['the button beside the window asks the chooser for a controller, and opens none',
     async () => {
      const tab = await open(browser);
      const {page, run} = tab;
      try {
        await onTheBus(page, kControllers.slice(0, 1));
        const button = await page.evaluate(() => {
          const b = document.querySelector('#GrantAnother button');
          const r = b.getBoundingClientRect();
          return {visible: r.width > 0 && r.height > 0 && getComputedStyle(b).visibility === 'visible',
                  inWindow: document.getElementById('Form3').contains(b)};
        });
        h.equal(button, {visible: true, inWindow: false}, 'the button');
        const tree = await h.accessibilityTree(page);
        h.check(tree.some((n) => n.role === 'button' && /another controller/.test(n.name)),
          'a screen reader finds the button', tree.filter((n) => n.role === 'button'));
        const before = await h.windowState(page);
        const frames = h.controller.frames().length;
        await run(() => { window.pick = 'Alpha'; });
        // By keyboard, as a stock button.
        await page.focus('#GrantAnother button');
        await page.keyboard.press('Enter');
        await h.until('the chooser', () => run(() => window.chooserRequests.length === 1));
        h.equal(await run(() => window.chooserRequests), [{filters: kFilters}], 'the chooser asked');
        await run(() => window.ravavuTest.tick());
        h.equal(await h.windowState(page), before, 'the window');
        h.equal(await run(() => window.ravavuTest.connected()), false, 'connected');
        h.equal(h.controller.frames().length, frames, 'frames written');
      } finally {
        await page.close();
      }
    }],
    ['a controller that will not open: the window as a failed Connect leaves it, and one ' +
     'sentence with the likely cause', async () => {
      const cases = [
        // The open of the node fails for real, with EACCES, as for a user without the rule
        // (twice: Chromium tries read-only after read-write).
        {platform: null, words: [/udev rule/, /sudo cp packaging\/linux\/70-ravavu\.rules \/etc\/udev\/rules\.d\//,
          /sudo udevadm control --reload && sudo udevadm trigger/]},
        {platform: 'Windows', words: [/another program/]},
        {platform: 'macOS', words: [/another program/]},
      ];
      for (const c of cases) {
        const what = c.platform || 'Linux';
        const tab = await open(browser, {platform: c.platform});
        const {page, run} = tab;
        try {
          await onTheBus(page, kControllers.slice(0, 1), ' failing-opens=2');
          const events = h.controller.events().length;
          const before = await h.windowState(page);
          await connectPicking(tab, null);
          h.check(h.controller.events().slice(events).some((e) => e.startsWith('open-failed ')),
            `${what}: the node's open failed`, h.controller.events().slice(events));
          await run(() => window.ravavuTest.tick());
          h.equal(await h.windowState(page), before, `${what}: the window`);
          h.equal([before.label, before.colour], ['WAITING FOR CONNECTION:', kRest],
            `${what}: the window before`);
          h.equal(await run(() => window.ravavuTest.connected()), false, `${what}: connected`);
          const text = await h.sentenceBesideWindow(page, what);
          for (const words of c.words) h.check(words.test(text), `${what}: ${words}`, text);
          h.equal(await page.evaluate(() => document.getElementById('Button1').disabled),
            false, `${what}: Connect stays enabled`);
          // Tried again once the cause is gone, it connects and the sentence goes.
          await connectPicking(tab, null);
          await announced(run, what);
          h.equal((await h.windowState(page)).edit, `Unique ID: ${kControllers[0].id}`,
            `${what}: connected again`);
          h.equal(await page.evaluate(() => document.getElementById('NoWebHid').hidden),
            true, `${what}: the sentence after a connection`);
        } finally {
          await page.close();
        }
      }
    }],
  ]);
});

// The page's two ways for a connection to come to nothing, beside the OS-level virtual
// controller: with no controller granted, Connect asks the browser's chooser for the controllers
// only, and a closed chooser leaves the window as it was; and a write the controller refuses
// changes nothing: Chromium refuses a write for any failed write(2), and tells of a controller
// that has gone by its disconnect event.
//
//   node connect-test.js SITE
//
// Runs as the command of `virtual-controller --udev-events` (tests/web/CMakeLists.txt).
'use strict';

const h = require('./harness.js');

const [site] = process.argv.slice(2);
if (!process.env.RAVKO_VC_CONTROL) h.cannotRun('not running inside virtual-controller');

const kRest = 'rgb(170, 204, 170)';
const kMassStorageFrame = '01F00FABC0' + '00'.repeat(55) + '0679A48A';

// The page with its pump stopped (the steps tick it), and a call into its test hooks.
async function open(browser) {
  await browser.page.goto(browser.origin + '/?manual-pump');
  await browser.page.waitForFunction(() => window.ravavuTest !== undefined);
  return (f, arg) => browser.page.evaluate(f, arg);
}

h.main(async () => {
  await h.runSteps([
    ['no controller granted: Connect asks the chooser for the controllers only; closed, it ' +
     'changes nothing', async () => {
      const browser = await h.start({site});
      try {
        // Headless Chromium shows no chooser, and the DevTools protocol answers device prompts
        // of Bluetooth only: the request is recorded and answered as a closed chooser.
        await browser.page.addInitScript(() => {
          window.chooserRequests = [];
          navigator.hid.requestDevice = async (options) => {
            window.chooserRequests.push(JSON.parse(JSON.stringify(options)));
            throw new DOMException('No device selected.', 'NotFoundError');
          };
        });
        // In normal use the pump runs by itself and the page has no test hooks.
        await browser.page.goto(browser.origin + '/');
        await h.until('the first tick',
          async () => (await h.windowState(browser.page)).colour === kRest);
        h.equal(await browser.page.evaluate(() => typeof window.ravavuTest), 'undefined',
          'the test hooks without ?manual-pump');
        const run = await open(browser);
        h.equal((await h.windowState(browser.page)).colour !== kRest, true,
          'the pump stopped with ?manual-pump');
        await run(() => window.ravavuTest.tick());
        const before = await h.windowState(browser.page);
        h.equal(await run(() => navigator.hid.getDevices().then((d) => d.length)), 0,
          'controllers granted');
        await browser.page.click('#Button1');
        await run(() => window.ravavuTest.connects());
        h.equal(await run(() => window.chooserRequests),
          [{filters: [{vendorId: 0x0483, productId: 0x5750}]}], 'what the chooser was asked');
        await run(() => window.ravavuTest.tick());
        h.equal(await h.windowState(browser.page), before, 'the window');
        h.equal([before.label, before.colour], ['WAITING FOR CONNECTION:', kRest],
          'the window before');
        h.equal(await run(() => window.ravavuTest.connected()), false, 'connected');
        h.equal(h.controller.frames(), [], 'frames written');
        h.equal(browser.errors, [], 'script errors');
      } finally {
        await browser.close();
      }
    }],
    ['a refused write leaves the connection as it is, as in the programs; the next write ' +
     'goes through', async () => {
      const browser = await h.start({site, grant: true});
      try {
        const {page} = browser;
        // What became of each write, as WebHID answered it.
        await page.addInitScript(() => {
          window.writes = [];
          const send = HIDDevice.prototype.sendReport;
          HIDDevice.prototype.sendReport = function (...args) {
            const sent = send.apply(this, args);
            sent.then(() => window.writes.push('sent'), () => window.writes.push('refused'));
            return sent;
          };
        });
        const run = await open(browser);
        await page.click('#Button1');
        await run(() => window.ravavuTest.connects());
        await h.until('the announcement',
          async () => (await run(() => window.ravavuTest.queued())) > 0);
        await run(() => window.ravavuTest.tick());
        const connected = await h.windowState(page);
        h.equal([connected.massStorage, connected.colour], [true, kRest], 'connected');
        const frames = h.controller.frames().length;
        await h.controller.run('refuse-writes on');
        await page.click('#Button5');
        await h.until('the write to be refused',
          async () => (await run(() => window.writes)).length === 2);
        h.equal(await run(() => window.writes), ['sent', 'refused'], 'the writes');
        await run(() => window.ravavuTest.tick());
        h.equal(await h.windowState(page), connected, 'the window after the refused write');
        h.equal(await run(() => window.ravavuTest.connected()), true, 'connected');
        h.equal(h.controller.frames().length, frames, 'frames that reached the controller');
        await h.controller.run('refuse-writes off');
        await page.click('#Button5');
        await h.until('the mass-storage command to reach the controller',
          () => h.controller.frames().length === frames + 1);
        h.equal(h.controller.frames()[frames], kMassStorageFrame, 'the frame');
        h.equal(browser.errors, [], 'script errors');
      } finally {
        await h.controller.run('refuse-writes off');
        await browser.close();
      }
    }],
  ]);
});

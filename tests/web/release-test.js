// The page's files as one release: a page whose core is cut short, missing or of another build
// says so in one sentence beside the window and disables Connect; a release served over an old
// one with the page open leaves the open page its own set, a reload gets the new set whole, a
// release that cannot be fetched whole is not taken at all, and an old set goes once no page
// uses it.
//
//   node release-test.js SITE
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const h = require('./harness.js');
const {serve} = require('../../scripts/serve-web.js');
const {release, kVersioned, kFixed} = require('../../ui/web/release.js');

const [site] = process.argv.slice(2);
const kRest = 'rgb(170, 204, 170)';

const temporary = [];
function scratch() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ravavu-release-'));
  temporary.push(dir);
  return dir;
}

function copySite(from) {
  const dir = scratch();
  fs.cpSync(from, dir, {recursive: true});
  return dir;
}

const folderOf = (dir) => fs.readdirSync(dir).find((entry) => entry.startsWith('release-'));
const versionOf = (dir) => folderOf(dir).slice('release-'.length);

// The files of the release in `dir` under their plain names, as the build hands them over.
function plainFiles(dir) {
  const plain = scratch();
  const folder = folderOf(dir);
  for (const [name, from] of kFixed.concat(['sw.js']).map((n) => [n, path.join(dir, n)])
    .concat(kVersioned.map((n) => [n, path.join(dir, folder, n)]))) {
    fs.mkdirSync(path.dirname(path.join(plain, name)), {recursive: true});
    fs.copyFileSync(from, path.join(plain, name));
  }
  return plain;
}

// A release of `dir` with page.css changed, put in place of the one `dir` holds.
function releaseOver(dir, mark) {
  const plain = plainFiles(dir);
  fs.appendFileSync(path.join(plain, 'page.css'), `/* ${mark} */\n`);
  return release(plain, dir);
}

// A valid module that is not the build's: its wasm with a custom section added.
function otherWasm(bytes) {
  const name = Buffer.from('another-build');
  const body = Buffer.concat([Buffer.from([name.length]), name, Buffer.from('x')]);
  return Buffer.concat([bytes, Buffer.from([0, body.length]), body]);
}

function statusOf(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (response) => {
      response.resume();
      resolve(response.statusCode);
    }).on('error', reject);
  });
}

async function newPage(browser) {
  const page = await browser.context.newPage();
  page.on('pageerror', (error) => browser.errors.push(error.message));
  return page;
}

const started = (page) => h.until('the first tick', () => page.evaluate(
  () => getComputedStyle(document.getElementById('Form3')).backgroundColor === 'rgb(170, 204, 170)'));

const cacheNames = (page) => page.evaluate(async () => (await caches.keys()).sort());

h.main(async () => {
  const browser = await h.start({site});
  const servers = [];
  async function serveDir(dir) {
    const server = await serve(dir);
    servers.push(server);
    return `http://127.0.0.1:${server.address().port}`;
  }

  await h.runSteps([
    ['a core cut short, missing or of another build: one sentence, Connect disabled',
     async () => {
      const cases = [
        ['ravavu.wasm cut short', (dir, folder) => {
          const file = path.join(dir, folder, 'ravavu.wasm');
          fs.truncateSync(file, Math.floor(fs.statSync(file).size / 2));
        }],
        ['ravavu.wasm missing', (dir, folder) => fs.rmSync(path.join(dir, folder, 'ravavu.wasm'))],
        ['ravavu.wasm of another build', (dir, folder) => {
          const file = path.join(dir, folder, 'ravavu.wasm');
          fs.writeFileSync(file, otherWasm(fs.readFileSync(file)));
        }],
        ['ravavu.js of another build', (dir, folder) => fs.appendFileSync(
          path.join(dir, folder, 'ravavu.js'), '\n// another build\n')],
      ];
      for (const [what, damage] of cases) {
        const dir = copySite(site);
        damage(dir, folderOf(dir));
        const page = await newPage(browser);
        await page.goto(await serveDir(dir) + '/');
        await h.until(`${what}: the sentence`, () => page.evaluate(
          () => !document.getElementById('NoWebHid').hidden));
        const text = await h.sentenceBesideWindow(page, what);
        h.check(/did not load/.test(text), `${what}: the sentence says so`, text);
        h.equal(await page.evaluate(() => [document.getElementById('Button1').disabled,
          document.getElementById('GrantAnother').hidden]), [true, true],
        `${what}: Connect disabled, no grant`);
        await page.close();
      }
      h.equal(browser.errors, [], 'script errors');
    }],
    ['a release over an old one: the open page keeps its set, a reload gets the new one whole',
     async () => {
      const dir = copySite(site);
      const origin = await serveDir(dir);
      const a = versionOf(dir);
      const old = await newPage(browser);
      await old.goto(origin + '/');
      await started(old);
      await h.until('the release kept, the page under its worker', async () =>
        (await cacheNames(old)).includes(`ravavu-${a}`) &&
        old.evaluate(() => navigator.serviceWorker.controller !== null));

      const b = releaseOver(dir, 'release B');
      h.check(a !== b, 'a new release name', [a, b]);
      h.equal(await statusOf(`${origin}/release-${a}/voice/mouse.wav`), 404,
        'the old set on the server');
      // The open page still gets its own files: one it has not used yet, and its core.
      for (const name of ['voice/mouse.wav', 'ravavu.wasm', 'ravavu.js']) {
        h.equal(await old.evaluate((url) => fetch(url).then((r) => r.status),
          `release-${a}/${name}`), 200, `the open page's ${name}`);
      }

      // A second load finds the new worker, which installs the new set.
      const fresh = await newPage(browser);
      const requested = [];
      fresh.on('request', (request) => requested.push(new URL(request.url()).pathname));
      await fresh.goto(origin + '/');
      await started(fresh);
      await h.until('the new set', async () => (await cacheNames(fresh)).includes(`ravavu-${b}`));
      await h.until('the new worker active', () => fresh.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        return registration.installing === null && registration.waiting === null &&
               registration.active !== null && registration.active.state === 'activated';
      }));
      h.check((await cacheNames(fresh)).includes(`ravavu-${a}`), 'the old set while used',
        await cacheNames(fresh));
      requested.length = 0;
      await fresh.reload();
      await started(fresh);
      const sets = [...new Set(requested.map((p) => (p.match(/^\/release-([0-9a-f]+)\//) || [])[1])
        .filter(Boolean))];
      h.equal(sets, [b], 'the sets the reloaded page loaded from');
      h.check(['page.js', 'page.css', 'ravavu.js', 'ravavu.wasm'].every(
        (name) => requested.includes(`/release-${b}/${name}`)), 'the new set whole', requested);
      h.equal(await old.evaluate((url) => fetch(url).then((r) => r.status),
        `release-${a}/voice/focus.wav`), 200, 'the open page after the new release took over');
      await old.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
      h.equal((await h.windowState(old)).colour, kRest, 'the open page still runs');

      // A release the server has only in part is not taken: the set in use stays whole.
      const c = releaseOver(dir, 'release C');
      fs.rmSync(path.join(dir, `release-${c}`, 'ravavu.wasm'));
      const state = await fresh.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        await registration.update();
        const worker = registration.installing;
        if (!worker) return 'no new worker';
        return new Promise((resolve) => {
          const settled = () => {
            if (['installed', 'activated', 'redundant'].includes(worker.state)) resolve(worker.state);
          };
          worker.addEventListener('statechange', settled);
          settled();
        });
      });
      h.equal(state, 'redundant', 'the worker of a release served in part');
      h.check(!(await cacheNames(fresh)).includes(`ravavu-${c}`), 'no set of it kept',
        await cacheNames(fresh));
      await browser.context.setOffline(true);
      await fresh.reload();
      await started(fresh);
      await browser.context.setOffline(false);

      // Once no page of the old set is left, it goes.
      await old.close();
      await fresh.reload();
      await started(fresh);
      await h.until('the old set gone', async () =>
        JSON.stringify(await cacheNames(fresh)) === JSON.stringify([`ravavu-${b}`]))
        .catch(async () => h.equal(await cacheNames(fresh), [`ravavu-${b}`], 'the sets kept'));
      await fresh.close();
      h.equal(browser.errors, [], 'script errors');
    }],
  ], async () => {
    await browser.close();
    for (const server of servers) server.close();
    for (const dir of temporary) fs.rmSync(dir, {recursive: true, force: true});
  });
});

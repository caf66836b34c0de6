// The page as an installable app: its manifest and icons, the service worker that keeps it for
// use offline, and nothing fetched from elsewhere or refused by its Content-Security-Policy.
//
//   node app-test.js SITE
'use strict';

const h = require('./harness.js');

const [site] = process.argv.slice(2);

h.main(async () => {
  const browser = await h.start({site});
  const {page, context, origin} = browser;
  const requests = [];
  context.on('request', (request) => requests.push(request.url()));
  await page.addInitScript(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation',
      (event) => window.violations.push(`${event.violatedDirective} ${event.blockedURI}`));
  });
  const started = () => h.until('the first tick', () => page.evaluate(
    () => getComputedStyle(document.getElementById('Form3')).backgroundColor ===
          'rgb(170, 204, 170)'));

  await h.runPageSteps(browser, [
    ['the page loads its core and nothing from elsewhere, within its policy', async () => {
      await page.goto(origin + '/');
      await started();
      const foreign = requests.filter((url) => !url.startsWith(origin + '/'));
      h.equal(foreign, [], 'requests to other origins');
      h.check(requests.some((url) => url.endsWith('/ravavu.wasm')), 'the wasm was fetched');
      h.equal(await page.evaluate(() => window.violations), [], 'policy violations');
    }],
    ['the manifest names the app and icons of 192 and 512 pixels that load', async () => {
      const manifest = await page.evaluate(async () => {
        const link = document.querySelector('link[rel=manifest]');
        return (await fetch(link.href)).json();
      });
      h.equal([manifest.name, manifest.display, manifest.start_url],
        ['Ravko RAVAVU v1.19', 'standalone', './'], 'the manifest');
      for (const size of ['192x192', '512x512']) {
        const icon = manifest.icons.find((i) => i.sizes === size);
        h.check(icon, `an icon of ${size}`, manifest.icons);
        const natural = await page.evaluate(async (src) => {
          const image = new Image();
          image.src = src;
          await image.decode();
          return `${image.naturalWidth}x${image.naturalHeight}`;
        }, icon.src);
        h.equal(natural, size, `the ${size} icon's size`);
      }
    }],
    ['once visited, the page works offline', async () => {
      await h.until('the service worker to control the page', async () => {
        await page.reload();
        return page.evaluate(() => navigator.serviceWorker.controller !== null);
      });
      await context.setOffline(true);
      await page.reload();
      await started();
      h.equal(await page.title(), 'Ravko RAVAVU v1.19', 'the title offline');
      h.equal(await page.evaluate(() => document.getElementById('Label1').textContent),
        'WAITING FOR CONNECTION:', 'the label offline');
      await context.setOffline(false);
    }],
  ]);
});

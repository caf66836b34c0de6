// The page around the window: the window in the middle of the browser's window at any size, the
// whole of it within reach at 200% zoom and on a narrow screen, the heading a screen reader
// finds, and what axe-core finds in the start state.
//
//   node presentation-test.js SITE
'use strict';

const h = require('./harness.js');

const [site] = process.argv.slice(2);
const kControls = ['Label1', 'Edit1', 'Button1', 'Panel1', 'Button5', 'Memo1', 'StatusPanel0',
                   'StatusPanel1'];

h.main(async () => {
  const browser = await h.start({site});
  const {page, origin} = browser;
  const cdp = await browser.context.newCDPSession(page);
  // A CSS viewport of width x height, with `scale` device pixels to the CSS pixel: 200% zoom
  // of a 1280 x 720 window is 640 x 360 at 2.
  const screen = (width, height, scale = 1) => cdp.send('Emulation.setDeviceMetricsOverride',
    {width, height, deviceScaleFactor: scale, mobile: false});
  const windowBox = () => page.evaluate(() => {
    const r = document.getElementById('Form3').getBoundingClientRect();
    // What the page says beside the window (the grant button, a sentence) hangs below it.
    const below = document.getElementById('Beside').getBoundingClientRect();
    return {left: r.left + scrollX, top: r.top + scrollY, width: r.width, height: r.height,
            pageWidth: document.documentElement.scrollWidth,
            pageHeight: document.documentElement.scrollHeight,
            besideBottom: Math.ceil(below.bottom + scrollY)};
  });

  await page.goto(origin + '/');
  await h.until('the first tick', () => page.evaluate(
    () => getComputedStyle(document.getElementById('Form3')).backgroundColor ===
          'rgb(170, 204, 170)'));

  await h.runPageSteps(browser, [
    ['the window in the middle of the browser window, at every size', async () => {
      for (const [width, height, scale] of [[1280, 800, 1], [1920, 1080, 1], [800, 1000, 2],
                                            [400, 700, 1], [319, 632, 1]]) {
        await screen(width, height, scale);
        const box = await windowBox();
        const at = `at ${width}x${height}`;
        h.equal([box.width, box.height], [319, 632], `the window's size ${at}`);
        h.check(Math.abs(box.left - (width - 319) / 2) <= 1 &&
                Math.abs(box.top - (height - 632) / 2) <= 1, `the window centred ${at}`, box);
        // The page scrolls only where what hangs below the window does not fit.
        h.equal([box.pageWidth, box.pageHeight], [width, Math.max(height, box.besideBottom)],
          `the page, unscrolled but for what is below the window, ${at}`);
      }
      const colours = await page.evaluate(() => [document.body, document.getElementById('Form3')]
        .map((e) => getComputedStyle(e).backgroundColor));
      h.check(colours[0] !== colours[1] && colours[0] !== 'rgb(255, 255, 255)',
        'the page around the window is neither white nor the window', colours);
    }],
    ['at 200% zoom and on narrow screens every control can be scrolled to', async () => {
      for (const [name, width, height, scale] of [['200% zoom of 1280x720', 640, 360, 2],
                                                  ['a narrow phone', 240, 480, 3],
                                                  ['a small window', 300, 200, 1]]) {
        await screen(width, height, scale);
        const box = await windowBox();
        h.check(box.left >= 0 && box.top >= 0 && box.left + 319 <= box.pageWidth &&
                box.top + 632 <= box.pageHeight, `${name}: the whole window within the page`,
                box);
        for (const id of kControls) {
          // Scrolled so that the control's middle is in view: it is there, not cut off.
          const hit = await page.evaluate((id) => {
            const control = document.getElementById(id);
            const r = control.getBoundingClientRect();
            const x = r.left + scrollX + r.width / 2;
            const y = r.top + scrollY + r.height / 2;
            scrollTo(x - innerWidth / 2, y - innerHeight / 2);
            const seen = document.elementFromPoint(x - scrollX, y - scrollY);
            return seen !== null && (seen === control || control.contains(seen) ||
                                     (id === 'Panel1' && seen.closest('#Panel1') !== null));
          }, id);
          h.check(hit, `${name}: ${id} in view once scrolled to`);
        }
        await page.evaluate(() => scrollTo(0, 0));
      }
      await cdp.send('Emulation.clearDeviceMetricsOverride');
    }],
    ['a screen reader finds the level-one heading; the page has a description', async () => {
      const tree = await h.accessibilityTree(page);
      const headings = tree.filter((n) => n.role === 'heading');
      h.equal(headings.map((n) => [n.name, n.properties.level]), [['Ravko RAVAVU v1.19', 1]],
        'the headings heard');
      const description = await page.evaluate(
        () => document.querySelector('meta[name=description]')?.content || '');
      h.check(description.length >= 50 && description.length <= 160,
        'a description of a search result\'s length', description);
    }],
    ['axe-core finds nothing wrong at the start', async () => {
      h.equal(await h.accessibilityFindings(page), [], 'axe-core\'s findings');
    }],
  ]);
});

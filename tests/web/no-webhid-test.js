// The page where it cannot reach a controller: a browser without WebHID (as Firefox and Safari
// are), and a page that is not a secure context (plain http from another host). Each says so in
// one sentence, heard by screen readers, and Connect is disabled; axe-core finds nothing wrong.
//
//   node no-webhid-test.js SITE
'use strict';

const h = require('./harness.js');

const [site] = process.argv.slice(2);

h.main(async () => {
  // ravavu.test stands for another host: plain http from it is no secure context.
  const browser = await h.start({site, args: ['--host-resolver-rules=MAP ravavu.test 127.0.0.1']});
  const port = new URL(browser.origin).port;

  async function expectRefusal(page, url, words) {
    page.on('pageerror', (error) => browser.errors.push(error.message));
    await page.goto(url);
    await h.until('the page to start', () => page.evaluate(() => document.readyState === 'complete'));
    const shown = await page.evaluate(() => {
      const note = document.getElementById('NoWebHid');
      return {hidden: note.hidden, text: note.textContent,
              connect: document.getElementById('Button1').disabled};
    });
    h.equal([shown.hidden, shown.connect], [false, true], 'the note shows and Connect is disabled');
    const sentences = shown.text.split(/[.!?](\s|$)/).filter((s) => s && s.trim());
    h.equal(sentences.length, 1, 'one sentence');
    h.check(words.test(shown.text), `the sentence says why (${words})`, shown.text);
    const tree = await h.accessibilityTree(page);
    h.check(tree.some((n) => n.role === 'alert' && n.text === shown.text),
      'a screen reader hears the sentence', tree.filter((n) => n.role === 'alert'));
    h.check(tree.some((n) => n.role === 'button' && n.name === 'Connect to the controller' &&
                             n.disabled), 'a screen reader hears Connect disabled');
    h.equal(await h.accessibilityFindings(page), [], 'axe-core\'s findings');
    await page.click('#Button1', {force: true, trial: false}).catch(() => {});
    h.equal(await page.evaluate(() => document.getElementById('Label1').textContent),
      'WAITING FOR CONNECTION:', 'the label after a click on Connect');
  }

  await h.runPageSteps(browser, [
    ['a browser without WebHID', async () => {
      const page = await browser.context.newPage();
      await page.addInitScript(() => { delete Navigator.prototype.hid; });
      await expectRefusal(page, browser.origin + '/', /Chrom/);
      await page.close();
    }],
    ['a page that is not a secure context', async () => {
      const page = await browser.context.newPage();
      await expectRefusal(page, `http://ravavu.test:${port}/`, /https/);
      await page.close();
    }],
  ]);
});

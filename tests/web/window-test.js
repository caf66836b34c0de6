// The page driven as a user drives it, in headless Chromium beside the OS-level virtual
// controller: the window's case tables (the rows the other windows run), the exact frames,
// unplug and replug, the keyboard, the cues and the accessibility tree in each state.
//
//   node window-test.js SITE CASES_PROGRAM MODEL_TEXT UNIQUE_ID
//
// Runs as the command of `virtual-controller --udev-events` (tests/web/CMakeLists.txt gives the
// options that MODEL_TEXT and UNIQUE_ID match).
'use strict';

const {execFileSync} = require('child_process');
const h = require('./harness.js');

const [site, casesProgram, modelText, uniqueId] = process.argv.slice(2);
if (!process.env.RAVKO_VC_CONTROL) h.cannotRun('not running inside virtual-controller');
const cases = JSON.parse(execFileSync(casesProgram, {encoding: 'utf8'}));

const kIdentifyFrame = '01F00FABBC' + '00'.repeat(55) + '0A6900E9';
const kMassStorageFrame = '01F00FABC0' + '00'.repeat(55) + '0679A48A';
// The colours of the case tables, as the browser writes them.
const rgb = (colour) => `rgb(${colour.join(', ')})`;
const kRest = rgb(cases.restColour);
const kLost = rgb(cases.lostColour);
const kConnectName = 'Connect to the controller';
const kMassStorageName = 'Switch the controller to USB mass storage';
const kIdName = 'Unique ID of the controller';
const kLogName = 'Messages from the controller';


h.main(async () => {
  const browser = await h.start({site, grant: true});
  const {page} = browser;
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'],
    {origin: browser.origin});
  await page.addInitScript(() => {
    // The cues the page asks the browser to play, and every colour the window takes.
    window.cuesPlayed = [];
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      window.cuesPlayed.push(new URL(this.src).pathname.split('/').slice(-2).join('/'));
      return play.call(this);
    };
    window.coloursShown = [];
    document.addEventListener('DOMContentLoaded', () => {
      const form = document.getElementById('Form3');
      new MutationObserver(() => window.coloursShown.push(getComputedStyle(form).backgroundColor))
        .observe(form, {attributes: true});
    });
  });
  await page.goto(browser.origin + '/');

  const state = () => h.windowState(page);
  const cuesPlayed = () => page.evaluate(() => window.cuesPlayed.slice());
  const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
  const logLines = async () => (await state()).log.split('\n').filter((l) => l !== '');
  let marks = 0;
  // Sends a text and waits until it is in the log: every report sent before it has been handled.
  async function settle() {
    const mark = `mark ${++marks}`;
    await h.controller.run(`text ${mark}`);
    await h.until(`'${mark}' in the log`, async () => (await logLines()).includes(`USB: ${mark}`));
  }
  async function send(hex) {
    await h.controller.run(`send-hex ${hex}`);
  }
  // Tab from the window's own background, where a click leaves the keyboard's starting point.
  async function tabOrder(count) {
    await page.mouse.click(315, 5);
    const order = [];
    for (let i = 0; i < count; ++i) {
      await page.keyboard.press('Tab');
      order.push(await focused());
    }
    return order;
  }
  function find(tree, role, name) {
    const nodes = tree.filter((n) => n.role === role && n.name === name);
    h.check(nodes.length === 1, `one ${role} named '${name}' in the accessibility tree`,
      tree.map((n) => `${n.role}:${n.name}`));
    return nodes[0];
  }
  // What a screen reader gets in a state: the label's text, the ID box, both buttons, the log.
  // Of a long log it gets the lines near the view and the caret (only those are laid out): at
  // least the last `shown` lines of expected.log, in order, and nothing else.
  async function heard(expected, shown = Infinity) {
    const tree = await h.accessibilityTree(page);
    const status = tree.filter((n) => n.role === 'status' && n.text === expected.label);
    h.check(status.length >= 1, `a status region saying '${expected.label}'`,
      tree.filter((n) => n.role === 'status').map((n) => n.text));
    h.equal(find(tree, 'textbox', kIdName).value || '', expected.edit, 'the ID box is heard as');
    h.equal(find(tree, 'button', kConnectName).disabled, false, 'Connect is heard disabled');
    h.equal(find(tree, 'button', kMassStorageName).disabled, !expected.massStorage,
      'the mass-storage button is heard disabled');
    const log = find(tree, 'textbox', kLogName);
    h.equal(log.properties.multiline, true, 'the log is heard as a multi-line box');
    h.equal(log.properties.editable !== undefined, true, 'the log is heard as editable');
    const value = (log.value || '').split('\n').filter(Boolean);
    const tail = expected.log.slice(-value.length);
    h.check(value.length >= Math.min(shown, expected.log.length) &&
            JSON.stringify(value) === JSON.stringify(tail), 'the log heard as its last lines',
            {heard: value.length, expected: expected.log.length, first: value[0]});
    find(tree, 'group', 'Mass storage');
  }

  await h.runPageSteps(browser, [
    ['start: the window, its controls where the others have them, nothing written', async () => {
      h.equal(await page.title(), 'Ravko RAVAVU v1.19', 'the title');
      await h.until('the first tick', async () => (await state()).colour === kRest);
      const s = await state();
      h.equal([s.label, s.edit, s.massStorage, s.log, s.panels],
        [cases.startLabel, '', false, '', ['', '']], 'the disconnected state');
      const boxes = await page.evaluate((rows) => rows.map((row) => {
        const e = document.getElementById(row.control);
        return {control: row.control, left: e.offsetLeft, top: e.offsetTop,
                width: e.offsetWidth, height: e.offsetHeight};
      }), cases.layout);
      for (const box of boxes) {
        const row = cases.layout.find((r) => r.control === box.control);
        // Label1 sizes itself to its text, in whatever font the machine has.
        const expected = box.control === 'Label1' ? {...row, width: box.width, height: box.height}
                                                  : row;
        h.equal(box, expected, `${box.control}'s place`);
      }
      h.equal(await page.evaluate(() => {
        const r = document.getElementById('Form3').getBoundingClientRect();
        return [r.width, r.height];
      }), [319, 632], 'the client area');
      h.equal(h.controller.frames(), [], 'frames written before Connect');
      await heard({label: cases.startLabel, edit: '', massStorage: false, log: []});
      h.equal(await h.accessibilityFindings(page), [], 'axe-core\'s findings');
    }],
    ['tab order without a controller: Connect, the ID box, the log', async () => {
      h.equal(await tabOrder(3), ['Button1', 'Edit1', 'Memo1'], 'focus goes');
    }],
    ['without a controller, text typed into the log and the ID box is wiped', async () => {
      await page.focus('#Memo1');
      await page.keyboard.type('typed');
      await page.focus('#Edit1');
      await page.keyboard.type('typed');
      await h.until('the next ticks to wipe both', async () => {
        const s = await state();
        return s.log === '' && s.edit === '';
      });
    }],
    ['Connect by keyboard: the identify frame, the announcement shown, no cue', async () => {
      await tabOrder(1);
      h.equal(await focused(), 'Button1', 'focus on Connect');
      await page.keyboard.press('Space');
      await h.until('the announcement', async () => (await state()).label === modelText);
      const s = await state();
      h.equal([s.edit, s.massStorage, s.colour], [`Unique ID: ${uniqueId}`, true, kRest],
        'the identified state');
      h.equal(h.controller.frames(), [kIdentifyFrame], 'the frames written');
      h.equal(await cuesPlayed(), [], 'cues played');
      await heard({label: modelText, edit: `Unique ID: ${uniqueId}`, massStorage: true, log: []});
      h.equal(await h.accessibilityFindings(page), [], 'axe-core\'s findings');
    }],
    ['tab order with the mass-storage button enabled', async () => {
      h.equal(await tabOrder(4), ['Button1', 'Edit1', 'Button5', 'Memo1'], 'focus goes');
    }],
    ['device texts: one log line each, in order, the view following, every line heard', async () => {
      for (const row of cases.deviceText) await send(row.report);
      await settle();
      const lines = await logLines();
      h.equal(lines, cases.deviceText.map((r) => r.line).concat([`USB: mark ${marks}`]),
        'the log lines');
      // More lines than one block of the log holds, twenty at a time: a burst beyond the 64
      // reports that a hidraw reader's buffer holds may lose some before the browser reads them.
      for (let i = 0; i < 240; i += 20) {
        for (let j = i; j < i + 20; ++j) h.controller.command(`text line ${j}`);
        await h.until(`line ${i + 19}`,
          async () => (await logLines()).length === lines.length + i + 20);
      }
      h.equal((await logLines()).slice(lines.length),
        Array.from({length: 240}, (_, i) => `USB: line ${i}`), 'the lines after them');
      await h.until('the view at the last line', () => page.evaluate(() => {
        const memo = document.getElementById('Memo1');
        return memo.scrollHeight > memo.clientHeight &&
               memo.scrollTop + memo.clientHeight >= memo.scrollHeight - 1;
      }));
      await heard({label: modelText, edit: `Unique ID: ${uniqueId}`, massStorage: true,
                   log: await logLines()}, 100);
      h.equal(await h.accessibilityFindings(page), [], 'axe-core\'s findings');
    }],
    ['the whole log in reach: a screen reader\'s caret, select-all and copy', async () => {
      const lines = await logLines();
      const heardLines = async () => {
        const log = (await h.accessibilityTree(page)).find((n) => n.name === kLogName);
        return log.text.split('\n').filter(Boolean);
      };
      h.check(!(await heardLines()).includes(lines[0]), 'a line far above the view is left out',
        lines[0]);
      await page.focus('#Memo1');
      await page.keyboard.press('Control+Home');
      await h.until('the first line heard', async () => (await heardLines())[0] === lines[0]);
      // The caret's line stays heard wherever the view goes; every line below is reached by
      // the caret, one line at a time.
      for (let i = 0; i < 150; ++i) await page.keyboard.press('ArrowDown');
      const caretLine = await page.evaluate(() => {
        const {anchorNode, anchorOffset} = getSelection();
        const text = anchorNode.data;
        return text.slice(text.lastIndexOf('\n', anchorOffset - 1) + 1).split('\n')[0];
      });
      h.check(lines.indexOf(caretLine) >= 100, 'the caret past the first block', caretLine);
      await page.evaluate(() => { document.getElementById('Memo1').scrollTop = 1e9; });
      await h.until('the caret\'s line heard',
        async () => (await heardLines()).includes(caretLine));
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Control+C');
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      h.equal(copied.split('\n').filter(Boolean), lines, 'the lines copied');
      await page.keyboard.press('Control+End');
    }],
    ['new lines are told to a screen reader: one alone at once, a flood a few times', async () => {
      // What the screen reader is told: the polite log region's text in the accessibility
      // tree, and each addition to the region, which a screen reader queues as it comes.
      const told = async () => {
        const regions = (await h.accessibilityTree(page)).filter((n) => n.role === 'log');
        h.equal(regions.map((n) => [n.name, n.properties.live]),
          [['New messages from the controller', 'polite']], 'the log regions');
        return regions[0].text;
      };
      await page.evaluate(() => {
        window.tellings = 0;
        new MutationObserver((records) => {
          for (const r of records) window.tellings += r.addedNodes.length;
        }).observe(document.querySelector('[role=log]'), {childList: true, subtree: true});
      });
      // A line after a quiet spell, longer than the page gathers lines for.
      await page.waitForTimeout(2500);
      await h.controller.run('text alone');
      await h.until('the line told', async () => (await told()) === 'USB: alone', 1000);
      const before = (await logLines()).length;
      const started = Date.now();
      h.controller.command('flood 1000');
      await h.until('3,000 lines', async () => (await logLines()).length >= before + 3000, 30000);
      h.controller.command('flood 0');
      await settle();
      const seconds = (Date.now() - started) / 1000;
      const last = `USB: mark ${marks}`;
      await h.until('the flood told, with its last line', async () => {
        const text = await told();
        return /^\d+ new messages, the last: /.test(text) && text.endsWith(last);
      });
      const lines = (await logLines()).length - before;
      const tellings = await page.evaluate(() => window.tellings);
      h.check(tellings >= 2 && tellings <= 3 + seconds / 2,
        `a few tellings for ${lines} lines in ${seconds} s`, tellings);
    }],
    ['reports that must change nothing change nothing', async () => {
      const before = await state();
      for (const row of cases.ignored) await send(row.report);
      await settle();
      const after = await state();
      h.equal([after.label, after.edit, after.massStorage], [before.label, before.edit,
        before.massStorage], 'the window');
      h.equal(await logLines(),
        before.log.split('\n').filter(Boolean).concat([`USB: mark ${marks}`]), 'the log');
    }],
    ['announcements and the mass-storage button, row by row', async () => {
      for (const row of cases.massStorage) {
        await send(row.enabledBefore ? cases.enable : cases.disable);
        await settle();
        h.equal((await state()).massStorage, row.enabledBefore, `${row.name}: enabled before`);
        await send(row.report);
        await settle();
        const s = await state();
        h.equal([s.label, s.massStorage], [row.label, row.enabledAfter], row.name);
      }
    }],
    ['the unique ID, row by row', async () => {
      for (const row of cases.uniqueId) {
        await send(row.report);
        await settle();
        h.equal((await state()).edit, row.text, row.name);
      }
    }],
    ['mass storage by mouse: its frame, the controller leaves, lost then disconnected', async () => {
      await send(cases.enable);
      await settle();
      await page.evaluate(() => { window.coloursShown.length = 0; });
      const framesBefore = h.controller.frames().length;
      await page.click('#Button5');
      await h.until('the device-lost label', async () => (await state()).label === cases.lostLabel);
      await h.until('the disconnected state', async () => {
        const s = await state();
        return s.log === '' && s.edit === '' && !s.massStorage && s.colour === kRest;
      });
      h.equal(h.controller.frames().slice(framesBefore), [kMassStorageFrame], 'the frames written');
      const colours = await page.evaluate(() => window.coloursShown.slice());
      h.check(colours.includes(kLost) && colours[colours.length - 1] === kRest,
        'grey, then the rest colour again', colours);
      await heard({label: cases.lostLabel, edit: '', massStorage: false, log: []});
    }],
    ['replug changes nothing until Connect; Connect by mouse plays the cues', async () => {
      await h.controller.run('replug');
      await page.waitForTimeout(300);
      h.equal((await state()).label, cases.lostLabel, 'the label after replug');
      await page.evaluate(() => { window.cuesPlayed.length = 0; });
      const framesBefore = h.controller.frames().length;
      await page.click('#Button1');
      await h.until('the announcement', async () => (await state()).label === modelText);
      h.equal(await cuesPlayed(), ['voice/focus.wav', 'voice/mouse.wav'], 'cues played');
      h.equal(h.controller.frames().slice(framesBefore), [kIdentifyFrame], 'the frames written');
    }],
    ['unplugged while connected: lost; the right button over Connect only cues', async () => {
      await h.controller.run('text still here');
      await h.until('the text', async () => (await logLines()).includes('USB: still here'));
      await h.controller.run('unplug');
      await h.until('the device-lost label', async () => (await state()).label === cases.lostLabel);
      await h.until('the log emptied', async () => (await state()).log === '');
      await page.mouse.move(0, 0);
      await page.evaluate(() => { window.cuesPlayed.length = 0; });
      await h.controller.run('replug');
      const framesBefore = h.controller.frames().length;
      await page.hover('#Button1');
      await page.mouse.down({button: 'right'});
      await page.mouse.up({button: 'right'});
      await page.waitForTimeout(300);
      h.equal(await cuesPlayed(), ['voice/focus.wav', 'voice/mouse.wav'], 'cues played');
      h.equal(h.controller.frames().length, framesBefore, 'frames written');
      h.equal((await state()).label, cases.lostLabel, 'the label');
      h.equal(await h.accessibilityFindings(page), [], 'axe-core\'s findings');
    }],
    ['the switch by keyboard: the focus goes on to the log, the keyboard stays', async () => {
      for (const key of ['Enter', 'Space']) {
        await page.click('#Button1');
        await h.until('the announcement', async () => (await state()).label === modelText);
        await send(cases.enable);
        await settle();
        h.equal(await tabOrder(3), ['Button1', 'Edit1', 'Button5'], `${key}: focus goes`);
        await page.keyboard.press(key);
        await h.until('the device-lost label',
          async () => (await state()).label === cases.lostLabel);
        await h.until('the button disabled', async () => !(await state()).massStorage);
        h.equal(await focused(), 'Memo1', `${key}: the focus after the button is disabled`);
        await page.keyboard.press('Shift+Tab');
        h.equal(await focused(), 'Edit1', `${key}: Shift+Tab from there`);
        await h.controller.run('replug');
      }
    }],
  ]);
});

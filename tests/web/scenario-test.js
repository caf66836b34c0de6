// The window's shared scenarios (tests/scenarios/window.scenarios) against the page in headless
// Chromium, beside the OS-level virtual controller: controllers come and go through its control
// commands (udev events, so the browser sees them connect and disconnect), the page runs with its
// pump stopped ("?manual-pump") and the steps tick it by hand.
//
//   node scenario-test.js SITE SCENARIO_FILE
//
// Runs as the command of `virtual-controller --udev-events` (tests/web/CMakeLists.txt); the
// controllers of its options are taken off the bus before the first scenario.
//
// As the Qt and Win32 runners read their window without running its event loop, the window
// expects here read what the window showed at the end of the last step that let it run: each
// such step reads the window in the same task as it acts on the page, before the browser can
// deliver anything else (a controller's loss, say). What the link holds is read live.
'use strict';

const fs = require('fs');
const h = require('./harness.js');

const [site, scenarioFile] = process.argv.slice(2);
if (!process.env.RAVKO_VC_CONTROL) h.cannotRun('not running inside virtual-controller');

const kPatience = 10000;
const kIdentifyFrame = '01F00FABBC' + '00'.repeat(55) + '0A6900E9';
const kMassStorageFrame = '01F00FABC0' + '00'.repeat(55) + '0679A48A';
// What a scenario may require, and why the page lacks it: such a scenario is skipped, saying so.
const kLacking = {
  'reader-thread': 'the page has no reader thread: WebHID hands each report over as an event',
  'exception-display': 'the page has no platform exception display to show an exception in',
  'removed-device-stays-open': 'WebHID reports a controller that leaves the bus as ' +
    'disconnected, open or not, so it cannot stay readable',
  'known-enumeration-order': 'WebHID lists the controllers in the browser\'s own order and ' +
    'shows neither serial nor path, so which it lists first is not known',
};

// --- The file ---------------------------------------------------------------------------------

class StepError extends Error {}

function splitWords(text, line) {
  const words = [];
  for (let i = 0; i < text.length;) {
    if (text[i] === ' ' || text[i] === '\t') {
      ++i;
    } else if (text[i] === '"') {
      const end = text.indexOf('"', i + 1);
      if (end < 0) throw new Error(`${scenarioFile}, line ${line}: unclosed quote`);
      words.push(text.slice(i + 1, end));
      i = end + 1;
    } else {
      let end = i;
      while (end < text.length && text[end] !== ' ' && text[end] !== '\t') ++end;
      words.push(text.slice(i, end));
      i = end;
    }
  }
  return words;
}

function readScenarios(path) {
  const scenarios = [];
  fs.readFileSync(path, 'utf8').split('\n').forEach((raw, index) => {
    const line = index + 1;
    const words = splitWords(raw.replace(/\r$/, ''), line);
    if (words.length === 0 || words[0].startsWith('#')) return;
    if (words[0] === 'scenario') {
      if (words.length !== 2) throw new Error(`${path}, line ${line}: scenario NAME`);
      scenarios.push({name: words[1], steps: []});
    } else if (scenarios.length === 0) {
      throw new Error(`${path}, line ${line}: a step before a scenario`);
    } else {
      scenarios[scenarios.length - 1].steps.push({line, words});
    }
  });
  return scenarios;
}

// --- The virtual controller -------------------------------------------------------------------

const vc = {
  events() {
    return fs.readFileSync(process.env.RAVKO_VC_EVENTS, 'utf8').split('\n').filter(Boolean);
  },
  // Runs a command; a refused one fails the step with the controller's reason.
  async run(line) {
    const before = this.events().length;
    h.controller.command(line);
    let answer;
    await h.until(`the controller to answer '${line}'`, () => {
      answer = this.events().slice(before).find(
        (e) => e === `control ${line}` || e.startsWith(`control-error ${line}:`));
      return answer;
    });
    if (answer !== `control ${line}`) throw new StepError(`the controller refused: ${answer}`);
  },
  // The numbers of the controllers on the bus now, from their plugged and unplugged events.
  onBus(events = this.events()) {
    const on = new Set();
    for (const e of events) {
      const [word, number] = e.split(' ');
      if (word === 'plugged') on.add(number);
      if (word === 'unplugged') on.delete(number);
    }
    return on;
  },
  serialOf(number) {
    const plugged = this.events().filter((e) => e.startsWith(`plugged ${number} `));
    return plugged.length ? plugged[plugged.length - 1].split(' ')[3] : '(unknown)';
  },
};

// --- One scenario -----------------------------------------------------------------------------

async function runScenario(browser, scenario) {
  const {page} = browser;
  const first = scenario.steps[0];
  if (first && first.words[0] === 'requires') {
    const capability = first.words[1];
    if (first.words.length !== 2 || !(capability in kLacking)) {
      return {failed: `line ${first.line}: unknown capability: ${first.words.slice(1).join(' ')}`};
    }
    return {skipped: `requires ${capability}: ${kLacking[capability]}`};
  }

  // An empty bus, then a fresh window whose pump is stopped.
  await vc.run('detach all');
  await browserSees(page, 0);
  const mark = vc.events().length;
  await page.goto(browser.origin + '/?manual-pump');
  await page.waitForFunction(() => window.ravavuTest !== undefined);
  const names = new Map();  // scenario name -> the controller's number
  // What the window showed at the end of the last step that let it run.
  let shown = await page.evaluate(() => window.ravavuReadWindow());

  const since = () => vc.events().slice(mark);
  const numberOf = (name) => {
    if (!names.has(name)) throw new StepError(`no controller named ${name}`);
    return names.get(name);
  };
  const hook = (f, arg) => page.evaluate(f, arg);
  const queued = () => hook(() => window.ravavuTest.queued());
  const connected = () => hook(() => window.ravavuTest.connected());
  const framesTo = (number) => since().filter((e) => e.startsWith(`host-frame ${number} `))
    .map((e) => e.split(' ')[2]);
  const wait = async (what, probe) => {
    try {
      await h.until(what, probe, kPatience);
    } catch (error) {
      throw new StepError(`waited in vain for ${what}`);
    }
  };
  const expectEqual = (what, seen, wanted) => {
    const s = JSON.stringify(seen);
    const w = JSON.stringify(wanted);
    if (s !== w) throw new StepError(`${what} is ${s}, expected ${w}`);
  };
  // After the bus changed: the browser has the controllers the bus has, as WebHID lists them.
  const settleBus = () => browserSees(page, vc.onBus().size);

  const steps = {
    async attach(w) {
      if (w.length < 2) throw new StepError('attach needs a name');
      await vc.run(['attach', ...w.slice(1)].join(' '));
      const attached = vc.events().filter((e) => e.startsWith('attached ') &&
                                                  e.endsWith(` ${w[1]}`));
      names.set(w[1], attached[attached.length - 1].split(' ')[1]);
      await settleBus();
    },
    async detach(w) {
      if (w.length !== 2 || w[1] !== 'all') throw new StepError('detach takes all');
      // Off the bus, a controller is disconnected for WebHID, whatever the node's open files
      // still do: a scenario that goes on reading it requires removed-device-stays-open.
      if (await connected()) {
        throw new StepError('cannot be run against the page: a controller taken off the bus ' +
                            'while the link holds it is disconnected for WebHID, and so lost ' +
                            '(requires removed-device-stays-open)');
      }
      await vc.run('detach all');
      await settleBus();
    },
    async reattach(w) {
      await vc.run(`@${numberOf(w[1])} reattach`);
      await settleBus();
    },
    async unplug(w) {
      await vc.run(`@${numberOf(w[1])} unplug`);
      await settleBus();
    },
    async replug(w) {
      await vc.run(`@${numberOf(w[1])} replug`);
      await settleBus();
    },
    async text(w) {
      if (w.length !== 3) throw new StepError('text needs a controller and a text');
      await vc.run(`@${numberOf(w[1])} text ${w[2]}`);
    },
    async announce(w) {
      await vc.run(`@${numberOf(w[1])} announce`);
    },
    async tick(w) {
      const count = w.length > 1 ? Number(w[1]) : 1;
      shown = await hook((n) => {
        for (let i = 0; i < n; ++i) window.ravavuTest.tick();
        return window.ravavuReadWindow();
      }, count);
    },
    async click(w) {
      // A click from the script, so that the window is read in the same task; a disabled
      // button takes it and does nothing, as for a user.
      if (w[1] === 'Connect') {
        // The browser lists and opens the controllers before the core's Connect runs; the
        // window is read as soon as that has run.
        shown = await hook(async () => {
          document.getElementById('Button1').click();
          await window.ravavuTest.connects();
          return window.ravavuReadWindow();
        });
      } else if (w[1] === 'MassStorage') {
        shown = await hook(() => {
          document.getElementById('Button5').click();
          return window.ravavuReadWindow();
        });
      } else {
        throw new StepError(`no button ${w[1]}`);
      }
    },
    async pump(w) {
      for (let i = 0; i < Number(w[1]); ++i) {
        await wait('a report to pump', async () => {
          const after = await hook(() => {
            if (window.ravavuTest.queued() === 0) return null;
            window.ravavuTest.tick();
            return window.ravavuReadWindow();
          });
          if (after) shown = after;
          return after;
        });
      }
    },
    async wait(w) {
      const [what, value] = [w[1], w[2]];
      // Lets the window run until `holds` is true of what the page tells (the window with the
      // queue and the link); the window as it was then is what it shows.
      const waitOnPage = (description, holds) => wait(description, async () => {
        const seen = await hook(() => ({
          window: window.ravavuReadWindow(),
          queued: window.ravavuTest.queued(),
          connected: window.ravavuTest.connected(),
        }));
        if (!holds(seen)) return false;
        shown = seen.window;
        return true;
      });
      if (what === 'label') {
        await waitOnPage(`label "${value}"`, (seen) => seen.window.label === value);
      } else if (what === 'queued') {
        await waitOnPage(`${value} queued`, (seen) => seen.queued === Number(value));
      } else if (what === 'connected' && value === 'no') {
        await waitOnPage('no device in the link', (seen) => !seen.connected);
      } else if (what === 'blocked') {
        // No thread blocks in the page: the browser's read of the controller waiting for data
        // is what stands for it. As on the other front ends, the window does not run meanwhile.
        const number = numberOf(value);
        await wait(`a read waiting on ${value}`, () => {
          const events = since();
          const opened = events.map((e) => e.split(' ')).reduce(
            (at, [word, n], i) => (word === 'open' && n === number ? i : at), -1);
          return opened >= 0 && events.slice(opened).some((e) =>
            e.startsWith(`read-waiting ${number} `) || e.startsWith(`poll-waiting ${number} `));
        });
      } else {
        throw new StepError(`unknown wait: ${what}`);
      }
    },
    async expect(w) {
      const what = w[1];
      const s = shown;
      if (what === 'label' && w.length === 3) {
        expectEqual('the label', s.label, w[2]);
      } else if (what === 'id' && w.length === 3) {
        expectEqual('the ID box', s.edit, w[2]);
      } else if (what === 'log') {
        expectEqual('the log', s.log.split('\n').filter((l) => l !== ''), w.slice(2));
      } else if (what === 'mass-storage' && w.length === 3) {
        expectEqual('the mass-storage button', s.massStorage ? 'enabled' : 'disabled', w[2]);
      } else if (what === 'colour' && w.length === 5) {
        expectEqual('the background', s.colour, `rgb(${w[2]}, ${w[3]}, ${w[4]})`);
      } else if (what === 'connected' && w.length === 3) {
        expectEqual('connected', (await connected()) ? 'yes' : 'no', w[2]);
      } else if (what === 'queued' && w.length === 3) {
        expectEqual('the queue', await queued(), Number(w[2]));
      } else if (what === 'sent' && (w.length === 4 || w.length === 5)) {
        const number = numberOf(w[2]);
        const count = Number(w[3]);
        // Writes go out asynchronously: wait for as many as expected (short of them, the check
        // below says how many came), then check for exactly that many.
        if (count > 0) {
          await h.until('frames', () => framesTo(number).length >= count, kPatience)
            .then(() => true, () => false);
        }
        const frames = framesTo(number);
        expectEqual(`frames sent to ${w[2]}`, frames.length, count);
        if (w.length === 5) {
          const wanted = {'identify': kIdentifyFrame, 'mass-storage': kMassStorageFrame}[w[4]];
          if (!wanted) throw new StepError(`unknown command: ${w[4]}`);
          if (frames[frames.length - 1] !== wanted) {
            throw new StepError(`the last frame sent to ${w[2]} is not the ${w[4]} command`);
          }
        }
      } else if (what === 'opened' && w.length === 3) {
        const events = since();
        const at = events.findIndex((e) => e.startsWith('open '));
        // WebHID lists the controllers in an order of its own and tells neither serial nor
        // path, so which of several the page opens first is not the bus's first: say so
        // rather than pass or fail by chance (requires known-enumeration-order).
        const onBus = new Set(vc.onBus(vc.events().slice(0, mark)));
        for (const e of events.slice(0, at < 0 ? events.length : at)) {
          const [word, number] = e.split(' ');
          if (word === 'plugged') onBus.add(number);
          if (word === 'unplugged') onBus.delete(number);
        }
        if (onBus.size > 1) {
          throw new StepError('cannot be run against the page: with several controllers on ' +
                              'the bus, the browser decides which it lists first');
        }
        expectEqual('the first controller opened',
          at >= 0 ? vc.serialOf(events[at].split(' ')[1]) : '(none)', w[2]);
      } else {
        throw new StepError(`unknown expectation: ${what}`);
      }
    },
  };

  for (const step of scenario.steps) {
    const verb = step.words[0];
    try {
      if (verb === 'requires') throw new StepError('requires must be the first step');
      if (!Object.prototype.hasOwnProperty.call(steps, verb)) {
        throw new StepError(`unknown step: ${verb}`);
      }
      await steps[verb](step.words);
    } catch (error) {
      const why = error instanceof StepError ? error.message : (error.stack || String(error));
      return {failed: `line ${step.line}: ${step.words.join(' ')}: ${why}`};
    }
  }
  if (browser.errors.length) return {failed: `script errors: ${browser.errors.join('; ')}`};
  return {};
}

// Waits until WebHID lists `count` controllers.
async function browserSees(page, count) {
  await h.until(`the browser to list ${count} controllers`, () => page.evaluate(
    async (n) => (await navigator.hid.getDevices()).length === n, count));
}

h.main(async () => {
  const scenarios = readScenarios(scenarioFile);
  const browser = await h.start({site, grant: true});
  // With no controller granted, Connect asks with the browser's chooser; "no controller" is the
  // user closing it. Headless Chromium shows no chooser, and the DevTools protocol answers
  // device prompts of Bluetooth only, so the request is answered here as a closed chooser.
  await browser.page.addInitScript(() => {
    navigator.hid.requestDevice = async () => {
      throw new DOMException('No device selected.', 'NotFoundError');
    };
  });
  await browser.page.addInitScript({content: `window.ravavuReadWindow = ${h.readWindow};`});
  await browser.page.goto(browser.origin + '/?manual-pump');
  let failed = 0;
  let skipped = 0;
  for (const scenario of scenarios) {
    const started = Date.now();
    browser.errors.length = 0;
    const result = await runScenario(browser, scenario);
    if (result.failed) {
      ++failed;
      console.log(`FAIL ${scenario.name}, ${result.failed}`);
    } else if (result.skipped) {
      ++skipped;
      console.log(`skip ${scenario.name}: ${result.skipped}`);
    } else {
      console.log(`ok   ${scenario.name} (${Date.now() - started} ms)`);
    }
  }
  await browser.close();
  const passed = scenarios.length - failed - skipped;
  console.log(`${passed} passed, ${skipped} skipped, ${failed} failed of ${scenarios.length}`);
  process.exit(failed ? 1 : 0);
});

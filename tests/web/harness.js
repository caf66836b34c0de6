// What the page's tests share: Debian's Chromium started headless through playwright-core with a
// fresh profile, the WebHID policy that grants the virtual controller to the page, the page
// served from build/web, and the virtual controller's control, event and frame files.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const {execFileSync} = require('child_process');
const {serve} = require('../../scripts/serve-web.js');

const kChromium = process.env.CHROMIUM || '/usr/bin/chromium';
const kFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const kPatience = 10000;

// Exit 77 (CTest: skipped) with the reason, except on CI, which must run every test.
function cannotRun(why) {
  if (process.env.CI === 'true') {
    console.error(`web: ${why}, and CI requires these tests`);
    process.exit(1);
  }
  console.error(`web: skipped: ${why}`);
  process.exit(77);
}

function requirePlaywright() {
  try {
    return require('playwright-core');
  } catch (error) {
    cannotRun(`playwright-core is not installed (npm ci in ${process.env.NODE_PATH || '?'})`);
  }
}

async function until(what, probe, timeout = kPatience) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

function check(condition, what, detail) {
  if (!condition) {
    throw new Error(`${what}${detail === undefined ? '' : `: ${JSON.stringify(detail)}`}`);
  }
}

function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: ${a}, expected ${e}`);
}

// Grants the controllers (vendor 1155, product 22352) to `origin` by a managed policy. The
// policy folder is a copy of /etc/chromium bound over it in this mount namespace, which is
// virtual-controller's private one: the real /etc is never written, not even an empty folder.
function grantByPolicy(origin) {
  const etc = '/etc/chromium';
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'ravavu-policy-'));
  if (fs.existsSync(etc)) fs.cpSync(etc, copy, {recursive: true});
  const managed = path.join(copy, 'policies', 'managed');
  fs.mkdirSync(managed, {recursive: true});
  fs.writeFileSync(path.join(managed, 'ravavu-web-test.json'), JSON.stringify({
    WebHidAllowDevicesForUrls: [{devices: [{vendor_id: 1155, product_id: 22352}], urls: [origin]}],
  }));
  execFileSync('mount', ['--bind', copy, etc]);
  return copy;
}

async function start({site, grant = false, args = [], extra = {}}) {
  const playwright = requirePlaywright();
  if (!fs.existsSync(kChromium)) cannotRun(`no Chromium at ${kChromium}`);
  if (!fs.existsSync(path.join(site, 'index.html'))) cannotRun(`no page in ${site} (make web)`);
  const server = await serve(site, 0, '127.0.0.1', extra);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const policy = grant ? grantByPolicy(origin) : null;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ravavu-web-'));
  const context = await playwright.chromium.launchPersistentContext(profile, {
    executablePath: kChromium, headless: true, args: kFlags.concat(args),
    viewport: {width: 400, height: 700},
  });
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  return {
    origin, context, page, errors,
    async close() {
      await context.close();
      server.close();
      fs.rmSync(profile, {recursive: true, force: true});
      if (policy) {
        execFileSync('umount', ['/etc/chromium']);
        fs.rmSync(policy, {recursive: true, force: true});
      }
    },
  };
}

// What the window shows. Runs in the page: windowState reads it from outside, and a test may
// also install it in the page, to read the window in the same task as it acts on it.
function readWindow() {
  const $ = (id) => document.getElementById(id);
  return {
    label: $('Label1').textContent,
    edit: $('Edit1').value,
    massStorage: !$('Button5').disabled,
    // From its text, not innerText, which leaves out the lines that are not laid out: a line
    // break at the edges of every block of lines.
    log: (function text(node) {
      return [...node.childNodes].map((child) => child.nodeType === Node.TEXT_NODE ? child.data
        : child.nodeName === 'BR' ? '\n' : `\n${text(child)}\n`).join('');
    })($('Memo1')),
    panels: [$('StatusPanel0').textContent, $('StatusPanel1').textContent],
    colour: getComputedStyle($('Form3')).backgroundColor,
  };
}

function windowState(page) {
  return page.evaluate(readWindow);
}

// The accessibility tree as a screen reader gets it (Accessibility.getFullAXTree): the nodes
// with a role, their names, values and states.
async function accessibilityTree(page) {
  const session = await page.context().newCDPSession(page);
  await session.send('Accessibility.enable');
  const {nodes} = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  const byId = new Map(nodes.map((node) => [node.nodeId, node]));
  const text = (node) => {
    if (!node) return '';
    if (node.role && node.role.value === 'StaticText') return (node.name && node.name.value) || '';
    return (node.childIds || []).map((id) => text(byId.get(id))).join('');
  };
  return nodes.filter((node) => !node.ignored).map((node) => {
    const properties = {};
    for (const p of node.properties || []) properties[p.name] = p.value.value;
    return {
      role: node.role && node.role.value,
      name: (node.name && node.name.value) || '',
      value: node.value ? node.value.value : undefined,
      text: text(node),
      disabled: properties.disabled === true,
      properties,
    };
  });
}

// The page's sentence beside the window (why it cannot reach, load or open a controller): shown,
// outside the window, one sentence, and heard by a screen reader as an alert. Returns its text.
async function sentenceBesideWindow(page, what) {
  const shown = await page.evaluate(() => {
    const note = document.getElementById('NoWebHid');
    return {hidden: note.hidden, text: note.textContent,
            inWindow: document.getElementById('Form3').contains(note)};
  });
  equal([shown.hidden, shown.inWindow], [false, false], `${what}: the sentence beside the window`);
  equal(shown.text.split(/[.!?](\s|$)/).filter((s) => s && s.trim()).length, 1,
    `${what}: one sentence`);
  const tree = await accessibilityTree(page);
  check(tree.some((n) => n.role === 'alert' && n.text === shown.text),
    `${what}: a screen reader hears the sentence`, tree.filter((n) => n.role === 'alert'));
  // Each state with a sentence is a state of the page like the others.
  equal(await accessibilityFindings(page), [], `${what}: axe-core's findings`);
  return shown.text;
}

// What axe-core (npm, pinned in the lockfile) finds wrong with the page as it is now, one
// "rule: target" string per node, less the rules in `excepted` (rule -> why it does not apply).
// The page's policy allows no script but its own, so axe's source is run through the DevTools
// protocol (page.evaluate), which the policy does not govern, rather than added as a script tag.
let axeSource = null;
async function accessibilityFindings(page, excepted = {}) {
  if (axeSource === null) {
    let file;
    try {
      file = require.resolve('axe-core/axe.min.js');
    } catch (error) {
      cannotRun(`axe-core is not installed (npm ci in ${process.env.NODE_PATH || '?'})`);
    }
    axeSource = fs.readFileSync(file, 'utf8');
  }
  if (!await page.evaluate(() => 'axe' in window)) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const results = await window.axe.run(document, {resultTypes: ['violations']});
    return results.violations.map(
      (v) => ({id: v.id, targets: v.nodes.map((n) => n.target.join(' '))}));
  });
  return violations.filter((v) => !(v.id in excepted))
    .flatMap((v) => v.targets.map((target) => `${v.id}: ${target}`));
}

// The virtual controller: commands, its event log and the frames the host wrote.
const controller = {
  command(line) {
    fs.appendFileSync(process.env.RAVKO_VC_CONTROL, line + '\n');
  },
  events() {
    return fs.readFileSync(process.env.RAVKO_VC_EVENTS, 'utf8').split('\n').filter(Boolean);
  },
  frames() {
    if (!fs.existsSync(process.env.RAVKO_VC_LOG)) return [];
    return fs.readFileSync(process.env.RAVKO_VC_LOG, 'utf8').split('\n').filter(Boolean)
      .map((line) => line.split(' ')[1]);
  },
  // Waits until a command took effect (its `control` line is in the event log).
  async run(line) {
    const before = this.events().filter((e) => e === `control ${line}`).length;
    this.command(line);
    await until(`the controller to take '${line}'`,
      () => this.events().filter((e) => e === `control ${line}`).length > before);
  },
};

// Runs the named steps in order, each once; prints one line per step.
async function runSteps(steps, cleanup) {
  let failed = 0;
  for (const [name, step] of steps) {
    const started = Date.now();
    try {
      await step();
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      ++failed;
      console.log(`FAIL ${name}: ${error.stack || error}`);
    }
  }
  if (cleanup) await cleanup();
  console.log(failed ? `${failed} of ${steps.length} failed` : `all ${steps.length} passed`);
  process.exit(failed ? 1 : 0);
}

// Runs the steps against a browser from start(), then checks that no page threw, and closes it.
function runPageSteps(browser, steps) {
  return runSteps(steps.concat([['no script error', async () => {
    equal(browser.errors, [], 'errors');
  }]]), () => browser.close());
}

// Runs a test's body; an error outside the steps fails the test.
function main(body) {
  body().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}

module.exports = {
  start, until, check, equal, readWindow, windowState, accessibilityTree, sentenceBesideWindow,
  accessibilityFindings,
  controller, runSteps, runPageSteps, main, cannotRun,
};

#!/usr/bin/env node
// Makes the page's files one release: the files that must match one another (the page's
// script and style, the core's script and its wasm, the cues) go into a folder named by a hash
// of the whole set, so a script can never meet a module of another release; index.html names
// them there with their hashes (the browser refuses a script or style that differs, page.js a
// wasm that differs); sw.js learns the release's name and every file with its hash, to keep
// the set whole (sw.js). Folders of earlier releases in OUT are removed.
//
//   node release.js IN OUT     IN: the files under their plain names (index.html, page.js, ...)
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

// Named by the release; every other file keeps its address (the manifest and icons, which an
// installed app finds by address, the page, and the service worker itself).
const kVersioned = [
  'page.js', 'page.css', 'ravavu.js', 'ravavu.wasm', 'voice/focus.wav', 'voice/mouse.wav',
];
const kFixed = [
  'index.html', 'manifest.webmanifest', 'icons/ravavu-32.png', 'icons/ravavu-192.png',
  'icons/ravavu-256.png', 'icons/ravavu-512.png',
];
const kReleasePrefix = 'release-';

function integrity(data) {
  return 'sha256-' + crypto.createHash('sha256').update(data).digest('base64');
}

function write(file, data) {
  fs.mkdirSync(path.dirname(file), {recursive: true});
  fs.writeFileSync(file, data);
}

function release(input, output) {
  const read = (name) => fs.readFileSync(path.join(input, name));
  // An index.html of an earlier release is taken as well, as the plain one it was made from
  // (tests release one over another).
  const loads = ['ravavu.js', 'page.js', 'page.css'].map((name) => {
    const attribute = name.endsWith('.css') ? 'href' : 'src';
    const pattern = new RegExp(`${attribute}="(?:${kReleasePrefix}[0-9a-f]+/)?` +
                               `${name.replace('.', '\\.')}"(?: integrity="[^"]*")?`);
    return {name, attribute, pattern};
  });
  let html = read('index.html').toString('utf8').replace(/<meta name="ravavu-wasm"[^>]*>\n/, '');
  for (const {name, attribute, pattern} of loads) {
    if (!pattern.test(html)) throw new Error(`index.html does not load ${name}`);
    html = html.replace(pattern, `${attribute}="${name}"`);
  }
  if (!html.includes('</head>')) throw new Error('index.html has no </head>');

  const hashes = new Map(kVersioned.concat(kFixed.slice(1)).map(
    (name) => [name, integrity(read(name))]));
  const whole = crypto.createHash('sha256').update(html);
  for (const [name, hash] of hashes) whole.update(`\n${name} ${hash}`);
  const version = whole.digest('hex').slice(0, 16);
  const folder = kReleasePrefix + version;

  for (const name of kVersioned) write(path.join(output, folder, name), read(name));
  for (const name of kFixed.slice(1)) write(path.join(output, name), read(name));

  // index.html: its script and style from the release's folder, checked by the browser; the
  // wasm's hash for page.js to check.
  for (const {name, attribute, pattern} of loads) {
    html = html.replace(pattern,
      `${attribute}="${folder}/${name}" integrity="${hashes.get(name)}"`);
  }
  html = html.replace('</head>',
    `<meta name="ravavu-wasm" content="${hashes.get('ravavu.wasm')}">\n</head>`);
  write(path.join(output, 'index.html'), html);

  const files = [{url: 'index.html', integrity: integrity(html)}]
    .concat(kFixed.slice(1).map((name) => ({url: name, integrity: hashes.get(name)})))
    .concat(kVersioned.map((name) => ({url: `${folder}/${name}`, integrity: hashes.get(name)})));
  const sw = read('sw.js').toString('utf8');
  const line = /^const kRelease = .*;$/m;
  if (!line.test(sw)) throw new Error('sw.js has no kRelease line');
  write(path.join(output, 'sw.js'),
    sw.replace(line, `const kRelease = ${JSON.stringify({version, files})};`));

  // What an earlier build left under the plain names would be served beside the release.
  for (const name of kVersioned) fs.rmSync(path.join(output, name), {force: true});
  const voice = path.join(output, 'voice');
  if (fs.existsSync(voice) && fs.readdirSync(voice).length === 0) fs.rmdirSync(voice);
  for (const entry of fs.readdirSync(output)) {
    if (entry.startsWith(kReleasePrefix) && entry !== folder) {
      fs.rmSync(path.join(output, entry), {recursive: true, force: true});
    }
  }
  return version;
}

module.exports = {release, kVersioned, kFixed};

if (require.main === module) {
  const [input, output] = process.argv.slice(2);
  if (!input || !output) {
    console.error('usage: release.js IN OUT');
    process.exit(2);
  }
  try {
    console.log(`release ${release(input, output)} in ${output}`);
  } catch (error) {
    console.error(`release.js: ${error.message}`);
    process.exit(1);
  }
}

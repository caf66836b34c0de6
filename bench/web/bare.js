// The bare page of the benchmarks: WebHID and nothing else. roundTrips(n) opens the first
// granted controller, sends the identify report n times and gives each time until the answer.
'use strict';

window.roundTrips = async (count) => {
  const [device] = await navigator.hid.getDevices();
  await device.open();
  const frame = new Uint8Array(63);
  frame.set([0xF0, 0x0F, 0xAB, 0xBC]);
  frame.set([0x0A, 0x69, 0x00, 0xE9], 59);
  const times = [];
  for (let i = 0; i < count; ++i) {
    const answered = new Promise((resolve) => {
      device.addEventListener('inputreport', (event) => resolve(event.timeStamp), {once: true});
    });
    const sent = performance.now();
    await device.sendReport(1, frame);
    times.push((await answered) - sent);
  }
  await device.close();
  return times;
};

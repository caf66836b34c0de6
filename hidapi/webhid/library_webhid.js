// The browser's side of hid.cpp: WebHID's devices, its promises and its events.
mergeInto(LibraryManager.library, {
  $WebHid__postset: 'Module["webhid"] = WebHid; WebHid.listen();',
  $WebHid: {
    filters: [{vendorId: 0x0483, productId: 0x5750}],
    devices: [],  // every HIDDevice the page has met; its index is its number in C
    granted: [],  // the number of the controller the last Connect chose, or none
    users: [],    // open handles on each device
    closing: [],  // a close still under way, per device
    openError: '',

    matches: function(device) {
      return WebHid.filters.some(function(f) {
        return device.vendorId === f.vendorId && device.productId === f.productId;
      });
    },

    number: function(device) {
      var n = WebHid.devices.indexOf(device);
      if (n >= 0) return n;
      WebHid.devices.push(device);
      WebHid.users.push(0);
      WebHid.closing.push(null);
      n = WebHid.devices.length - 1;
      // Reports of a device nobody holds open are not read, as with a closed hidraw node.
      device.addEventListener('inputreport', function(event) {
        if (WebHid.users[n] > 0) WebHid.deliver(n, event);
      });
      return n;
    },

    deliver: function(n, event) {
      var data = new Uint8Array(event.data.buffer, event.data.byteOffset, event.data.byteLength);
      var length = Math.min(64, data.length + 1);
      var at = _webhid_report_buffer();
      HEAPU8[at] = event.reportId;
      HEAPU8.set(data.subarray(0, length - 1), at + 1);
      _webhid_input_report(n, length);
      if (Module['onInputReport']) Module['onInputReport']();
    },

    listen: function() {
      if (typeof navigator === 'undefined' || !navigator.hid) return;
      navigator.hid.addEventListener('disconnect', function(event) {
        var n = WebHid.devices.indexOf(event.device);
        if (n >= 0 && WebHid.users[n] > 0) _webhid_failed(n);
      });
    },

    // Which controller Connect opens. WebHID tells no serial number and keeps no order, so the
    // page cannot know the programs' "first": exactly one granted controller present is opened;
    // with none, or with more than one, the chooser (which lists granted ones too) lets the user
    // pick. Asks in a click's handler only. Resolves to the list of the one picked, or none.
    choose: async function() {
      try {
        var list = (await navigator.hid.getDevices()).filter(WebHid.matches);
        if (list.length === 1) return list;
        return (await navigator.hid.requestDevice({filters: WebHid.filters}))
                   .filter(WebHid.matches).slice(0, 1);
      } catch (e) {
        return [];  // the chooser was dismissed, or WebHID refused: no device, as hidapi says
      }
    },

    // Grants the page one more controller (the chooser), without opening it. Never rejects.
    grant: function() {
      return navigator.hid.requestDevice({filters: WebHid.filters}).catch(function() { return []; });
    },

    // Opens the controller Connect is to use (choose), so that hid_open finds it open. Never
    // rejects.
    prepareConnect: async function() {
      var list = await WebHid.choose();
      WebHid.granted = list.map(WebHid.number);
      WebHid.openError = '';
      if (list.length === 0) return;
      var n = WebHid.granted[0];
      var device = list[0];
      if (WebHid.closing[n]) await WebHid.closing[n];
      if (device.opened) return;
      try {
        await device.open();
      } catch (e) {
        WebHid.openError = String((e && e.message) || e);
      }
    },
  },

  webhid_granted_count__deps: ['$WebHid'],
  webhid_granted_count: function() { return WebHid.granted.length; },
  webhid_granted_device: function(index) { return WebHid.granted[index]; },
  webhid_vendor_id: function(n) { return WebHid.devices[n].vendorId; },
  webhid_product_id: function(n) { return WebHid.devices[n].productId; },
  webhid_product_name: function(n, buffer, size) {
    return stringToUTF32(WebHid.devices[n].productName || '', buffer, size);
  },
  webhid_acquire: function(n) {
    var device = WebHid.devices[n];
    if (!device || !device.opened) {
      if (!WebHid.openError) WebHid.openError = 'the device is not open';
      return 0;
    }
    WebHid.users[n]++;
    return 1;
  },
  webhid_open_error: function(buffer, size) {
    return stringToUTF32(WebHid.openError, buffer, size);
  },
  webhid_send: function(n, data, length) {
    var device = WebHid.devices[n];
    var reportId = HEAPU8[data];
    var payload = HEAPU8.slice(data + 1, data + length);
    // A refused write leaves the connection as it is, as in the programs: Chromium refuses one
    // for any failed write(2), not only for a device that has gone, and tells of a device that
    // has gone by its disconnect event, which ends the connection (listen).
    device.sendReport(reportId, payload).catch(function() {});
  },
  webhid_release: function(n) {
    if (--WebHid.users[n] > 0) return;
    var device = WebHid.devices[n];
    if (!device.opened) return;
    WebHid.closing[n] = device.close().catch(function() {}).then(function() {
      WebHid.closing[n] = null;
    });
  },
});

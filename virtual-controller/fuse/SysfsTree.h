// The part of sysfs that hidapi's hidraw back end reads through libudev, built on a tmpfs that
// is mounted over /sys/class/hidraw in a private mount namespace:
//
//   .devices/usbB/B-P                              USB device: idVendor, product, serial, ...
//   .devices/usbB/B-P/B-P:1.0                      its interface: bInterfaceNumber
//   .devices/usbB/B-P/B-P:1.0/0003:0483:5750.SSSS  HID device: HID_ID, HID_NAME, HID_UNIQ
//   .../0003:0483:5750.SSSS/hidraw/hidrawN         hidraw device: DEVNAME, device -> HID device
//   hidrawN -> .devices/.../hidraw/hidrawN         the class entry libudev enumerates
//
// The dot-named folders stay out of libudev's scan of the class folder. Each `subsystem` link
// only needs the right last component, which is all libudev reads of it.
#pragma once

#include <string>

#include "Controller.h"

namespace ravavu::vc {

class SysfsTree {
public:
    // `classDir` is where the tmpfs is mounted; `devDir` is the folder of the nodes, below /dev.
    SysfsTree(std::string classDir, std::string devDir);

    // Creates the folders the subsystem links point to. Empty on success, otherwise why not.
    std::string Prepare();

    // Puts controller `slot` (0-based; it decides the USB port and so the enumeration order) on
    // the bus as hidraw`minor`, its HID device numbered `sequence`. Empty on success.
    std::string Plug(int slot, const ControllerConfig& config, int minor, int sequence);
    // Takes it off again.
    void Unplug(int slot, int minor);

    // The folder of that hidraw device, as libudev resolves the class entry's link.
    std::string DevicePath(int slot, int minor, int sequence) const;
    // Its node below /dev, as its uevent file gives it in DEVNAME.
    std::string NodeName(int minor) const;

    // The USB port path of a slot, e.g. "1-3".
    static std::string PortName(int slot);

private:
    std::string classDir_;
    std::string devDir_;
};

}  // namespace ravavu::vc

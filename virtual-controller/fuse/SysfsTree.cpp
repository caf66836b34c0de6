/*
 * Builds on the tmpfs, per plugged controller, a USB, HID and hidraw device chain that libudev can
 * walk. Prepare makes the shared folders the subsystem links point to; Plug then creates one chain
 * of folders per slot, fills their attribute files, links each level to its subsystem and adds the
 * class entry last; Unplug removes that entry and the slot's whole port folder. Every path follows
 * from slot, minor and sequence alone, through BusOf and PortName.
 */
#include "SysfsTree.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "HidrawFs.h"

namespace ravavu::vc {
namespace {

namespace fs = std::filesystem;

// Nine ports a bus keep the names single-digit, so that sorting by path, as libudev does,
// keeps the slot order.
constexpr int kPortsPerBus = 9;

// Keeps the low 16 bits, zero-padded: 0x12345 gives "2345", 0x100 gives "0100".
std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFFu);
    return text;
}

bool WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed open leaves the stream bad, so that is reported here as well.
    return static_cast<bool>(out.flush());
}

// Slots 0 to 8 are on bus 1; slot 9 starts bus 2.
int BusOf(int slot) { return 1 + slot / kPortsPerBus; }

}  // namespace

SysfsTree::SysfsTree(std::string classDir, std::string devDir)
    : classDir_(std::move(classDir)), devDir_(std::move(devDir)) {}

std::string SysfsTree::PortName(int slot) {
    // Slot 0 gives "1-1", slot 8 "1-9", slot 9 "2-1".
    return std::to_string(BusOf(slot)) + "-" + std::to_string(1 + slot % kPortsPerBus);
}

std::string SysfsTree::Prepare() {
    std::error_code error;
    for (const char* dir : {".bus/usb", ".bus/hid", ".class/hidraw", ".devices"}) {
        // An existing folder is no error, so Prepare may run again.
        fs::create_directories(fs::path(classDir_) / dir, error);
        if (error) return "cannot build the device tree: " + error.message();
    }
    return {};
}

std::string SysfsTree::DevicePath(int slot, int minor, int sequence) const {
    const std::string port = PortName(slot);
    char hidName[32];
    std::snprintf(hidName, sizeof hidName, "0003:0483:5750.%04X", sequence & 0xFFFF);
    // Slot 2, minor 0, sequence 1 gives
    // classDir/.devices/usb1/1-3/1-3:1.0/0003:0483:5750.0001/hidraw/hidraw0; Plug takes the HID,
    // interface and USB folders as its ancestors.
    return (fs::path(classDir_) / ".devices" / ("usb" + std::to_string(BusOf(slot))) / port /
            (port + ":1.0") / hidName / "hidraw" / ("hidraw" + std::to_string(minor)))
        .string();
}

std::string SysfsTree::NodeName(int minor) const {
    return devDir_ + "/hidraw" + std::to_string(minor);
}

std::string SysfsTree::Plug(int slot, const ControllerConfig& config, int minor, int sequence) {
    const fs::path root(classDir_);
    const std::string rawName = "hidraw" + std::to_string(minor);
    const fs::path raw = DevicePath(slot, minor, sequence);
    const fs::path hid = raw.parent_path().parent_path();
    const fs::path intf = hid.parent_path();
    const fs::path usb = intf.parent_path();
    const std::string port = PortName(slot);

    std::error_code error;
    fs::create_directories(raw, error);
    if (error) return "cannot build the device tree: " + error.message();

    const std::string release = Hex4(config.releaseNumber);
    char productId[32];
    // Unpadded lowercase hex, unlike bcdDevice: release 0x100 gives "483/5750/100".
    std::snprintf(productId, sizeof productId, "483/5750/%x", config.releaseNumber);
    bool ok = true;
    auto file = [&](const fs::path& path, const std::string& content) {
        // WriteFile is evaluated before the &&, so later files are still written after a failure;
        // only the combined result is kept.
        ok = WriteFile(path, content) && ok;
    };
    auto link = [&](const fs::path& target, const fs::path& at) {
        fs::create_symlink(target, at, error);
        ok = !error && ok;
    };

    file(usb / "uevent", "DEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=" + std::string(productId) +
                             "\nTYPE=0/0/0\nBUSNUM=" + std::to_string(BusOf(slot)) + "\n");
    file(usb / "idVendor", "0483\n");
    file(usb / "idProduct", "5750\n");
    file(usb / "bcdDevice", release + "\n");
    file(usb / "manufacturer", config.manufacturer + "\n");
    file(usb / "product", config.product + "\n");
    file(usb / "serial", config.serial + "\n");
    file(usb / "speed", "12\n");
    link(root / ".bus/usb", usb / "subsystem");

    file(intf / "uevent", "DEVTYPE=usb_interface\nDRIVER=usbhid\nPRODUCT=" +
                              std::string(productId) + "\nTYPE=0/0/0\nINTERFACE=3/0/0\n");
    file(intf / "bInterfaceNumber", "00\n");
    file(intf / "bInterfaceClass", "03\n");
    link(root / ".bus/usb", intf / "subsystem");

    const std::string hidProperties =
        "HID_ID=0003:00000483:00005750\nHID_NAME=" + config.manufacturer + " " + config.product +
        "\nHID_PHYS=usb-ravko-vc-" + port + "/input0\nHID_UNIQ=" + config.serial + "\n";
    const auto& descriptor = RavkoReportDescriptor();
    const std::string descriptorBytes(descriptor.begin(), descriptor.end());
    file(hid / "uevent",
         "DRIVER=hid-generic\n" + hidProperties + "MODALIAS=hid:b0003g0001v00000483p00005750\n");
    file(hid / "report_descriptor", descriptorBytes);
    link(root / ".bus/hid", hid / "subsystem");

    // Outside /sys/devices libudev takes the bare `hidraw` folder for the hidraw device's parent,
    // and Chromium reads the HID properties and the report descriptor from that first parent,
    // not from the first parent of subsystem "hid" that hidapi and Wine look for. Without a
    // `subsystem` link the folder stays invisible to those lookups.
    file(raw.parent_path() / "uevent", hidProperties);
    file(raw.parent_path() / "report_descriptor", descriptorBytes);

    file(raw / "uevent", "DEVNAME=" + NodeName(minor) + "\n");
    link(root / ".class/hidraw", raw / "subsystem");
    // The target resolves from the link's own folder, two levels up from raw, to the HID device
    // folder.
    link("../../", raw / "device");

    // The class entry last: once it is there, the device is complete.
    link(fs::relative(raw, root), root / rawName);
    if (!ok) return "cannot build the device tree for " + rawName;
    return {};
}

void SysfsTree::Unplug(int slot, int minor) {
    const fs::path root(classDir_);
    std::error_code error;
    fs::remove(root / ("hidraw" + std::to_string(minor)), error);
    // The class entry went first, so the device leaves enumeration before its folders; this
    // removes the port folder with the interface, HID and hidraw folders below it, ignoring
    // errors.
    fs::remove_all(root / ".devices" / ("usb" + std::to_string(BusOf(slot))) / PortName(slot),
                   error);
}

}  // namespace ravavu::vc

// ravko-hidprobe: lists the Ravko controllers hidapi finds, opens the first, sends the identify
// command and prints what comes back. For trying the virtual controller (or a real one) by hand:
//   virtual-controller -- ravko-hidprobe [REPORTS]
#include <hidapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ReportFrame.h"

namespace {

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and then only the identify command is written
    // and nothing is read back.
    const int reports = argc > 1 ? std::atoi(argv[1]) : 1;
    if (hid_init() != 0) return 1;
    // Only devices with this vendor and product pair are listed. A null list means none was found,
    // and the program then exits with 2 after printing.
    hid_device_info* list = hid_enumerate(0x0483, 0x5750);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
        std::printf(
            "found %s serial=%s manufacturer=%s product=%s release=%04x interface=%d "
            "usage=%04x:%04x\n",
            d->path, Narrow(d->serial_number).c_str(), Narrow(d->manufacturer_string).c_str(),
            Narrow(d->product_string).c_str(), d->release_number, d->interface_number,
            d->usage_page, d->usage);
    }
    if (list == nullptr) {
        std::printf("no controller\n");
        return 2;
    }
    // The device is looked up again by the first entry's vendor, product and serial instead of by
    // its path. This has to happen before hid_free_enumeration, because serial_number points into
    // the list.
    hid_device* device = hid_open(list->vendor_id, list->product_id, list->serial_number);
    hid_free_enumeration(list);
    if (device == nullptr) {
        std::printf("open failed: %s\n", Narrow(hid_error(nullptr)).c_str());
        return 3;
    }
    const ravavu::DeviceReport identify = ravavu::BuildCommand(ravavu::cmdIdentify);
    const int written = hid_write(device, identify.data(), identify.size());
    std::printf("wrote %d bytes\n", written);
    for (int i = 0; i < reports; ++i) {
        ravavu::DeviceReport report{};
        // Waits at most 5000 ms. A time-out returns 0, which is not an error, so the loop goes on
        // to the next read.
        const int n = hid_read_timeout(device, report.data(), report.size(), 5000);
        if (n < 0) {
            std::printf("read failed: %s\n", Narrow(hid_error(device)).c_str());
            break;
        }
        // Code and checksum are taken from the whole zero-initialised buffer whatever n is, so
        // after a short read the missing bytes count as zeros.
        std::printf("read %d bytes: code=%08X checksum=%s\n", n, ravavu::MessageCode(report),
                    ravavu::ChecksumOk(report) ? "ok" : "bad");
    }
    hid_close(device);
    hid_exit();
    return 0;
}

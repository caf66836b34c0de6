// An in-process stand-in for the HID library: the hidapi calls the utility makes, answered by
// virtual controllers on a bus that tests populate. Test binaries link it in place of libhidapi.
//
// Thread-safety: all calls may be made from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Controller.h"

namespace ravavu::vc {

struct BusCounters {
    int enumerations = 0;                    // lists handed out by hid_enumerate
    int freedEnumerations = 0;               // lists given back with hid_free_enumeration
    int opens = 0;                           // successful hid_open calls
    int pathOpens = 0;                       // successful hid_open_path calls
    int handlesReadAndWritten = 0;           // handles used both for hid_read and for hid_write
    bool failPathOpens = false;              // hid_open_path fails (see FailPathOpens)
    int closes = 0;                          // hid_close calls
    int inits = 0;                           // hid_init calls
    std::vector<std::string> openedSerials;  // serial asked of each hid_open; "(null)" for none
};

class InProcessBus {
public:
    // Adds a controller at the end of the enumeration order.
    static void Attach(std::shared_ptr<Controller> controller);
    // Removes every controller and resets the counters. Handles still open stay valid.
    static void Reset();
    static std::vector<std::shared_ptr<Controller>> Controllers();
    static BusCounters Counters();
    // Makes hid_open_path fail (the device cannot be opened a second time).
    static void FailPathOpens(bool fail);
};

}  // namespace ravavu::vc

// One open of a virtual controller, as the in-process back end hands it out.
#pragma once

#include <hidapi.h>

#include <atomic>
#include <memory>

#include "Controller.h"

struct hid_device_ {
    std::shared_ptr<ravavu::vc::OpenFile> file;
    std::atomic<bool> read{false};
    std::atomic<bool> written{false};
};

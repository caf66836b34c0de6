// The cfgmgr32 fallback of the in-tree hidapi (third_party/hidapi/compat): real functions answer
// where they work, SetupAPI only where they are missing or fail, and a list never comes from
// the real function after its size came from SetupAPI. The "real" functions here are stand-ins
// that this program exports under cfgmgr32's names, so the resolver finds them with
// GetProcAddress on this program's module. SetupAPI's answers are Wine's: its own virtual HID
// mouse and keyboard are always there. Runs under Wine through wine-run.sh, no controller needed.
#include <windows.h>

#include <gtest/gtest.h>
// clang-format off
#include <devpropdef.h>
// clang-format on

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "hidapi_cfgmgr32_fallback.h"

namespace {

using CONFIGRET = DWORD;
constexpr CONFIGRET kSuccess = 0x00;
constexpr CONFIGRET kFailure = 0x13;
constexpr CONFIGRET kBufferSmall = 0x1A;
constexpr CONFIGRET kNoSuchValue = 0x25;

using PropertyFn = CONFIGRET(WINAPI*)(LPCWSTR, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE, PULONG,
                                      ULONG);
using ListSizeFn = CONFIGRET(WINAPI*)(PULONG, LPGUID, WCHAR*, ULONG);
using ListFn = CONFIGRET(WINAPI*)(LPGUID, WCHAR*, WCHAR*, ULONG, ULONG);

// GUID_DEVINTERFACE_HID and DEVPKEY_Device_InstanceId.
GUID hidClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
const DEVPROPKEY instanceIdKey = {
    {0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 256};

// What the stand-ins answer, and how often they were asked.
struct StandIns {
    bool sizeWorks = true;
    bool listWorks = true;
    bool propertyWorks = true;
    int sizeCalls = 0;
    int listCalls = 0;
    int propertyCalls = 0;
} standIns;

const wchar_t kStandInList[] = L"\\\\?\\stand-in\0";  // one path, then the empty one
const wchar_t kStandInId[] = L"STAND-IN\\ID";

}  // namespace

extern "C" {
__declspec(dllexport) CONFIGRET WINAPI
    CM_Get_Device_Interface_List_SizeW(PULONG length, LPGUID, WCHAR*, ULONG) {
    ++standIns.sizeCalls;
    if (!standIns.sizeWorks) return kFailure;
    *length = sizeof kStandInList / sizeof(wchar_t);
    return kSuccess;
}

__declspec(dllexport) CONFIGRET WINAPI
    CM_Get_Device_Interface_ListW(LPGUID, WCHAR*, WCHAR* buffer, ULONG length, ULONG) {
    ++standIns.listCalls;
    if (!standIns.listWorks) return kFailure;
    if (length < sizeof kStandInList / sizeof(wchar_t)) return kBufferSmall;
    std::memcpy(buffer, kStandInList, sizeof kStandInList);
    return kSuccess;
}

__declspec(dllexport) CONFIGRET WINAPI
    CM_Get_Device_Interface_PropertyW(LPCWSTR, const DEVPROPKEY*, DEVPROPTYPE* type, PBYTE buffer,
                                      PULONG size, ULONG) {
    ++standIns.propertyCalls;
    if (!standIns.propertyWorks) return kNoSuchValue;
    *type = DEVPROP_TYPE_STRING;
    const ULONG needed = sizeof kStandInId;
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return kBufferSmall;
    }
    std::memcpy(buffer, kStandInId, needed);
    *size = needed;
    return kSuccess;
}
}

namespace {

struct Resolved {
    PropertyFn property;
    ListSizeFn listSize;
    ListFn list;
};

// Function pointers of unrelated types pass through this one, which GCC lets convert to any.
using AnyFn = void (*)();

Resolved ResolveFrom(HMODULE module) {
    auto get = [&](const char* name) {
        return reinterpret_cast<AnyFn>(hidapi_cfgmgr32_fallback_resolve(module, name));
    };
    return {reinterpret_cast<PropertyFn>(get("CM_Get_Device_Interface_PropertyW")),
            reinterpret_cast<ListSizeFn>(get("CM_Get_Device_Interface_List_SizeW")),
            reinterpret_cast<ListFn>(get("CM_Get_Device_Interface_ListW"))};
}

// The list as hidapi reads it: the size, then the list into a buffer of that size.
std::vector<std::wstring> InterfaceList(const Resolved& cm, CONFIGRET* result = nullptr) {
    ULONG length = 0;
    CONFIGRET cr = cm.listSize(&length, &hidClass, nullptr, 0);
    std::vector<std::wstring> paths;
    if (cr == kSuccess) {
        std::vector<wchar_t> buffer(length);
        cr = cm.list(&hidClass, nullptr, buffer.data(), length, 0);
        for (const wchar_t* p = buffer.data(); cr == kSuccess && *p != 0; p += wcslen(p) + 1) {
            paths.emplace_back(p);
        }
    }
    if (result != nullptr) *result = cr;
    return paths;
}

// The instance ID as hidapi reads it: the size, then the string.
std::wstring InstanceId(const Resolved& cm, const std::wstring& path) {
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    if (cm.property(path.c_str(), &instanceIdKey, &type, nullptr, &size, 0) != kBufferSmall ||
        type != DEVPROP_TYPE_STRING) {
        return L"(no size)";
    }
    std::vector<BYTE> buffer(size);
    if (cm.property(path.c_str(), &instanceIdKey, &type, buffer.data(), &size, 0) != kSuccess) {
        return L"(no value)";
    }
    return std::wstring(reinterpret_cast<const wchar_t*>(buffer.data()));
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class Cfgmgr32Fallback : public ::testing::Test {
protected:
    void SetUp() override { standIns = StandIns{}; }
};

TEST_F(Cfgmgr32Fallback, RealFunctionsThatWorkAnswerAlone) {
    const Resolved cm = ResolveFrom(GetModuleHandleW(nullptr));
    EXPECT_EQ(InterfaceList(cm), std::vector<std::wstring>{L"\\\\?\\stand-in"});
    EXPECT_EQ(Narrow(InstanceId(cm, L"\\\\?\\stand-in")), "STAND-IN\\ID");
    EXPECT_EQ(standIns.sizeCalls, 1);
    EXPECT_EQ(standIns.listCalls, 1);
    EXPECT_EQ(standIns.propertyCalls, 2);
}

TEST_F(Cfgmgr32Fallback, AFailedSizeTakesTheListFromSetupApiWithoutAskingTheRealList) {
    standIns.sizeWorks = false;
    const Resolved cm = ResolveFrom(GetModuleHandleW(nullptr));
    CONFIGRET cr = kFailure;
    const std::vector<std::wstring> paths = InterfaceList(cm, &cr);
    EXPECT_EQ(cr, kSuccess);
    ASSERT_FALSE(paths.empty()) << "Wine's own HID devices are missing";
    for (const auto& path : paths) EXPECT_EQ(path.rfind(L"\\\\?\\hid#", 0), 0u) << Narrow(path);
    EXPECT_EQ(standIns.listCalls, 0);

    // The next size that works brings the real list back.
    standIns.sizeWorks = true;
    EXPECT_EQ(InterfaceList(cm), std::vector<std::wstring>{L"\\\\?\\stand-in"});
    EXPECT_EQ(standIns.listCalls, 1);
}

TEST_F(Cfgmgr32Fallback, AFailedRealListIsAnsweredBySetupApi) {
    standIns.listWorks = false;
    const Resolved cm = ResolveFrom(GetModuleHandleW(nullptr));
    // The stand-in's size is too small for SetupAPI's list: the caller is told to ask again,
    // as hidapi does.
    CONFIGRET cr = kFailure;
    InterfaceList(cm, &cr);
    EXPECT_EQ(cr, kBufferSmall);
    EXPECT_EQ(standIns.listCalls, 1);
}

TEST_F(Cfgmgr32Fallback, MissingFunctionsAreAnsweredBySetupApi) {
    // kernel32 has none of the three: as in Wine 8.0's cfgmgr32 for the property function.
    const Resolved cm = ResolveFrom(GetModuleHandleW(L"kernel32.dll"));
    ASSERT_NE(cm.property, nullptr);
    ASSERT_NE(cm.listSize, nullptr);
    ASSERT_NE(cm.list, nullptr);
    const std::vector<std::wstring> paths = InterfaceList(cm);
    ASSERT_FALSE(paths.empty()) << "Wine's own HID devices are missing";
    for (const auto& path : paths) {
        // Instance IDs of HID devices begin with their enumerator.
        EXPECT_EQ(Narrow(InstanceId(cm, path)).rfind("HID\\", 0), 0u)
            << Narrow(path) << " -> " << Narrow(InstanceId(cm, path));
    }
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    const DEVPROPKEY otherKey = {instanceIdKey.fmtid, 2};
    EXPECT_EQ(cm.property(paths.front().c_str(), &otherKey, &type, nullptr, &size, 0),
              kNoSuchValue);
    EXPECT_EQ(standIns.sizeCalls + standIns.listCalls + standIns.propertyCalls, 0);
}

TEST_F(Cfgmgr32Fallback, AFailingRealPropertyIsAnsweredBySetupApi) {
    standIns.sizeWorks = false;  // so that the list holds real devices
    const Resolved cm = ResolveFrom(GetModuleHandleW(nullptr));
    const std::vector<std::wstring> paths = InterfaceList(cm);
    ASSERT_FALSE(paths.empty());
    standIns.propertyWorks = false;
    EXPECT_EQ(Narrow(InstanceId(cm, paths.front())).rfind("HID\\", 0), 0u);
    EXPECT_EQ(standIns.propertyCalls, 2);
}

TEST_F(Cfgmgr32Fallback, OtherNamesArePassedToGetProcAddress) {
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    EXPECT_EQ(hidapi_cfgmgr32_fallback_resolve(kernel32, "GetTickCount"),
              GetProcAddress(kernel32, "GetTickCount"));
    EXPECT_EQ(hidapi_cfgmgr32_fallback_resolve(kernel32, "NoSuchFunction"), nullptr);
}

}  // namespace

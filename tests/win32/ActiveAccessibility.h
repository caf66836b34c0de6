// Reading a control the way assistive technology reads it: through Active Accessibility
// (oleacc), which reaches a window of another process as well as one of this process.
// The calling thread must have COM initialised.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <oleacc.h>

#include <string>

#include "Messages.h"

namespace ravavu::test {

// What a client of Active Accessibility gets for one control.
struct Heard {
    std::string name;
    std::string value;
    long state = 0;
    long role = 0;
};

inline std::string FromBstr(BSTR text) {
    std::string narrow = text != nullptr ? Narrow(std::wstring(text, SysStringLen(text))) : "";
    SysFreeString(text);
    return narrow;
}

// What one accessible object says of itself.
inline Heard Hear(IAccessible* accessible) {
    Heard heard;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (SUCCEEDED(accessible->get_accName(self, &text))) heard.name = FromBstr(text);
    text = nullptr;
    if (SUCCEEDED(accessible->get_accValue(self, &text))) heard.value = FromBstr(text);
    VARIANT result;
    VariantInit(&result);
    if (SUCCEEDED(accessible->get_accState(self, &result)) && result.vt == VT_I4) {
        heard.state = result.lVal;
    }
    VariantInit(&result);
    if (SUCCEEDED(accessible->get_accRole(self, &result)) && result.vt == VT_I4) {
        heard.role = result.lVal;
    }
    return heard;
}

inline Heard Hear(HWND control) {
    IAccessible* accessible = nullptr;
    // __uuidof: MinGW's IID_IAccessible symbol resolves to the wrong bytes when linked
    // statically.
    const HRESULT hr =
        AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(&accessible));
    if (FAILED(hr)) {
        ADD_FAILURE() << "no accessible object for the control: " << std::hex << hr;
        return {};
    }
    Heard heard = Hear(accessible);
    accessible->Release();
    return heard;
}

}  // namespace ravavu::test

// The window procedure of a window that is a C++ object: the object is attached to the window as
// it is created and detached as it goes, and no exception unwinds through the system's code that
// called the procedure. User-interface thread only.
//
// Owner provides:
//   static constexpr int kSlot              where the window keeps the object (GWLP_USERDATA, or
//                                           an offset into the class's extra bytes)
//   static Owner* Attach(HWND, const CREATESTRUCTW&) noexcept
//                                           the object of a window being created; null refuses
//                                           the creation
//   LRESULT HandleMessage(UINT, WPARAM, LPARAM)
//   void Detach() noexcept                  the window is gone (it no longer points at the object)
//   static LRESULT Failed() noexcept        called inside the catch block when HandleMessage threw;
//                                           its result is the message's
#pragma once

#include <windows.h>

namespace ravavu {

template <typename Owner>
LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        Owner* created = Owner::Attach(hwnd, *reinterpret_cast<const CREATESTRUCTW*>(lParam));
        if (created == nullptr) return FALSE;
        SetWindowLongPtrW(hwnd, Owner::kSlot, reinterpret_cast<LONG_PTR>(created));
    }
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(hwnd, Owner::kSlot));
    if (owner == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, Owner::kSlot, 0);
        owner->Detach();
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    try {
        return owner->HandleMessage(message, wParam, lParam);
    } catch (...) {
        return Owner::Failed();
    }
}

}  // namespace ravavu

#pragma once
// A window whose log can be made to fail once, as a faulty handler of a tick would: the
// scenarios' `fault log-line` step. One template for every front end's TForm3.

#include <stdexcept>
#include <string>
#include <utility>

namespace ravavu::test {

template <class Window>
class FaultyLog : public Window {
public:
    using Window::Window;
    void AppendLogLine(const std::string& line) override {
        if (!failure.empty()) {
            const std::string message = std::move(failure);
            failure.clear();
            throw std::runtime_error(message);
        }
        Window::AppendLogLine(line);
    }
    std::string failure;  // the message of the next line's exception; empty: none
};

}  // namespace ravavu::test

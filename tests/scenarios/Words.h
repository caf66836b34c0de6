// The words of one line of the window's data files (see README.md): separated by spaces or tabs;
// a word in double quotes may hold spaces (no escapes).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace ravavu::test {

inline std::vector<std::string> SplitWords(const std::string& text, int line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
        } else if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            if (end == std::string::npos) {
                throw std::runtime_error("line " + std::to_string(line) + ": unclosed quote");
            }
            words.push_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
            words.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

}  // namespace ravavu::test

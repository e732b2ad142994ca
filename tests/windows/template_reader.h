// Reads a compiled DIALOGEX template the way the system does, for the tests
// that check what the resource compiler put into orv.exe.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>

class TemplateReader {
public:
    TemplateReader(const char* data, std::size_t size) : data_(data), size_(size) {}

    template <class T>
    T Get() {
        T value{};
        if (at_ + sizeof value > size_) throw std::out_of_range("template ends early");
        std::memcpy(&value, data_ + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }

    std::string Text() {
        std::string text;
        for (WCHAR c; (c = Get<WCHAR>()) != 0;) text += char(c);
        return text;
    }

    // A name or a number: 0xFFFF and then the number (as "#128"), or a text.
    std::string NameOrNumber() {
        WORD first = 0;
        if (at_ + sizeof first <= size_) std::memcpy(&first, data_ + at_, sizeof first);
        if (first != 0xFFFF) return Text();
        Get<WORD>();
        return "#" + std::to_string(Get<WORD>());
    }

    void AlignToDword() { at_ = (at_ + 3) & ~std::size_t(3); }

private:
    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A window class by its name (any case) or its number, as its number.
inline std::string ClassNumber(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (name == "BUTTON") return "#128";
    if (name == "EDIT") return "#129";
    if (name == "STATIC") return "#130";
    return name;
}

#pragma once

#include <initializer_list>
#include <string>

// A byte string spelled as its byte values, for text that is no valid UTF-8 or not in this file's.
inline std::string bytes(std::initializer_list<unsigned> values)
{
    std::string out;
    for (unsigned value : values) {
        out.push_back(static_cast<char>(value));
    }
    return out;
}

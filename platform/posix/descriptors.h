// What the file services and the terminal both need (files.cpp).
#pragma once

#include <cstddef>
#include <string>

// Writes all size bytes of data to fd, going on after a signal; false when
// a write fails or takes nothing.
bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, const std::string& text) { return WriteAll(fd, text.data(), text.size()); }

// The folder that holds path's last part: "." for a bare name.
std::string FolderOf(const std::string& path);

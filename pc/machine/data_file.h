// The machine's own data files (the card's character ROM, the graphics
// service's fonts), read at power-on from the data folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pc {

// The machine cannot be powered on: a data file is missing or damaged.
struct BootError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole of a data file of exactly `size` bytes. It is opened as the
// drives open files: only a regular file is read (a FIFO or a device is
// refused without waiting on it). Throws BootError naming the file and what
// is wrong with it.
std::vector<uint8_t> read_data_file(const std::string& path, size_t size);

}  // namespace pc

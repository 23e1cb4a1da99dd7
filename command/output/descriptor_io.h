// Whole transfers through a descriptor: the encoders write their files
// through the descriptor file_commit.h opened (never by name again), and a
// write may be cut short by a signal or come back partial.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nerilune_command {

// Moves size bytes between buf and fd, retrying after signals and partial
// transfers: at offset (pread/pwrite), or at the descriptor's own position
// when offset < 0 (read/write, as a pipe needs). Returns the bytes moved;
// when that is short, *error_number holds the reason (EIO for a transfer
// that moved nothing, e.g. the end of the file).
size_t TransferAll(int fd, void* buf, size_t size, int64_t offset, bool writing, int* error_number);

}  // namespace nerilune_command

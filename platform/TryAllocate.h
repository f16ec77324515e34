#pragma once
// Allocation for the cores (codec, engine, xbase), whose functions answer -8 (insufficient memory)
// instead of throwing: the object or buffer in a std::unique_ptr, or an empty pointer when memory
// runs out.
//
//   auto rec = TryMakeUnique<TTiffInputRec>();
//   auto buffer = TryMakeBuffer(kTiffBufferSize);   // zero-filled
//   if (!rec || !buffer)
//     return errOutOfMemory;
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace qv {

template <typename T, typename... Args> std::unique_ptr<T> TryMakeUnique(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// n zero bytes.
inline std::unique_ptr<uint8_t[]> TryMakeBuffer(size_t n) {
  try {
    return std::make_unique<uint8_t[]>(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

} // namespace qv

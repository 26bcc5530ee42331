#include "util/byte_buffer.hpp"

#include <sys/mman.h>

#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define TONECAP_HEAP_BUFFERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TONECAP_HEAP_BUFFERS 1
#endif
#endif

namespace tonecap {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Whether a buffer of this capacity is mapped on its own: 64 KiB and more.
#if defined(TONECAP_HEAP_BUFFERS)
constexpr bool isMapped(size_t) { return false; }
#else
constexpr bool isMapped(size_t capacity) { return capacity >= size_t{64} << 10; }
#endif

// The mapping that holds a mapped buffer of this capacity: whole huge pages.
constexpr size_t mappedBytes(size_t capacity) { return (capacity + kHugePage - 1) & ~(kHugePage - 1); }

uint8_t* allocate(size_t capacity) {
  if (!isMapped(capacity)) return static_cast<uint8_t*>(::operator new(capacity));
  if (capacity > SIZE_MAX - kHugePage) throw std::bad_alloc();
  const size_t bytes = mappedBytes(capacity);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: without it, plain pages
  return static_cast<uint8_t*>(p);
}

}  // namespace

void ByteBuffer::release(uint8_t* p, size_t capacity) noexcept {
  if (!p) return;
  if (isMapped(capacity))
    ::munmap(p, mappedBytes(capacity));
  else
    ::operator delete(p);
}

void ByteBuffer::reserve(size_t n) {
  if (n <= capacity_) return;
  // A mapped buffer grows within its mapping without a move, and past it
  // by remapping its pages: never copied, and never held twice.
  if (isMapped(capacity_) && n <= mappedBytes(capacity_)) {
    capacity_ = n;
    return;
  }
  if (isMapped(capacity_) && isMapped(n)) {
    if (n > SIZE_MAX - kHugePage) throw std::bad_alloc();
    void* p = ::mremap(data_, mappedBytes(capacity_), mappedBytes(n), MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, mappedBytes(n), MADV_HUGEPAGE);
    data_ = static_cast<uint8_t*>(p);
    capacity_ = n;
    return;
  }
  uint8_t* p = allocate(n);
  if (size_) std::memcpy(p, data_, size_);
  release(data_, capacity_);
  data_ = p;
  capacity_ = n;
}

}  // namespace tonecap

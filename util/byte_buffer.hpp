#pragma once
// A growable byte buffer for file data and unpacked images. Growth leaves
// the new bytes uninitialised: they are written whole right after the buffer
// is sized, so zero-filling them first (or constructing them one by one)
// would be a wasted pass over the memory.
//
// Large buffers (64 KiB and more) are mapped on their own in whole 2 MiB
// units and asked to be backed by huge pages: a fresh 4 KiB page costs a
// fault when it is first touched, and a run that reads and unpacks files of
// a few MiB would otherwise spend more time in those faults than in the
// walk. The run keeps its buffers from file to file, so they are mapped and
// touched a few times per run, not per file. Under AddressSanitizer every
// buffer comes from operator new, so reads past its end are still caught.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace tonecap {

class ByteBuffer {
public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& o) noexcept { swap(o); }
  ByteBuffer& operator=(ByteBuffer&& o) noexcept {
    ByteBuffer(std::move(o)).swap(*this);
    return *this;
  }
  ~ByteBuffer() { release(data_, capacity_); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  operator std::span<const uint8_t>() const { return {data_, size_}; }

  void clear() { size_ = 0; }
  // Room for at least n bytes, the bytes held kept. Throws std::bad_alloc.
  void reserve(size_t n);
  // n bytes: those held are kept, new ones are uninitialised.
  void resize(size_t n) {
    if (n > capacity_) reserve(n);
    size_ = n;
  }
  void swap(ByteBuffer& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

private:
  static void release(uint8_t* p, size_t capacity) noexcept;

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace tonecap

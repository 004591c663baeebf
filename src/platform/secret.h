#pragma once
// Key material that wipes itself on every way out.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace quenby::platform {

template <std::size_t N>
class SecretBytes {
 public:
  SecretBytes() { bytes_.fill(0); }
  explicit SecretBytes(std::span<const std::uint8_t, N> src) { std::memcpy(bytes_.data(), src.data(), N); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // Moving leaves zeros behind, so only one holder has the bytes.
  SecretBytes(SecretBytes&& o) noexcept {
    bytes_ = o.bytes_;
    o.wipe();
  }
  SecretBytes& operator=(SecretBytes&& o) noexcept {
    if (this != &o) {
      bytes_ = o.bytes_;
      o.wipe();
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  void wipe() { sodium_memzero(bytes_.data(), N); }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(bytes_); }
  std::span<const std::uint8_t, N> span() const { return std::span<const std::uint8_t, N>(bytes_); }
  // Constant-time comparison.
  bool equals(const SecretBytes& o) const { return sodium_memcmp(bytes_.data(), o.bytes_.data(), N) == 0; }
  SecretBytes clone() const { return SecretBytes(span()); }

 private:
  std::array<std::uint8_t, N> bytes_;
};

// The 32-byte database key.
using SecretKey = SecretBytes<32>;

}  // namespace quenby::platform

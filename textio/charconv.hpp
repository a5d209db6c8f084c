// A double to and from its decimal text: std::to_chars and std::from_chars
// where the standard library has them for floating point, the same results
// through the C library where it does not (the WebAssembly build's library).
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "numeric/bits.hpp"

namespace textio {

// The C library's ways, for a library without floating-point to_chars and
// from_chars (and for the tests, which hold them to the standard's).
namespace portable {

// An unsigned integer of up to 2304 bits, as many as the exact arithmetic of
// a double's shortest decimal needs (2^1076 times 10^325, the extremes).
class Big {
 public:
  Big(const Big& b) : n_(b.n_) { std::memcpy(limb_, b.limb_, sizeof limb_[0] * n_); }
  Big& operator=(const Big&) = delete;
  explicit Big(std::uint64_t v = 0) {
    limb_[0] = static_cast<std::uint32_t>(v);
    limb_[1] = static_cast<std::uint32_t>(v >> 32);
    n_ = limb_[1] != 0 ? 2 : limb_[0] != 0 ? 1 : 0;
  }
  Big& operator*=(std::uint32_t m) {
    std::uint64_t carry = 0;
    for (int i = 0; i < n_; ++i) {
      carry += static_cast<std::uint64_t>(limb_[i]) * m;
      limb_[i] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    if (carry != 0) limb_[n_++] = static_cast<std::uint32_t>(carry);
    return *this;
  }
  Big& operator<<=(int bits) {
    for (; bits >= 31; bits -= 31)
      *this *= 1u << 31;
    return *this *= 1u << bits;
  }
  Big& operator+=(const Big& b) {
    std::uint64_t carry = 0;
    const int n = n_ > b.n_ ? n_ : b.n_;
    for (int i = 0; i < n; ++i) {
      carry += static_cast<std::uint64_t>(at(i)) + b.at(i);
      limb_[i] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    n_ = n;
    if (carry != 0) limb_[n_++] = static_cast<std::uint32_t>(carry);
    return *this;
  }
  Big& operator-=(const Big& b) {  // b <= *this
    std::int64_t borrow = 0;
    for (int i = 0; i < n_; ++i) {
      std::int64_t d = static_cast<std::int64_t>(limb_[i]) - b.at(i) - borrow;
      borrow = d < 0 ? 1 : 0;
      limb_[i] = static_cast<std::uint32_t>(d + (borrow << 32));
    }
    while (n_ > 0 && limb_[n_ - 1] == 0)
      --n_;
    return *this;
  }
  friend int compare(const Big& a, const Big& b) {
    if (a.n_ != b.n_) return a.n_ < b.n_ ? -1 : 1;
    for (int i = a.n_ - 1; i >= 0; --i)
      if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
    return 0;
  }
  friend Big operator+(const Big& a, const Big& b) {
    Big sum(a);
    return sum += b;
  }

 private:
  std::uint32_t at(int i) const { return i < n_ ? limb_[i] : 0; }
  std::uint32_t limb_[72];  // the first n_ in use, the least significant first
  int n_ = 0;
};

// The significant digits of a decimal (no trailing zeros) and the exponent of
// its first: digits[0].digits[1..] times 10^exponent.
struct Decimal {
  char digits[20];
  int count = 0;
  int exponent = 0;
};

// A positive double f 2^e as its shortest decimal, the nearest of them (a
// tie to the even last digit), as Steele and White's free-format digits in
// Burger and Dybvig's form give it, in exact integers: v = r/s and the
// half-gaps to its neighbours m-/s and m+/s (the bounds themselves read back
// to v when f is even, as a reader rounds ties to even); each digit is the
// next of v's own until v's interval holds the decimal so far, whose last
// digit is then the nearer of it and one more.
inline Decimal free_format(std::uint64_t f, int e, bool unequal) {
  const bool even = f % 2 == 0;
  Big r(f), s(1), high(1), low(1);
  if (e >= 0) {
    r <<= e + (unequal ? 2 : 1);
    s <<= unequal ? 2 : 1;
    high <<= e + (unequal ? 1 : 0);
    low <<= e;
  } else {
    r <<= unequal ? 2 : 1;
    s <<= (unequal ? 2 : 1) - e;
    high <<= unequal ? 1 : 0;
  }
  // The decimal exponent k with v's interval below 10^k: estimated (at most
  // one too low), then mended.
  const double a = std::ldexp(static_cast<double>(f), e);
  int k = static_cast<int>(std::ceil(std::log10(a) - 1e-10));
  for (int i = 0; i < (k >= 0 ? k : -k); ++i) {
    if (k >= 0) {
      s *= 10;
    } else {
      r *= 10;
      high *= 10;
      low *= 10;
    }
  }
  const auto beyond_high = [&] {
    const int c = compare(r + high, s);
    return even ? c >= 0 : c > 0;
  };
  if (beyond_high()) {
    s *= 10;
    ++k;
  }
  Decimal out;
  out.exponent = k - 1;
  for (;;) {
    r *= 10;
    high *= 10;
    low *= 10;
    int d = 0;
    while (compare(r, s) >= 0) {
      r -= s;
      ++d;
    }
    const int c_low = compare(r, low);
    const bool within_low = even ? c_low <= 0 : c_low < 0;
    const bool within_high = beyond_high();
    if (within_low && within_high) {
      const int c = compare(r + r, s);
      if (c > 0 || (c == 0 && d % 2 == 1)) ++d;
    } else if (within_high) {
      ++d;
    }
    out.digits[out.count++] = static_cast<char>('0' + d);
    if (within_low || within_high) break;
  }
  return out;
}

// The same for the doubles most results are, between about 4e-5 and 2^53,
// in 128-bit integers: a normal double reads back from a decimal of at most
// 15 digits only when it reads back from its correctly rounded one of 15
// (DBL_DIG), so the lengths tried are 15, 16 and 17; at each, the correctly
// rounded decimal (a tie to the even one, as the exact way chooses). False
// where v is outside that range, or a power of two whose nearest decimal
// does not read back.
inline bool short_format(std::uint64_t f, int e, bool unequal, Decimal& out) {
  __extension__ typedef unsigned __int128 u128;
  constexpr int kMostTens = 21;  // 10^21 f and N 2^70 stay below 2^128
  if (e >= 0 || e < -68) return false;
  constexpr auto tens = [] {
    std::array<u128, kMostTens + 1> t{};
    t[0] = 1;
    for (int i = 1; i <= kMostTens; ++i)
      t[static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(i - 1)] * 10;
    return t;
  }();
  const auto ten = [&](int i) { return tens[static_cast<std::size_t>(i)]; };
  // floor(log10 v) or one less: that of 2^(e + 52) <= v (1233 / 4096 is
  // log10 2 to 5 digits, exact enough for these exponents).
  int k = ((e + 52) * 1233) >> 12;
  for (int length = DBL_DIG; length <= 17;) {
    int q = k - (length - 1);  // the exponent of the last digit
    if (q > 0 || -q > kMostTens) return false;
    const u128 scaled = static_cast<u128>(f) * ten(-q);  // v 10^-q 2^-e
    const u128 rest = scaled & ((u128{1} << -e) - 1), half = u128{1} << (-e - 1);
    u128 n = scaled >> -e;
    if (n >= ten(length)) {  // k was one too low
      ++k;
      continue;
    }
    if (n < ten(length - 1)) {  // one too high
      --k;
      continue;
    }
    if ((rest > half || (rest == half && n % 2 == 1)) && ++n == ten(length)) {  // 99..9 up
      n = ten(length - 1);
      if (++q > 0) return false;
    }
    // In units of 10^q 2^(e-2): the decimal n, v and v's interval.
    const u128 v4 = (static_cast<u128>(f) << 2) * ten(-q);
    const u128 above = v4 + 2 * ten(-q), below = v4 - (unequal ? 1 : 2) * ten(-q);
    // A bound is (2f + 1) 5^(1 - e) / 10^(1 - e) (or (4f - 1)...): 18 digits
    // or more, never a decimal of this length, whatever f's parity.
    const u128 x = n << (2 - e);
    if (x <= below || x >= above) {
      // Where the gap below is the narrower (a power of two), a decimal
      // farther up may read back: the exact way decides.
      if (unequal) return false;
      ++length;
      continue;
    }
    char text[40] = {};
    int count = 0;
    for (auto m = static_cast<std::uint64_t>(n); m != 0; m /= 10)  // below 10^17
      text[count++] = static_cast<char>('0' + static_cast<int>(m % 10));
    out.exponent = q + count - 1;
    int first_kept = 0;  // trailing zeros left off
    while (text[first_kept] == '0')
      ++first_kept;
    out.count = 0;
    for (int i = count - 1; i >= first_kept; --i)
      out.digits[out.count++] = text[i];
    return true;
  }
  return false;
}

// The shortest decimal that reads back to v, written as std::to_chars(first,
// last, v) writes it: fixed or scientific, whichever is shorter (fixed on a
// tie). buf holds at least 32 characters; returns the end of the text.
inline char* shortest_chars(char* buf, double v) {
  char* out = buf;
  if (std::signbit(v) && !std::isnan(v)) *out++ = '-';
  if (std::isnan(v) || std::isinf(v) || v == 0) {
    const char* word = std::isnan(v) ? "nan" : std::isinf(v) ? "inf" : "0";
    std::strcpy(out, word);
    return out + std::strlen(word);
  }
  const double a = std::fabs(v);
  const std::uint64_t bits = numeric::bit_cast<std::uint64_t>(a);
  const auto biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t f = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int e = biased == 0 ? -1074 : biased - 1075;  // a = f 2^e
  // The gap below is half the one above at a power of two (not the least).
  const bool unequal = fraction == 0 && biased > 1;
  Decimal d;
  if (!short_format(f, e, unequal, d)) d = free_format(f, e, unequal);
  const int n = d.count, x = d.exponent;
  // The lengths of the two forms: scientific d[.ddd]e±XX (two exponent
  // digits at least); fixed as the digits need, a whole number of more than
  // 15 digits with its exact digits (to_chars's).
  const int exponent_digits = x >= 100 || x <= -100 ? 3 : 2;
  const int scientific = n + (n > 1 ? 1 : 0) + 2 + exponent_digits;
  const int fixed = x < 0 ? 2 - x - 1 + n : x + 1 >= n ? x + 1 : n + 1;
  if (fixed <= scientific) {
    if (x >= n - 1 && x >= DBL_DIG) {
      char exact[320];
      const int length = std::snprintf(exact, sizeof exact, "%.0f", a);
      std::memcpy(out, exact, static_cast<std::size_t>(length));
      return out + length;
    }
    if (x < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < -x - 1; ++i)
        *out++ = '0';
      for (int i = 0; i < n; ++i)
        *out++ = d.digits[i];
      return out;
    }
    for (int i = 0; i <= x || i < n; ++i) {
      if (i == x + 1) *out++ = '.';
      *out++ = i < n ? d.digits[i] : '0';
    }
    return out;
  }
  *out++ = d.digits[0];
  if (n > 1) *out++ = '.';
  for (int i = 1; i < n; ++i)
    *out++ = d.digits[i];
  return out + std::snprintf(out, 8, "e%+0*d", exponent_digits + 1, x);
}

// The double of the text [first, last) as std::from_chars reads it (no
// leading space or plus sign, no hexadecimal): the end of the number read,
// or nullptr where no number begins at first or it is out of range.
inline const char* read_double(const char* first, const char* last, double& value) {
  // strtod would read "0x10" as hexadecimal; from_chars reads its "0".
  const std::string text(first,
                         std::find_if(first, last, [](char c) { return c == 'x' || c == 'X'; }));
  if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
    return nullptr;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // Out of range: beyond the largest double or below the smallest (a
  // subnormal result is read, as from_chars reads it).
  if (end == text.c_str() || (errno == ERANGE && (std::isinf(v) || v == 0))) return nullptr;
  value = v;
  return first + (end - text.c_str());
}

// a >= 0 with d decimals as printf's "%.*f" writes it (the exact value
// correctly rounded, a tie to even), into buf of size bytes; returns the
// length. In 128-bit integers where a is between about 3e-5 and 2^53 and d at
// most 19, else by printf.
inline int fixed_chars(char* buf, std::size_t size, double a, int d) {
  __extension__ typedef unsigned __int128 u128;
  const std::uint64_t bits = numeric::bit_cast<std::uint64_t>(a);
  const auto biased = static_cast<int>(bits >> 52);
  const std::uint64_t f = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = biased - 1075;  // a = f 2^e, normal
  if (biased == 0 || e >= 0 || e < -68 || d < 0 || d > 19 || size < 42)
    return std::snprintf(buf, size, "%.*f", d, a);
  u128 ten = 1;
  for (int i = 0; i < d; ++i)
    ten *= 10;
  const u128 scaled = static_cast<u128>(f) * ten;  // a 10^d 2^-e, below 2^117
  const u128 rest = scaled & ((u128{1} << -e) - 1), half = u128{1} << (-e - 1);
  u128 n = scaled >> -e;
  if (rest > half || (rest == half && n % 2 == 1)) ++n;
  char text[44];
  int count = 0;
  for (; n != 0 || count <= d; n /= 10)  // at least one digit before the point
    text[count++] = static_cast<char>('0' + static_cast<int>(n % 10));
  int length = 0;
  for (int i = count - 1; i >= 0; --i) {
    buf[length++] = text[i];
    if (i == d && d > 0) buf[length++] = '.';
  }
  buf[length] = '\0';
  return length;
}

}  // namespace portable

// The shortest decimal that reads back to v, as std::to_chars writes it; buf
// holds at least 32 characters; returns the end of the text.
inline char* shortest_chars(char* buf, double v) {
#if defined(__cpp_lib_to_chars)
  return std::to_chars(buf, buf + 32, v).ptr;
#else
  return portable::shortest_chars(buf, v);
#endif
}

// a >= 0 with d decimals as printf's "%.*f" writes it, into buf of size
// bytes (at least 42); returns the length (that of the whole text, as
// snprintf, where it is longer than size).
inline int fixed_chars(char* buf, std::size_t size, double a, int d) {
#if defined(__cpp_lib_to_chars)
  return std::snprintf(buf, size, "%.*f", d, a);
#else
  return portable::fixed_chars(buf, size, a, d);
#endif
}

// The double of [first, last) as std::from_chars reads it: the end of the
// number read, or nullptr where none is.
inline const char* read_double(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars)
  const auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() ? end : nullptr;
#else
  return portable::read_double(first, last, value);
#endif
}

}  // namespace textio

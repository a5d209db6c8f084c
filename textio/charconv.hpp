// A double to and from its decimal text: std::to_chars and std::from_chars
// where the standard library has them for floating point, the same results
// through the C library where it does not (the WebAssembly build's library).
#pragma once

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace textio {

// The C library's ways, for a library without floating-point to_chars and
// from_chars (and for the tests, which hold them to the standard's).
namespace portable {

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
  // The fewest significant digits of a decimal that reads back to v: at each
  // count, the correctly rounded decimal, else its neighbour on v's side
  // (nearer v than any other that reads back, where the rounded one does not).
  const double a = std::fabs(v);
  char sci[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(sci, sizeof sci, "%.*e", digits - 1, a);
    const double back = std::strtod(sci, nullptr);
    if (back == a) break;
    char* e = std::strchr(sci, 'e');
    unsigned long long m = 0;
    for (const char* p = sci; p != e; ++p)
      if (*p != '.') m = m * 10 + static_cast<unsigned long long>(*p - '0');
    int exponent = std::atoi(e + 1);
    m = back < a ? m + 1 : m - 1;
    char md[24];
    const int n = std::snprintf(md, sizeof md, "%llu", m);
    if (n > digits) exponent += 1;  // 99..9 + 1
    if (n < digits) {               // 10..0 - 1 = 9..9 (one digit fewer, then a 0)
      exponent -= 1;
      std::snprintf(md, sizeof md, "%llu", m * 10);
    }
    char other[40];
    std::snprintf(other, sizeof other, "%c%s%.*se%+03d", md[0], digits > 1 ? "." : "", digits - 1,
                  md + 1, exponent);
    if (std::strtod(other, nullptr) == a) {
      std::strcpy(sci, other);
      break;
    }
  }
  const char* e = std::strchr(sci, 'e');
  const int exponent = std::atoi(e + 1);
  std::string d;  // the significant digits, without trailing zeros
  for (const char* p = sci; p != e; ++p)
    if (*p != '.') d += *p;
  while (d.size() > 1 && d.back() == '0')
    d.pop_back();
  std::string fixed;
  if (exponent >= 0) {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (d.size() <= whole) {
      // A whole number: its exact digits, which are as short as any and
      // nearest (to_chars's tie-break).
      char exact[320];
      std::snprintf(exact, sizeof exact, "%.0f", a);
      fixed = exact;
    } else {
      fixed = d.substr(0, whole) + "." + d.substr(whole);
    }
  } else {
    fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + d;
  }
  char exp_text[8];  // two exponent digits at least, as to_chars
  std::snprintf(exp_text, sizeof exp_text, "e%+03d", exponent);
  const std::string scientific =
      d.substr(0, 1) + (d.size() > 1 ? "." + d.substr(1) : "") + exp_text;
  const std::string& best = fixed.size() <= scientific.size() ? fixed : scientific;
  std::memcpy(out, best.data(), best.size());
  return out + best.size();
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

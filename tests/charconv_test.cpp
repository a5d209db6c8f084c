// The C-library ways of writing and reading a double (the WebAssembly build's)
// against the standard library's to_chars and from_chars, which define them.
#include "textio/charconv.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string portable_text(double v) {
  char buf[40];
  return std::string(buf, textio::portable::shortest_chars(buf, v));
}

std::string standard_text(double v) {
  char buf[40];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

TEST(PortableCharconv, WritesWhatToCharsWrites) {
  std::mt19937_64 g(20261213);
  std::uniform_real_distribution<double> u(-3, 3);
  std::vector<double> values = {
      0.0,
      -0.0,
      0.1,
      1e21,
      1e22,
      1e23,                 // a decimal halfway between doubles: the even one's
      4.75e21,              // the same at the even double's lower bound
      1234567890123456.25,  // halfway between the two nearest of 17 digits
      12345678901234.0625,  // the same, smaller
      5e-324,
      1e-7,
      1e-5,
      1e16,
      100.0,
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::infinity()};
  for (int k = -1074; k <= 1023; ++k)
    values.push_back(std::ldexp(1.0, k));  // powers of two
  for (int k = -307; k <= 308; ++k) {      // powers of ten and their neighbours
    const double p = std::pow(10.0, k);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
  }
  for (int i = 0; i < 10000; ++i) {
    const double bits = std::bit_cast<double>(static_cast<std::uint64_t>(g()));
    if (std::isfinite(bits)) values.push_back(bits);
    values.push_back(u(g));
    values.push_back(std::round(u(g) * 1e6) / 1e6);  // short decimals, as in the examples
    values.push_back(std::ldexp(u(g), static_cast<int>(g() % 160) - 90));  // every scale near 1
  }
  int differ = 0;
  for (double v : values)
    if (portable_text(v) != standard_text(v) && ++differ <= 5)
      ADD_FAILURE() << standard_text(v) << " written as " << portable_text(v);
  EXPECT_EQ(differ, 0) << "of " << values.size();
}

TEST(PortableCharconv, WritesFixedDecimalsAsPrintfDoes) {
  std::mt19937_64 g(20261214);
  std::uniform_real_distribution<double> u(0, 1);
  // Ties of the exact value (to even), carries into a new digit, every scale.
  std::vector<double> values = {
      0.0, 0.125, 0.375, 2.5, 3.5, 0.0005, 9.9996, 99.5, 1e-5, 1e15, 9007199254740991.0, 5e-324};
  for (int i = 0; i < 20000; ++i) {
    values.push_back(std::ldexp(u(g), static_cast<int>(g() % 100) - 60));
    values.push_back(std::round(u(g) * 1e4) / 1e4 + 0.00005);  // near a tie at 4 decimals
  }
  int differ = 0;
  for (double v : values)
    for (int d = 0; d <= 20; d += (d < 8 ? 1 : 6)) {
      char mine[64], theirs[64];
      const int n = textio::portable::fixed_chars(mine, sizeof mine, v, d);
      std::snprintf(theirs, sizeof theirs, "%.*f", d, v);
      if ((n != static_cast<int>(std::strlen(theirs)) || std::string(mine) != theirs) &&
          ++differ <= 5)
        ADD_FAILURE() << theirs << " written as " << mine << " (" << d << " decimals)";
    }
  EXPECT_EQ(differ, 0);
}

TEST(PortableCharconv, ReadsWhatFromCharsReads) {
  for (const std::string text :
       {"0.25", "-1e-300", "1.7976931348623157e308", "12abc", "nan", "inf", "1e400", "4e-320",
        "1e-400", "+1", " 1", "0x10", "", "-", ".5", "5."}) {
    double standard = -7, portable = -7;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, standard);
    const char* mine = textio::portable::read_double(first, last, portable);
    ASSERT_EQ(mine, ec == std::errc() ? end : nullptr) << "'" << text << "'";
    if (mine != nullptr && !std::isnan(standard)) {
      EXPECT_EQ(portable, standard) << text;
    }
  }
}

}  // namespace

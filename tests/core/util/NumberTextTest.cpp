/*
 * Pins down how numbers become text and how text becomes numbers, independent of the C locale.
 * Fixed tables cover the format rules, and a slower formatter built on snprintf serves as
 * reference for many generated values. The locale tests switch the whole process to German and
 * restore the saved name before they compare results. Lenient parsers take a leading number, while
 * the field parsers take the whole text or leave the caller's value alone.
 */
#include "core/util/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

struct SigCase {
  double value;
  int digits;
  const char* text;
};

// The point stays even with no digits after it, and trailing zeros go. Decimal exponents from -1
// to digits - 1 are written in fixed form, others with a sign and at least three exponent digits:
// 0.05 has exponent -2 and becomes 5.e-002.
const SigCase kSignificant[] = {
    {2, 10, "2."},
    {0.5, 10, "0.5"},
    {12.25, 10, "12.25"},
    {0.05, 10, "5.e-002"},
    {0, 10, "0."},
    {1234567, 6, "1.23457e+006"},
    {-0.0015, 10, "-1.5e-003"},
    {123456.7, 6, "123457."},       // rounds at the last digit, stays fixed
    {999999.7, 6, "1.e+006"},      // rounding carries into a new exponent
    {1e-300, 4, "1.e-300"},
    {-3.25, 4, "-3.25"},
    {1.0 / 3.0, 10, "0.3333333333"},
};

std::string All(const SigCase* cases, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += SignificantText(cases[i].value, cases[i].digits) + "|";
  return out;
}

}  // namespace

TEST(NumberText, SignificantDigitsTable) {
  for (const auto& c : kSignificant)
    EXPECT_EQ(SignificantText(c.value, c.digits), c.text) << c.value << " with " << c.digits << " digits";
}

TEST(NumberText, ShortFormIsTheCPercentG) {
  // Unlike the significant form, this one drops a bare point and stays fixed down to exponent -4,
  // so -0.0001 is not written with an exponent.
  const struct {
    double value;
    int digits;
    const char* text;
  } cases[] = {
      {0.123456789, 10, "0.123456789"}, {0.1234567890123, 10, "0.123456789"},
      {2, 10, "2"},                     {1e-5, 10, "1e-005"},
      {123456, 5, "1.2346e+005"},       {-0.0001, 5, "-0.0001"},
      {1e20, 15, "1e+020"},             {0, 6, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortNumberText(c.value, c.digits), c.text) << c.value;
  // With two exponent digits the texts match the C library's %g.
  for (double v : {1e-5, 123456.0, 3.5e100, -2.25e-7}) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    // The third argument sets the least number of exponent digits; with 2 the text is 1e-05
    // instead of 1e-005.
    EXPECT_EQ(ShortNumberText(v, 10, 2), buf);
  }
}

TEST(NumberText, SameTextsUnderAGermanLocale) {
  const std::string before = All(kSignificant, std::size(kSignificant)) + ShortNumberText(0.25, 10) +
                             std::to_string(ParseNumber("1.5e3"));
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because later setlocale calls may overwrite the string that the pointer refers to.
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
    GTEST_SKIP() << "locale de_DE.UTF-8 not installed (scripts/install-deps generates it)";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  const std::string after = All(kSignificant, std::size(kSignificant)) + ShortNumberText(0.25, 10);
  // Kept as a number here and turned into text after the locale is restored, because
  // std::to_string itself follows the locale.
  const double parsed = ParseNumber("1.5e3");
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_STREQ(probe, "0,5") << "the locale really uses a decimal comma";
  EXPECT_EQ(after + std::to_string(1500.0), before);
  EXPECT_EQ(parsed, 1500.0);
}

TEST(NumberText, ReadingNumbersAsAtofAndAtoi) {
  const struct {
    const char* text;
    double value;
  } reals[] = {{"  1.5xyz", 1.5}, {"-2e3", -2000}, {"abc", 0}, {"", 0}, {"+.5", 0.5}, {"1.2.3", 1.2}, {"\t7", 7}, {"+-1", 0}};
  for (const auto& c : reals) EXPECT_DOUBLE_EQ(ParseNumber(c.text), c.value) << c.text;
  // Values outside the int range stop at its limits instead of wrapping.
  const struct {
    const char* text;
    int value;
  } ints[] = {{"12abc", 12}, {"", 0}, {" -7", -7}, {"x1", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const auto& c : ints) EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
  // The longest int text has 11 characters, and the terminating zero makes 12.
  char buf[12];
  EXPECT_STREQ(IntToString(-2147483647 - 1, buf), "-2147483648");
}

// A field takes the whole text as one finite number, also under a German
// locale (whose decimal comma is no part of our number texts).
TEST(NumberText, FieldsTakeOnlyAWholeFiniteNumber) {
  // Too small and too large are treated differently: 1e-999 is accepted as 0, while 1e999 is
  // refused because it has no finite value.
  const struct {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {" 2.5 ", true, 2.5},  {"-1e-3", true, -1e-3},  {"1e-999", true, 0.0},  {"1.7e308", true, 1.7e308},
      {"1e999", false, 0},   {"-1e999", false, 0},    {"inf", false, 0},      {"-Infinity", false, 0},
      {"nan", false, 0},     {"NAN", false, 0},       {"2,5", false, 0},      {"12abc", false, 0},
      {"", false, 0},        {"  ", false, 0},        {"+-1", false, 0},
  };
  auto readAll = [&] {
    std::vector<std::pair<bool, double>> read;
    for (const auto& c : cases) {
      double value = -777.0;
      // emplace_back takes value by reference and builds the pair after the parser has run, so the
      // pair holds the parsed number whichever argument is evaluated first.
      read.emplace_back(ParseFieldNumber(c.text, value), value);
    }
    return read;
  };
  const auto inC = readAll();
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "de_DE.utf8");
  // Without the German locale the first results are used again, so the other checks still run.
  const auto inGerman = german ? readAll() : inC;
  std::setlocale(LC_ALL, saved.c_str());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    for (const auto& read : {inC[i], inGerman[i]}) {
      EXPECT_EQ(read.first, c.ok) << c.text;
      EXPECT_EQ(read.second, c.ok ? c.value : -777.0) << "a refused text leaves the value: " << c.text;
    }
  }
  long long n = -7;
  EXPECT_TRUE(ParseFieldInt(" 12 ", n));
  EXPECT_EQ(n, 12);
  for (const char* text : {"12abc", "", "1.5", "inf"}) {
    EXPECT_FALSE(ParseFieldInt(text, n)) << text;
    EXPECT_EQ(n, 12) << text;
  }
}

namespace {

// The significant-digit text built from the C library's %e rounding, as the
// slower reference of FormatSignificant (C locale).
std::string ReferenceSignificant(double value, int digits) {
  char buf[64];
  // One digit stands before the point, so digits - 1 decimals give the wanted total, already
  // rounded. The sign is left out here and added at the end.
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(value));
  std::string mantissa;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') mantissa += *p;
  const int exponent = std::atoi(p + 1);
  auto fraction = [&](std::size_t from) {
    std::string f = mantissa.substr(from);
    while (!f.empty() && f.back() == '0') f.pop_back();
    return "." + f;
  };
  std::string body;
  // For 1234567 with 6 digits the mantissa is 123457 and the exponent 6, above 5, which gives
  // 1.23457e+006.
  if (exponent < -1 || exponent > digits - 1) {
    char e[8];
    std::snprintf(e, sizeof e, "%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    body = mantissa.substr(0, 1) + fraction(1) + "e" + e;
  } else if (exponent == -1) {
    // Exponent -1 puts all digits after the point: 0.5 has the mantissa 5000000000, whose zeros
    // are dropped.
    body = "0" + fraction(0);
  } else {
    // Exponent + 1 digits go before the point: 12.25 has exponent 1, so 12 and then .25.
    body = mantissa.substr(0, static_cast<std::size_t>(exponent) + 1) + fraction(static_cast<std::size_t>(exponent) + 1);
  }
  return (value < 0 ? "-" : "") + body;
}

}  // namespace

TEST(NumberText, FormatSignificantAgreesWithTheCLibrary) {
  // A fixed seed gives the same values on every run, so a failure can be repeated.
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    // The top 53 bits divided by 2^53 give a fraction from 0 up to but not including 1, exactly
    // representable in a double. The exponent then ranges from -40 to 39.
    const double mantissa = static_cast<double>(next() >> 11) / 9007199254740992.0;
    const int exponent = static_cast<int>(next() % 80) - 40;
    double value = std::ldexp(mantissa, exponent) * ((next() & 1) ? -1 : 1);
    if (i % 7 == 0) value = std::round(value * 1000.0);  // whole numbers and their carries
    const int digits = i % 3 == 0 ? 5 : 10;
    char buf[kSignificantTextRoom];
    // The returned value bounds the text, so the check does not rely on a terminating zero in buf.
    const std::string text(buf, FormatSignificant(value, digits, buf));
    ASSERT_EQ(text, ReferenceSignificant(value, digits)) << value;
    ASSERT_EQ(text, SignificantText(value, digits));
  }
  // The first two round up into the next power of ten, giving 1.e+010 and 0.1. The last two are
  // the smallest and largest positive finite doubles.
  for (double v : {9.9999999999e9, 0.099999999996, 1e17, 5e-324, 1.7976931348623157e308})
    EXPECT_EQ(SignificantText(v, 10), ReferenceSignificant(v, 10)) << v;
}

TEST(NumberText, NumbersBeyondTheDoubleRangeUnderAGermanLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
    GTEST_SKIP() << "locale de_DE.UTF-8 not installed (scripts/install-deps generates it)";
  // The lenient parser returns infinity for a number that is too large, which ParseFieldNumber
  // refuses. A tiny negative number becomes zero, and the comparison below accepts zero of either
  // sign.
  const double huge = ParseNumber("1.5e400");
  const double tiny = ParseNumber("-2.5e-400");
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_TRUE(std::isinf(huge) && huge > 0);
  EXPECT_EQ(tiny, 0.0);
}

// Values stored as floating-point numbers that are not finite (NaN, +inf,
// -inf): every reader of such values reads them as 0 and says so once for
// the file, with how many there were of each.
#pragma once

#include <cmath>
#include <string>

class NonFiniteSamples {
 public:
  // True for a finite value; a value that is not is counted.
  bool Finite(double value) {
    if (std::isfinite(value)) return true;
    Count(value);
    return false;
  }
  // Counts a value that is not finite.
  void Count(double value);
  void Add(const NonFiniteSamples& other);
  long long Total() const { return nan_ + positive_ + negative_; }

  // `"x.abf": 3 samples are not finite numbers (2 NaN, 1 +inf); they were
  // read as 0.`, about `subject` (a quoted file name, "The clipboard");
  // `one` and `many` name what was read. Empty when every value was finite.
  std::string Notice(const std::string& subject, const char* one = "sample", const char* many = "samples") const;

 private:
  long long nan_ = 0;
  long long positive_ = 0;
  long long negative_ = 0;
};

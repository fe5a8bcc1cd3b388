// The interactive record selection driven by scripted keys.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "noise/RecordSelection.h"
#include "noise/NoiseFixture.h"

namespace {

// Keys come from a script; '.' stands for a poll that finds no key.
class ScriptConsole : public SelectionConsole {
 public:
  explicit ScriptConsole(std::string keys) : keys_(keys.begin(), keys.end()) {}
  void ShowRecord(int h, int, const std::vector<double>&, bool, bool) override { shown += std::to_string(h); }
  void ReportBad() override { shown += "!"; }
  void Prompt(int) override {}
  void Echo(int key) override { echoed += static_cast<char>(key); }
  int WaitKey() override {
    while (!keys_.empty() && keys_.front() == '.') keys_.pop_front();
    if (keys_.empty()) return 'q';
    const int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  int PollKey() override {
    if (keys_.empty()) return 0;
    const int key = keys_.front();
    keys_.pop_front();
    return key == '.' ? 0 : key;
  }
  std::string shown;
  std::string echoed;

 private:
  std::deque<char> keys_;
};

// Six records of three points; record 3 jumps far outside the noise.
Recording Records() {
  return noisetest::MakeSeries({{0, 1, 0}, {1, 0, 1}, {0, 0, 1}, {50, 0, 0}, {1, 1, 0}, {0, 1, 1}});
}

TEST(RecordSelection, KeysDriveTheSelection) {
  const Recording rec = Records();
  const std::vector<double> reference(3, 1.0);
  struct Case {
    std::string keys;
    bool result;
    std::vector<std::int32_t> flags;
    std::string shown;
  } cases[] = {
      // A record taken after a bad one is compared with the bad one.
      {"ynyyyy", true, {1, 0, 1, 1, 1, 1}, "0123!4!5"},
      {"bnyyyy", true, {0, 0, 1, 1, 1, 1}, "01234!5"},  // b on the first record moves on untaken
      {"yyb", false, {1, 0, 0, 0, 0, 0}, "0121"},         // back to record 1; q when the script ends
      {"yys", true, {1, 1, 0, 0, 0, 0}, "012"},
      {"yyq", false, {1, 1, 0, 0, 0, 0}, "012"},
      // r takes on without asking; the bad record 3 stops for a key.
      {"r..n", true, {1, 1, 1, 0, 1, 1}, "0123!45"},
      // a with r: the bad record is skipped, the good ones taken.
      {"ar", true, {1, 1, 1, 0, 1, 1}, "0123!45"},
      // A key while running on stops it and shows the record again.
      {"r.xyyyy", true, {1, 1, 1, 1, 1, 1}, "01223!4!5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ScriptConsole console(c.keys);
    std::vector<std::int32_t> flags(6, 0);
    std::vector<double> sum(3, 0.0);
    SelectionOptions options;
    options.noiseMargin = 3.0;
    EXPECT_EQ(SelectRecords(rec, 0, 5, flags, sum, reference, options, console), c.result);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(console.shown, c.shown);
  }
}

TEST(RecordSelection, SumOfTakenRecordsAsShown) {
  Recording rec = Records();
  rec.GetEntry(1).SetChannelLeak(0, {10, 10, 10});
  ScriptConsole console("yyy");
  std::vector<std::int32_t> flags(6, 0);
  std::vector<double> sum(3, 99.0);
  SelectionOptions options;
  options.showLeakSubtracted = false;
  options.noiseMargin = 100;
  SelectRecords(rec, 0, 2, flags, sum, std::vector<double>(3, 1.0), options, console);
  EXPECT_EQ(sum, (std::vector<double>{11, 11, 12})) << "record 1 shown and summed with its leak";
}

}  // namespace

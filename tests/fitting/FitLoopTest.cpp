#include "fitting/FitLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/VudSettings.h"
#include "platform/Backend.h"
#include "platform/InputQuery.h"
#include "platform/System.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/fitting/PlatformFitLoopIo.h"

using platform::DialogAction;

namespace {

// The evaluations that check a best point of two parameters.
constexpr std::size_t kCheck = StationarityEvaluations(2);

// A bowl with its minimum at (3, 0.5); every evaluated point is kept.
class Bowl : public LoopFit {
 public:
  int Dimension() const override { return 2; }
  double Objective(const double* x) override {
    points.push_back({x[0], x[1]});
    return (x[0] - 3) * (x[0] - 3) + 10 * (x[1] - 0.5) * (x[1] - 0.5);
  }
  Prompt PromptFor(int i) const override { return i == 0 ? Prompt{"tau", true} : Prompt{"coeff", false}; }
  std::vector<std::vector<double>> points;
};

class FitLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::StopFlag() = 0; }
  void TearDown() override { platform::StopFlag() = 0; }

  // The platform's io, with the keys of each round (after the flush) from
  // `keys`, in order, 0 after them.
  FitLoopIo ScriptedKeys(std::vector<int> keys) {
    FitLoopIo io = PlatformFitLoopIo(settings);
    auto queue = std::make_shared<std::vector<int>>(std::move(keys));
    auto next = std::make_shared<std::size_t>(0);
    io.pollKey = [queue, next] { return *next < queue->size() ? (*queue)[(*next)++] : 0; };
    return io;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& t : ui.MainWindowTexts()) {
      EXPECT_EQ(t.x, 150);
      EXPECT_EQ(t.y, 100);
      texts.push_back(t.text);
    }
    return texts;
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  VudSettings settings;
  Bowl bowl;
  double start[2] = {1.0, 1.0};
  double step = 0.2;
};

}  // namespace

TEST_F(FitLoopTest, WithoutKeysMaxIterPlusOneRoundsAndTheBestOnceMore) {
  FitLoopIo io = ScriptedKeys({});
  const FitResult result = RunFitLoop(bowl, start, 50, step, io);
  const double value = result.value;
  EXPECT_EQ(result.end, FitEnd::IterationLimit) << "50 rounds do not find the minimum to 1e-10";
  EXPECT_EQ(bowl.End(), FitEnd::IterationLimit);
  EXPECT_EQ(bowl.EndWarning(), "Not converged: stopped at the iteration limit (50)");
  // 51 rounds, the check of the best point (FitEnd.h), the best once more.
  ASSERT_EQ(bowl.points.size(), 51u + kCheck + 1u);
  // The last evaluation is at the returned best point, which no round beat.
  EXPECT_EQ(bowl.points.back(), (std::vector<double>{start[0], start[1]}));
  for (std::size_t i = 0; i < 51; ++i) {
    const auto& p = bowl.points[i];
    EXPECT_GE((p[0] - 3) * (p[0] - 3) + 10 * (p[1] - 0.5) * (p[1] - 0.5), value);
  }
  EXPECT_LT(value, 0.05);
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "simplex descent");
  EXPECT_EQ(texts[1], "simplex descent: iteration 0");
}

TEST_F(FitLoopTest, RestartDrawsOneAndRunsTheFullLimitAgain) {
  // Round 0..4 without keys, 'r' in round 5.
  FitLoopIo io = ScriptedKeys({0, 0, 0, 0, 0, 'r'});
  RunFitLoop(bowl, start, 20, step, io);
  // 6 rounds, then rounds 1..20 after the restart, the check of the best
  // point, then the best once more.
  EXPECT_EQ(bowl.points.size(), 6u + 20u + kCheck + 1u);
  // The first evaluation after the restart is at the best point so far.
  const std::vector<std::string> texts = Texts();
  const std::string prefix = "simplex descent: iteration ";
  const auto iteration = [&](const std::string& text) {
    return text.starts_with(prefix) ? std::stoi(text.substr(prefix.size())) : -1;
  };
  std::size_t afterRestart = 0;
  for (std::size_t i = 1; i < texts.size(); ++i)
    if (iteration(texts[i]) == 1 && iteration(texts[i - 1]) > 1) afterRestart = i;
  EXPECT_GT(afterRestart, 0u) << "no 1 drawn after the restart";
}

TEST_F(FitLoopTest, OnlyStopEndsEarlyWithoutKeyboardInput) {
  struct Case {
    int allowKeys;
    bool holdS;
    int stopAtPoll;  // -1: never
    std::size_t evaluations;
  };
  const Case cases[] = {
      // Each run also checks its best point, which is no minimum.
      {1, true, -1, 2 + kCheck},    // s in the first round, then the best once more
      {0, true, -1, 42 + kCheck},   // s ignored: all 41 rounds
      {0, false, 5, 6 + kCheck},    // STOP at the fifth round's poll
      {1, false, -1, 42 + kCheck},
  };
  for (const Case& c : cases) {
    platform::StopFlag() = 0;
    settings.AllowKeyboardInput = c.allowKeys;
    ui.HoldKey(platform::KeyCodeOfChar('s'), c.holdS);
    Bowl fit;
    double x[2] = {1.0, 1.0};
    FitLoopIo io = PlatformFitLoopIo(settings);
    // Only the STOP poll processes events while the keyboard is off.
    if (c.stopAtPoll > 0) ui.PressStopAtPoll(c.stopAtPoll);
    RunFitLoop(fit, x, 40, step, io);
    EXPECT_EQ(fit.points.size(), c.evaluations) << c.allowKeys << c.holdS << c.stopAtPoll;
  }
  ui.HoldKey(platform::KeyCodeOfChar('s'), false);
}

// 'i': the rate is shown as its time constant and typed back as one; an
// answer of (nearly) 0 is kept as the rate itself. MAXITER and Step Size go
// into the settings.
TEST_F(FitLoopTest, EditKeyTakesTimeConstantsAndLimits) {
  struct Case {
    std::string answer;
    double rate;
  };
  const Case cases[] = {{"0", 0.0}, {"20", 0.05}, {"1e-70", 1e-70}, {"-4", -0.25}};
  for (const Case& c : cases) {
    ui.ClearRecords();
    Bowl fit;
    double x[2] = {0.25, 1.0};
    FitLoopIo io = ScriptedKeys({'i'});
    ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, c.answer)});  // tau
    ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "-7")});      // coeff
    ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "0")});       // MAXITER
    ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "-0.3")});    // Step Size
    double s = 0.2;
    RunFitLoop(fit, x, 10, s, io);
    ASSERT_EQ(ui.Dialogs().size(), 4u);
    // The prompts show the time constant of the rate and the plain value.
    EXPECT_EQ(ui.Dialogs()[0].finalStates.at(IODiag::kPromptId).text, "tau");
    EXPECT_EQ(ui.Dialogs()[1].finalStates.at(IODiag::kPromptId).text, "coeff");
    EXPECT_EQ(ui.Dialogs()[2].finalStates.at(IODiag::kPromptId).text, "MAXITER");
    EXPECT_EQ(ui.Dialogs()[3].finalStates.at(IODiag::kPromptId).text, "Step Size");
    // Round 0, then the restart at the edited point with MAXITER 1: rounds 1, 2 ... ends after 1.
    ASSERT_GE(fit.points.size(), 2u);
    EXPECT_EQ(fit.points[1][0], c.rate) << c.answer;
    EXPECT_EQ(fit.points[1][1], -7.0);
    EXPECT_EQ(fit.points.size(), 1u + 1u + kCheck + 1u);
    EXPECT_EQ(settings.MaxIter, 1);
    EXPECT_EQ(settings.StepSize, -0.3);
    EXPECT_EQ(s, 0.3);
  }
}

// The time constant offered for editing is 1/rate.
TEST_F(FitLoopTest, EditShowsTheTimeConstant) {
  double x[2] = {0.25, 1.0};
  FitLoopIo io = ScriptedKeys({'i'});
  ui.AnswerDialogCancel();
  ui.AnswerDialogCancel();
  ui.AnswerDialogCancel();
  ui.AnswerDialogCancel();
  RunFitLoop(bowl, x, 3, step, io);
  ASSERT_EQ(ui.Dialogs().size(), 4u);
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(IODiag::kValueId).text, "4");
  // Cancel everywhere changes nothing: the restart is at the best point.
  EXPECT_EQ(bowl.points[1], (std::vector<double>{0.25, 1.0}));
}

TEST_F(FitLoopTest, NothingToVaryEvaluatesOnce) {
  class Fixed : public LoopFit {
   public:
    int Dimension() const override { return 0; }
    double Objective(const double*) override {
      ++calls;
      return 4.0;
    }
    int calls = 0;
  } fit;
  FitLoopIo io = ScriptedKeys({});
  double none = 0;
  const FitResult result = RunFitLoop(fit, &none, 100, step, io);
  EXPECT_EQ(result.value, 4.0);
  EXPECT_EQ(result.end, FitEnd::Converged);
  EXPECT_EQ(fit.calls, 1);
}

// With room enough the loop ends on its own once the simplex has converged
// (and a restart at the best point has found nothing better): the minimum
// to the tolerances, no warning, far fewer rounds than the limit.
TEST_F(FitLoopTest, EndsWhenConvergedWithoutAWarning) {
  FitLoopIo io = ScriptedKeys({});
  const FitResult result = RunFitLoop(bowl, start, 100000, step, io);
  EXPECT_EQ(result.end, FitEnd::Converged);
  EXPECT_EQ(bowl.EndWarning(), "");
  EXPECT_LT(bowl.points.size(), 2000u);
  EXPECT_LT(result.value, 1e-12);
  EXPECT_NEAR(start[0], 3.0, 1e-6);
  EXPECT_NEAR(start[1], 0.5, 1e-6);
  // 's' ends a run that would converge: stopped by the user.
  Bowl again;
  double x[2] = {1.0, 1.0};
  FitLoopIo keys = ScriptedKeys({0, 0, 's'});
  RunFitLoop(again, x, 100000, step, keys);
  EXPECT_EQ(again.End(), FitEnd::Stopped);
  EXPECT_EQ(again.EndWarning(), "Not converged: stopped by the user");
  EXPECT_EQ(again.points.size(), 4u + kCheck);
}

// A converged simplex is checked by the fit: while the check finds the
// value still falling, the loop goes on from the best point. Its own test
// ends the loop Converged only once the check agrees. A check that never
// agrees lets the rounds run out; the best point is then judged by the rule
// of FitEnd.h, and this one is the bowl's minimum.
TEST_F(FitLoopTest, ConvergenceNeedsTheFitsCheck) {
  class CheckedBowl : public Bowl {
   public:
    bool SettleAtMinimum(double*, double&) override { return ++checks > refusals; }
    int refusals = 0;
    int checks = 0;
  };
  for (const int refusals : {0, 2, 1000}) {
    SCOPED_TRACE(refusals);
    CheckedBowl fit;
    fit.refusals = refusals;
    double x[2] = {1.0, 0.25};
    FitLoopIo io = ScriptedKeys({});
    const FitResult result = RunFitLoop(fit, x, 2000, step, io);
    EXPECT_GE(fit.checks, std::min(refusals, 1));
    // The loop asks no more once the check agrees.
    EXPECT_LE(fit.checks, refusals + 1);
    EXPECT_EQ(result.end, FitEnd::Converged);
    EXPECT_NEAR(x[0], 3.0, 1e-3);
    EXPECT_NEAR(x[1], 0.5, 1e-3);
  }
}

// A fit that can evaluate none of its points (it gives each the start's
// best, 1e300, or a NaN) has a flat simplex that would "converge" on the
// start point: the run ends Unevaluable instead, also when stopped, and
// the start point comes back. One point with a value is enough for a result.
TEST_F(FitLoopTest, NoPointEvaluatedIsNoResult) {
  class Flat : public Bowl {
   public:
    double Objective(const double* x) override {
      Bowl::Objective(x);
      if (x[0] == usable) return 5.0;
      return nan ? std::nan("") : 1e300;
    }
    double usable = -1.0;
    bool nan = false;
  };
  struct Case {
    const char* name;
    bool nan;
    bool stop;
    bool oneUsable;
  };
  const Case cases[] = {
      {"unusable values", false, false, false},
      {"not a number", true, false, false},
      {"stopped", false, true, false},
      {"the start usable", false, false, true},
  };
  for (const Case& c : cases) {
    Flat fit;
    fit.nan = c.nan;
    double x[2] = {1.0, 1.0};
    if (c.oneUsable) fit.usable = x[0];
    FitLoopIo io = ScriptedKeys(c.stop ? std::vector<int>{0, 's'} : std::vector<int>{});
    const FitResult result = RunFitLoop(fit, x, 2000, step, io);
    EXPECT_EQ(x[0], 1.0) << c.name;
    EXPECT_EQ(x[1], 1.0) << c.name;
    if (c.oneUsable) {
      EXPECT_NE(result.end, FitEnd::Unevaluable) << c.name;
      EXPECT_EQ(result.value, 5.0);
    } else {
      EXPECT_EQ(result.end, FitEnd::Unevaluable) << c.name;
      EXPECT_EQ(fit.EndWarning(), "Not converged: no trial point could be evaluated") << c.name;
    }
  }
  // Nothing to vary, and the one evaluation has no value.
  class FixedUnusable : public LoopFit {
   public:
    int Dimension() const override { return 0; }
    double Objective(const double*) override { return 1e300; }
  } fixed;
  FitLoopIo io = ScriptedKeys({});
  double none = 0;
  EXPECT_EQ(RunFitLoop(fixed, &none, 100, step, io).end, FitEnd::Unevaluable);
}

// Whether a run converged is decided at its best point, not by what ended
// the rounds: a run whose limit or STOP comes at the minimum has
// converged; one that stops short of it says so.
TEST_F(FitLoopTest, ConvergedWhereverTheRoundsEndAtTheMinimum) {
  class RaisedBowl : public Bowl {
   public:
    double Objective(const double* x) override { return 7.0 + Bowl::Objective(x); }
  };
  struct Case {
    const char* name;
    double x0, x1;
    int maxIter;
    std::vector<int> keys;
    const char* warning;
  };
  const Case cases[] = {
      {"limit at the minimum", 3.0, 0.5, 2, {}, ""},
      {"stopped at the minimum", 3.0, 0.5, 100, {0, 's'}, ""},
      {"limit far away", 1.0, 1.0, 2, {}, "Not converged: stopped at the iteration limit (2)"},
      {"stopped far away", 1.0, 1.0, 100, {0, 's'}, "Not converged: stopped by the user"},
  };
  for (const Case& c : cases) {
    RaisedBowl fit;
    double x[2] = {c.x0, c.x1};
    FitLoopIo io = ScriptedKeys(c.keys);
    RunFitLoop(fit, x, c.maxIter, step, io);
    EXPECT_EQ(fit.EndWarning(), c.warning) << c.name;
  }
}

// A fit that can reach the minimum by its own steps is asked to before the
// simplex moves, at the start and after each restart: where its steps
// settle the run ends there, Converged, without the simplex. A key or STOP
// that comes between its steps ends them; the loop then answers it. A run
// of one round only evaluates its start.
TEST_F(FitLoopTest, ReachesTheMinimumBeforeTheSimplexMoves) {
  // Two steps: half-way to the minimum, then onto it.
  class Reaching : public Bowl {
   public:
    bool ReachMinimum(double* best, double& bestValue, const std::function<bool()>& interrupted) override {
      ++asked;
      best[0] = (best[0] + 3.0) / 2.0;
      best[1] = (best[1] + 0.5) / 2.0;
      bestValue = Bowl::Objective(best);
      if (interrupted()) return false;
      best[0] = 3.0;
      best[1] = 0.5;
      bestValue = 0.0;
      return true;
    }
    int asked = 0;
  };
  struct Case {
    const char* name;
    int maxIter;
    std::vector<int> keys;  // the rounds' polls and those between the steps
    int asked;
    FitEnd end;
    bool atMinimum;
  };
  const Case cases[] = {
      {"no key", 100, {}, 1, FitEnd::Converged, true},
      {"r between the steps", 100, {0, 'r'}, 2, FitEnd::Converged, true},
      {"s between the steps", 100, {0, 's'}, 1, FitEnd::Stopped, false},
      {"one round", 0, {}, 0, FitEnd::IterationLimit, false},
  };
  for (const Case& c : cases) {
    Reaching fit;
    double x[2] = {1.0, 1.0};
    FitLoopIo io = ScriptedKeys(c.keys);
    const FitResult result = RunFitLoop(fit, x, c.maxIter, step, io);
    EXPECT_EQ(fit.asked, c.asked) << c.name;
    EXPECT_EQ(result.end, c.end) << c.name;
    EXPECT_EQ(x[0] == 3.0 && x[1] == 0.5, c.atMinimum) << c.name;
  }
  // Without a key the simplex never moved: the start, then the minimum once more.
  Reaching fit;
  double x[2] = {1.0, 1.0};
  FitLoopIo io = ScriptedKeys({});
  RunFitLoop(fit, x, 100, step, io);
  EXPECT_EQ(fit.points, (std::vector<std::vector<double>>{{1.0, 1.0}, {2.0, 0.75}, {3.0, 0.5}}));
}

// How each fit says it can be stopped: STOP while its window is up, s while
// keyboard input is on, Esc where that ends the fit too; nothing where
// nothing ends it.
TEST(FitStopHint, NamesWhatEndsTheFit) {
  struct Case {
    bool stop, s, esc;
    const char* hint;
  };
  const Case cases[] = {
      {false, true, false, "(s ends the fit)"},
      {true, true, false, "(STOP or s ends the fit)"},
      {true, false, true, "(STOP or Esc ends the fit)"},
      {true, true, true, "(STOP, s or Esc ends the fit)"},
      {true, false, false, "(STOP ends the fit)"},
      {false, false, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitStopHint(c.stop, c.s, c.esc), c.hint) << c.stop << c.s << c.esc;
    const std::string progress = FitProgressText("12", FitStopHint(c.stop, c.s, c.esc));
    EXPECT_EQ(progress, c.hint[0] ? std::string("12   ") + c.hint : "12");
  }
}

// The stop check of a fit command lets the window take its events once per
// tenth of a second of the backend's clock (the scripted clock moves 10 ms
// at each reading, one reading per question), sees STOP at the pass that
// brings it, and keeps the stop once seen; s stops too, another key waits
// for the loop's own poll, and with the keyboard off no key does anything.
TEST_F(FitLoopTest, StopCheckPassesEventsEveryTenthOfASecondAndKeepsTheStop) {
  FitStopCheck check(settings);
  const int before = ui.Polls();
  ui.PressStopAtPoll(3);
  int firstStop = 0;
  for (int ask = 1; ask <= 100; ++ask)
    if (check.Stopped() && firstStop == 0) firstStop = ask;
  EXPECT_EQ(ui.Polls() - before, 10) << "one pass per ten questions";
  EXPECT_EQ(firstStop, 30) << "at the third pass";
  platform::StopFlag() = 0;
  EXPECT_TRUE(check.Stopped()) << "a stop stays";

  struct KeyCase {
    int allowKeys;
    char key;
    bool stopped;
    int polled;  // PollKey after Stopped
  };
  const KeyCase keys[] = {{1, 's', true, 0}, {1, 'r', false, 'r'}, {0, 's', false, 0}, {0, 'r', false, 0}};
  for (const KeyCase& k : keys) {
    settings.AllowKeyboardInput = k.allowKeys;
    FitStopCheck fresh(settings);
    ui.PressKey(platform::KeyCodeOfChar(k.key));
    EXPECT_EQ(fresh.Stopped(), k.stopped) << k.allowKeys << k.key;
    EXPECT_EQ(fresh.PollKey(), k.polled) << k.allowKeys << k.key;
    EXPECT_EQ(fresh.PollKey(), 0) << "once";
    EXPECT_EQ(fresh.Hint(), k.allowKeys ? "(s ends the fit)" : "") << "no STOP window without a main frame";
    ui.HoldKey(platform::KeyCodeOfChar(k.key), false);
  }
}

// Through the fit command's io the loop's progress names how to stop it,
// and a stop that the check sees inside a long evaluation ends the run at
// that round, its best point kept and not judged: only the best once more
// is evaluated. The same run unstopped judges its end point.
TEST_F(FitLoopTest, CommandIoShowsHowToStopAndEndsAtAStopSeenInsideAnEvaluation) {
  for (const int allowKeys : {1, 0}) {
    ui.ClearRecords();
    settings.AllowKeyboardInput = allowKeys;
    Bowl fit;
    double x[2] = {1.0, 1.0};
    FitLoopIo io = LiveFitLoopIo(settings);
    RunFitLoop(fit, x, 5, step, io);
    const std::vector<std::string> texts = Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], allowKeys ? "simplex descent   (s ends the fit)" : "simplex descent");
    EXPECT_EQ(texts[1], allowKeys ? "simplex descent: iteration 0   (s ends the fit)" : "simplex descent: iteration 0");
  }

  // An evaluation that asks the stop check 30 times, as a long one does.
  class LongBowl : public Bowl {
   public:
    explicit LongBowl(FitLoopIo& io) : io_(io) {}
    double Objective(const double* x) override {
      for (int piece = 0; piece < 30; ++piece) FitStopChecked(io_);
      return Bowl::Objective(x);
    }

   private:
    FitLoopIo& io_;
  };
  settings.AllowKeyboardInput = 0;
  for (const bool stop : {true, false}) {
    platform::StopFlag() = 0;
    FitLoopIo io = LiveFitLoopIo(settings);
    LongBowl fit(io);
    double x[2] = {1.0, 1.0};
    // 32 questions a round (30 in the evaluation, the key poll and STOP's):
    // the 31st pass, at the 310th question, comes in the tenth evaluation.
    if (stop) ui.PressStopAtPoll(31);
    const FitResult result = RunFitLoop(fit, x, 40, step, io);
    if (stop) {
      EXPECT_EQ(result.end, FitEnd::Stopped);
      EXPECT_EQ(fit.EndWarning(), "Not converged: stopped by the user");
      ASSERT_EQ(fit.points.size(), 10u + 1u) << "the round of the stop, then the best once more";
    } else {
      EXPECT_EQ(fit.points.size(), 41u + kCheck + 1u);
    }
    const double best = result.value;
    const std::size_t rounds = stop ? 10u : 41u;
    for (std::size_t i = 0; i < rounds; ++i) {
      const auto& p = fit.points[i];
      EXPECT_GE((p[0] - 3) * (p[0] - 3) + 10 * (p[1] - 0.5) * (p[1] - 0.5), best) << "the best point is kept";
    }
  }
  platform::StopFlag() = 0;
}

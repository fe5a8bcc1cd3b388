// The interactive loop that every simplex fit runs: it evaluates the fit's
// objective, keeps the best point, shows the iteration at which the best
// value last improved, and answers the user's keys and the STOP button.
// Written once; each fit supplies its part through LoopFit:
//
//   class MyFit : public LoopFit {
//     int Dimension() const override;                   // parameters the simplex varies
//     double Objective(const double* x) override;       // fills the fit's outputs for x
//     Prompt PromptFor(int i) const override;           // what 'i' asks for parameter i
//     bool HasCommonTrace() const override;             // key 'g' (optional)
//     void ComputeCommonTrace(const double* best) override;
//     bool StopRequested() override;                    // an engine's own stop (optional)
//   };
//   FitResult result = RunFitLoop(fit, point, maxIter, step, io);  // point: start in, best out
//   ... the fit's own output step, from the outputs of the last evaluation;
//   FitEndWarning(result.end, maxIter) beside the result when it is not
//   converged
//
// Each round: value = Objective(x); a value below the best makes x the best
// point and draws the iteration number at (150, 100) of the main window,
// followed by how to stop the fit (FitLoopIo::stopHint);
// Simplex::Step; then the keys (only while AllowKeyboardInput is on) and
// STOP:
//   s or STOP  end after this round;
//   r          restart the simplex at the best point, the best value forgotten
//              (so the next evaluation is the new best and draws 1);
//   i          edit the parameters ("tau" and the like; a rate is shown and
//              typed as its time constant 1/rate, an answer of magnitude
//              <= 1e-60 is kept as the rate itself), then "MAXITER" (at least
//              1) and "Step Size", stored into MaxIter and StepSize; restart
//              at the edited best point;
//   g          fits with a common trace: estimate it at the best point, then
//              restart there.
// Before the simplex moves (at the start and after each restart) the fit
// may take its best point to the minimum by faster means (ReachMinimum),
// polling the keys and STOP between its steps; when that point is
// stationary the loop ends there, Converged.
// The loop ends when the simplex has converged (SimplexWatch: the spread
// of values and vertices within the tolerances, confirmed by one restart
// at the best point that gains nothing, and by the fit's SettleAtMinimum),
// when it can descend no further,
// or after round maxIter (maxIter + 1 evaluations without keys). A run
// that did not end converged is then judged at its best point by the rule
// of FitEnd.h (JudgeFitEnd, a few evaluations around it): a best point at
// the minimum has converged, whether the limit, a stall or STOP ended the
// rounds. A stop that the io's stopCheck has seen (the user's, from its
// keys or STOP, also one seen inside a long evaluation) ends the run
// Stopped without that judgement, and the judgement itself asks the
// stopCheck between its evaluations. The best point is then evaluated once more, so that the fit's
// outputs belong to it; that value is returned with how the loop ended. A fit with no
// parameter to vary makes only that last evaluation (Converged). A run in
// which no value fell below the start's best (FitLoopOptions::startBest,
// at or above every value a fit gives to a point it cannot evaluate) ends
// Unevaluable, whatever else ended it.
#pragma once

#include <functional>
#include <string>

#include "fitting/FitEnd.h"
#include "fitting/Simplex.h"

class VudSettings;

// What the loop needs of the desktop. PlatformFitLoopIo (shell/fitting)
// fills every member from the platform layer; a test may replace any.
struct FitLoopIo {
  // AllowKeyboardInput is read from here; 'i' writes MaxIter and StepSize.
  VudSettings* settings = nullptr;
  // The key's code (Keys.h: 's', 'r', 'i', 'g', ...), 0 when none.
  std::function<int()> pollKey;
  // Keys pressed before the fit do not act in it.
  std::function<void()> flushKeys;
  std::function<bool()> stopPressed;
  // Draws the text at (x, y) of the main window's client area.
  std::function<void(int x, int y, const std::string& text)> showText;
  // InputQuery: IDOK when answered.
  std::function<int(double& value, const std::string& prompt)> askDouble;
  std::function<int(int& value, const std::string& prompt)> askInt;
  // Asked between the pieces of a fit's work that the rounds do not cover
  // (the evaluations that judge the end point, blocks of one long
  // evaluation, the steps of a search): lets the window take its events
  // when they are due and tells whether the user has stopped the fit
  // (STOP or s; once stopped, it stays stopped). Null: not asked.
  std::function<bool()> stopCheck;
  // How the user stops the fit (FitStopHint), shown after the progress;
  // null or empty: nothing shown.
  std::function<std::string()> stopHint;
};

// Draws a fit's progress (its phase, and how far it is: "simplex descent:
// iteration 12"; never a bare number) with the io's stop hint at
// (150, 100) of the main window, as the loop does: the fits with loops of
// their own show theirs through here.
void ShowFitProgress(const FitLoopIo& io, const std::string& progress);
// io.stopCheck, false where there is none.
inline bool FitStopChecked(const FitLoopIo& io) { return io.stopCheck && io.stopCheck(); }

class LoopFit {
 public:
  struct Prompt {
    const char* text = "tau";
    // Shown and typed as the time constant 1/value.
    bool rate = true;
  };

  virtual ~LoopFit() = default;
  virtual int Dimension() const = 0;
  virtual double Objective(const double* x) = 0;
  virtual Prompt PromptFor(int i) const { return {}; }
  virtual bool HasCommonTrace() const { return false; }
  virtual void ComputeCommonTrace(const double* best) {}
  virtual bool StopRequested() { return false; }
  // Asked when the simplex has converged at best[0..Dimension()-1], whose
  // value is bestValue: a fit that can check the minimum by other means
  // may move both to a lower point. True when the value has stopped
  // falling there (the run ends Converged), false when it still falls (the
  // loop goes on from the new best point).
  virtual bool SettleAtMinimum(double* best, double& bestValue) { return true; }
  // Asked once the loop has the value of its start point, and again once a
  // restart ('r', 'i', 'g') has it, before the simplex moves (not in a run
  // of one round): a fit that can descend faster by other means
  // (Gauss-Newton steps) may move best and bestValue to a lower point. True
  // when that point is a stationary point (the run ends Converged there
  // without the simplex), false when the simplex is to go on from it. The
  // fit asks `interrupted` between its steps and returns false at once when
  // it answers true: the user pressed a key or STOP, which the loop then
  // answers.
  virtual bool ReachMinimum(double* best, double& bestValue, const std::function<bool()>& interrupted) {
    return false;
  }

  // How the last run on this fit ended (RunFitLoop sets it; an engine with
  // a minimiser of its own sets it itself), and the line its caller shows
  // beside the result: empty when the run converged.
  FitEnd End() const { return end_; }
  // The iteration limit that went with it.
  int Limit() const { return limit_; }
  std::string EndWarning() const { return FitEndWarning(end_, limit_); }
  void SetEnd(FitEnd end, int limit) {
    end_ = end;
    limit_ = limit;
  }

 private:
  FitEnd end_ = FitEnd::Converged;
  int limit_ = 0;
};

struct FitLoopOptions {
  // The best value before the first evaluation; a point must have a lower
  // one to count as evaluated.
  double startBest = 1e300;
  // Draw the iteration numbers (and five blanks at the start), flush the keys.
  bool showProgress = true;
  // r, i and g act; without them only s and STOP do.
  bool editKeys = true;
  // r acts also without the other edit keys.
  bool restartKey = false;
  // When the simplex has converged.
  SimplexTolerances tolerances;
};

inline constexpr int kFitLoopTextX = 150;
inline constexpr int kFitLoopTextY = 100;

// The relative simplex step a fit starts with: |StepSize| of the settings,
// 0.2 without them.
double LoopStepSize(const FitLoopIo& io);

// Runs the loop from point[0..Dimension()-1] with the relative simplex step
// `step` (a restart after 'i' uses and returns the step typed there). On
// return point holds the best point; the result is the objective there and
// how the loop ended.
FitResult RunFitLoop(LoopFit& fit, double* point, int maxIter, double& step, FitLoopIo& io,
                     const FitLoopOptions& options = {});

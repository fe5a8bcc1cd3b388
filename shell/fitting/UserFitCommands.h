// The menu commands of the user-function, filtered, conjugate-gradient, RC
// and polynomial fits and of Erev (MoreAnalysis, Analysis and Even More
// Analysis menus).
#pragma once

namespace user_fit_command {
inline constexpr int kFitExpsCgDescent = 34069;       // "&Analysis/Special Exps/Fit exps cg_descent"
inline constexpr int kFitPolynomial = 34101;          // "&MoreAnalysis/Fit&Polynomial\tCtrl+P"
inline constexpr int kFitWithUserFunction = 34102;    // "&MoreAnalysis/Fit Trace with &user function\tCtrl+U"
inline constexpr int kFitFilteredUserDefined = 34103;  // "&MoreAnalysis/Fit Filtered (User defined)\tI"
inline constexpr int kErev = 34104;                   // "&MoreAnalysis/Erev"
inline constexpr int kFilteredExp = 34120;            // "&MoreAnalysis/rarely used/Filtered E&xp"
inline constexpr int kFitRcFilteredCommonExps = 34152;  // ".../rarely used/Fit &RC filtered, common exps"
}  // namespace user_fit_command

namespace derived_trace_command {
inline constexpr int kCalculateMean = 34035;            // "&Edit/Calculate &Mean\tF3"
inline constexpr int kDifferentiate = 34045;            // "&Edit/rarely used/&Differentiate"
inline constexpr int kSimpleDifferentiate = 34046;      // "&Edit/rarely used/Simple Differentiate"
inline constexpr int kIntegrate = 34095;                // "&MoreAnalysis/Integrate"
inline constexpr int kSubtractPolyAndIntegrate = 34096;  // "&MoreAnalysis/Subtract Poly and Integrate"
}  // namespace derived_trace_command

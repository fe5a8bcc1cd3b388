// The menu commands of the exponential fits (Analysis, MoreAnalysis and
// Even More Analysis menus).
#pragma once

namespace exp_fit_command {
inline constexpr int kFitExponential = 34058;        // "&Analysis/Fit &Exponential\tCtrl+E"
inline constexpr int kFitCommonExps = 34059;         // "&Analysis/&Fit common exp(s)\tC"
inline constexpr int kClearFit = 34060;              // "&Analysis/&Clear fit"
inline constexpr int kFitExpsFixOne = 34063;         // "&Analysis/Special Exps/Fit exps, fix one"
inline constexpr int kFitCommonExpsZeroSlope = 34064;  // ".../Fit common exps with DI(0)=0"
inline constexpr int kCommonExpsOneFixed = 34065;    // ".../Common exps with one fixe&d\tD"
inline constexpr int kFitExpsZeroSlope = 34066;      // ".../Fit exps with DI(0)=0\tCtrl+D"
inline constexpr int kFitProductTwoExps = 34067;     // ".../Fit &product of 2 exps"
inline constexpr int kProductTwoExpsFixOne = 34068;  // ".../Product 2 exps, fix one"
inline constexpr int kFitEnvelope = 34070;           // "&Analysis/Envelope/Fit En&velope (fixed taus)\tCtrl+K"
inline constexpr int kFitEnvelopeFreeTaus = 34071;   // "&Analysis/Envelope/Fit Envelope (free taus)"
inline constexpr int kEnvelopeZeroSlope = 34072;     // "&Analysis/Envelope/Envelope with DI(0)=0"
inline constexpr int kFitTwoCloseExps = 34105;       // "&MoreAnalysis/2 close epxs/Fit&2CloseExps\tCtrl+2"
inline constexpr int kCloseExpsEnvelopeFixed = 34106;  // ".../Fit2CloseExps Envel. (fixed tau)"
inline constexpr int kCloseExpsEnvelopeFree = 34107;   // ".../Fit2CloseExps Envel. (free tau)"
inline constexpr int kFitTwoCommonCloseExps = 34108;   // ".../Fit2CommonCloseExps"
inline constexpr int kConvertProductParams = 34119;    // "&MoreAnalysis/rarely used/C&onvertProductParams\tCtrl+Q"
inline constexpr int kSpecialProductTwoExp = 34144;    // "Eve&n More Analysis/S&pecialProductTwoExp\tShift+2"
}  // namespace exp_fit_command

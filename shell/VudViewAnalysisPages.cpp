// The plot pages of the series analyses and the pane buttons that act on
// their results. Until an analysis draws its page, the page shows its empty
// plot frame.
#include "shell/VudView.h"

using platform::Canvas;

void CVudView::DrawDwellTimePage(Canvas& dc) { DrawPageFrame(dc); }

void CVudView::DrawBinomialFitPage(Canvas& dc) { DrawPageFrame(dc); }


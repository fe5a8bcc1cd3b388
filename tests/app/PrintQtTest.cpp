// Printing on Qt Print Support, offscreen: the analysis page and the trace
// pane printed from the File menu into PDF files (the print dialog answered
// by the test) and what the pages hold, read back with poppler's pdftotext
// and pdftoppm; the preview, and the PDF a printer-less direct print leaves.
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegularExpression>
#include <optional>

#include "AppQtFixture.h"
#include "platform/Printer.h"
#include "support/TempDir.h"

namespace {

using vudtest::SampleQtTest;
using vudtest::FindAction;
using vudtest::Settle;

struct Pdf {
  bool isPdf = false;
  int pages = 0;
};

// The page objects of a PDF file ("/Type /Page", not "/Pages").
Pdf ReadPdf(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
  return {bytes.startsWith("%PDF-"), static_cast<int>(QString::fromLatin1(bytes).count(page))};
}

// A word of a PDF page and its box, in points from the page's top left.
struct PdfWord {
  std::string text;
  double xMin, yMin, xMax, yMax;
};

struct PdfPage {
  double width = 0, height = 0;
  std::vector<PdfWord> words;
};

// Runs a poppler tool; false when it is not there or fails.
bool Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool HasPoppler() {
  return Run(QStringLiteral("pdftotext"), {QStringLiteral("-v")}) &&
         Run(QStringLiteral("pdftoppm"), {QStringLiteral("-v")});
}

double Attribute(const QString& line, const QString& name) {
  const QRegularExpression re(name + QStringLiteral("=\"([-0-9.]+)\""));
  return re.match(line).captured(1).toDouble();
}

// The words of every page, as pdftotext -bbox finds them.
std::vector<PdfPage> PdfWords(const std::string& pdf, const std::string& html) {
  Run(QStringLiteral("pdftotext"),
      {QStringLiteral("-bbox"), QString::fromStdString(pdf), QString::fromStdString(html)});
  QFile file(QString::fromStdString(html));
  std::vector<PdfPage> pages;
  if (!file.open(QIODevice::ReadOnly)) return pages;
  static const QRegularExpression word(QStringLiteral(">([^<]*)</word>"));
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    if (line.contains(QStringLiteral("<page "))) {
      pages.push_back({Attribute(line, QStringLiteral("width")), Attribute(line, QStringLiteral("height")), {}});
    } else if (line.contains(QStringLiteral("<word ")) && !pages.empty()) {
      pages.back().words.push_back({word.match(line).captured(1).toStdString(), Attribute(line, QStringLiteral("xMin")),
                                    Attribute(line, QStringLiteral("yMin")), Attribute(line, QStringLiteral("xMax")),
                                    Attribute(line, QStringLiteral("yMax"))});
    }
  }
  return pages;
}

// Page 1 rendered at `dpi` by pdftoppm.
QImage RenderFirstPage(const std::string& pdf, const std::string& prefix, int dpi) {
  Run(QStringLiteral("pdftoppm"),
      {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
       QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile"), QString::fromStdString(pdf),
       QString::fromStdString(prefix)});
  return QImage(QString::fromStdString(prefix + ".png"));
}

int DarkPixels(const QImage& image, const QRect& area) {
  int dark = 0;
  for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
    for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x)
      if (qGray(image.pixel(x, y)) < 200) ++dark;
  return dark;
}

class PrintQtTest : public SampleQtTest {
 protected:
  void SetUp() override {
    SampleQtTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    splitt->GetDoc()->seriesSelected = 1;
    splitt->GetDoc()->selectedIndex = 0;
    splitt->RedrawPanes();
    Settle();
  }

  // The print dialog prints into `pdf`, noting the trace pane's printing flag.
  void PrintInto(const std::string& pdf) {
    backend.SetPrintDialogResponder([this, pdf](QDialog& dialog) {
      auto* print = qobject_cast<QPrintDialog*>(&dialog);
      if (!print) return;
      flagInDialog = splitt->GetLowerView()->printing;
      layout = print->printer()->pageLayout();
      print->printer()->setOutputFormat(QPrinter::PdfFormat);
      print->printer()->setOutputFileName(QString::fromStdString(pdf));
      // As OK, without the dialog's own fields, which were never shown.
      print->done(QDialog::Accepted);
    });
  }
  void ClickPrint() {
    QAction* item = FindAction(Frame().MainWidget()->menuBar()->actions(), view_command::kFilePrint);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    Settle();
  }

  std::optional<int> flagInDialog;
  QPageLayout layout;  // of the last page printed
  TempDir temp;
};

TEST_F(PrintQtTest, TheAnalysisPageAndTheTracesPrintIntoPdfFiles) {
  auto& child = dynamic_cast<platform::QtMdiChild&>(*Frame().ActiveChild());
  const struct {
    const char* file;
    platform::Window* pane;
  } cases[] = {
      {"analysis.pdf", splitt->GetMainView()},
      {"traces.pdf", splitt->GetLowerView()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    child.SetActivePane(*c.pane);
    const std::string pdf = temp.File(c.file);
    PrintInto(pdf);
    flagInDialog.reset();
    ClickPrint();
    const Pdf printed = ReadPdf(pdf);
    EXPECT_TRUE(printed.isPdf);
    EXPECT_EQ(printed.pages, 1) << "one page per printed page";
    EXPECT_EQ(flagInDialog, c.pane == splitt->GetLowerView() ? 1 : 0) << "the trace pane's job runs";
    EXPECT_EQ(splitt->GetLowerView()->printing, 0) << "and is over";
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.front());
  }
  EXPECT_GT(QFileInfo(QString::fromStdString(temp.File("traces.pdf"))).size(), 1000) << "the traces drawn";

  // A cancelled dialog prints nothing and ends the job all the same.
  child.SetActivePane(*splitt->GetLowerView());
  backend.SetPrintDialogResponder([](QDialog& dialog) { dialog.reject(); });
  ClickPrint();
  EXPECT_EQ(splitt->GetLowerView()->printing, 0);
  EXPECT_TRUE(messages.empty());
}

// The pages hold what the panes show, laid out on the paper in fonts of
// a reading size: the general page of series 1 with a line per entry, and
// the traces of series 1 across the width of the page with scale bars.
TEST_F(PrintQtTest, ThePrintedPagesHoldTheTextAndTheTraces) {
  if (!HasPoppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdftoppm) is not installed";
  auto& child = dynamic_cast<platform::QtMdiChild&>(*Frame().ActiveChild());
  const std::string text = temp.File("text.pdf");
  const std::string traces = temp.File("traces.pdf");
  for (const auto& [pane, pdf] : {std::pair<platform::Window*, std::string>{splitt->GetMainView(), text},
                                  std::pair<platform::Window*, std::string>{splitt->GetLowerView(), traces}}) {
    child.SetActivePane(*pane);
    PrintInto(pdf);
    ClickPrint();
  }
  ASSERT_TRUE(messages.empty()) << messages.front();

  const std::vector<PdfPage> textPages = PdfWords(text, temp.File("text.html"));
  ASSERT_EQ(textPages.size(), 1u);
  const PdfPage& page = textPages[0];
  ASSERT_GT(page.width, 500.0) << "A4 or letter, in points";
  int entries = 0;
  bool series = false;
  for (const PdfWord& w : page.words) {
    SCOPED_TRACE(w.text);
    EXPECT_GE(w.xMin, 0.0);
    EXPECT_GE(w.yMin, 0.0);
    EXPECT_LE(w.xMax, page.width) << "within the page";
    EXPECT_LE(w.yMax, page.height);
    // A word's box is about its font's size: 10.5 points for the pane's text.
    EXPECT_GT(w.yMax - w.yMin, 6.0);
    EXPECT_LT(w.yMax - w.yMin, 16.0);
    entries += w.text == "entry:";
    series = series || w.text == "Series";
  }
  EXPECT_TRUE(series) << "the series overview's first line";
  EXPECT_EQ(entries, 10) << "a line for every entry of series 1";

  const std::vector<PdfPage> tracePages = PdfWords(traces, temp.File("traces.html"));
  ASSERT_EQ(tracePages.size(), 1u);
  bool seconds = false, amperes = false;
  for (const PdfWord& w : tracePages[0].words) {
    seconds = seconds || (w.text.size() >= 1 && w.text.back() == 's');
    amperes = amperes || (w.text.size() >= 1 && w.text.back() == 'A');
    EXPECT_LE(w.xMax, tracePages[0].width);
    EXPECT_LT(w.yMax - w.yMin, 16.0) << w.text;
  }
  EXPECT_TRUE(seconds && amperes) << "the labels of both scale bars";
  const QImage image = RenderFirstPage(traces, temp.File("traces"), 72);
  ASSERT_FALSE(image.isNull());
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  image.save(folder + QStringLiteral("/traces-printed.png"), "PNG");
  RenderFirstPage(text, (folder + QStringLiteral("/text-printed")).toStdString(), 72);
  // At 72 dpi a pixel is a point. The traces run across the printable
  // width in a frame at the top, the frame's bottom where the pane's shape
  // puts it; below it the caption, and then blank paper.
  const QRectF printable = layout.paintRect(QPageLayout::Point);
  const platform::Size units{static_cast<int>(printable.width() * platform::kPageUnitsPerInch / 72),
                             static_cast<int>(printable.height() * platform::kPageUnitsPerInch / 72)};
  const int bottom = static_cast<int>(printable.top() + splitt->GetLowerView()->PrintedArea(units).cy * 0.75);
  const int left = static_cast<int>(printable.left());
  const int width = static_cast<int>(printable.width());
  ASSERT_LT(bottom, image.height() - 40);
  EXPECT_GT(DarkPixels(image, QRect(left, bottom - 1, width, 3)), width * 9 / 10) << "the frame's bottom";
  for (int strip = 0; strip < 8; ++strip) {
    const QRect area(left + width / 10 + strip * width / 10, static_cast<int>(printable.top()) + 3, width / 10,
                     bottom - static_cast<int>(printable.top()) - 6);
    EXPECT_GT(DarkPixels(image, area), 5) << "strip " << strip << " of the traces";
  }
  EXPECT_GT(DarkPixels(image, QRect(left, bottom + 2, width, 16)), 5) << "the caption";
  EXPECT_EQ(DarkPixels(image, QRect(0, bottom + 24, image.width(), image.height())), 0);
  EXPECT_EQ(DarkPixels(image, QRect(0, 0, left - 1, image.height())), 0) << "nothing in the left margin";
}

TEST_F(PrintQtTest, ThePreviewShowsOnePage) {
  int pages = 0;
  std::optional<int> flag;
  backend.SetPrintDialogResponder([&](QDialog& dialog) {
    auto* preview = dialog.findChild<QPrintPreviewWidget*>();
    if (!preview) return;
    dialog.resize(700, 900);
    preview->updatePreview();
    preview->fitToWidth();
    pages = preview->pageCount();
    flag = splitt->GetLowerView()->printing;
    const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    preview->grab().save(folder + QStringLiteral("/traces-preview.png"), "PNG");
  });
  dynamic_cast<platform::QtMdiChild&>(*Frame().ActiveChild()).SetActivePane(*splitt->GetLowerView());
  QAction* item = FindAction(Frame().MainWidget()->menuBar()->actions(), view_command::kFilePrintPreview);
  ASSERT_NE(item, nullptr);
  item->trigger();
  Settle();
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(splitt->GetLowerView()->printing, 0);
}

TEST_F(PrintQtTest, PrintSetupAsksForThePage) {
  QString shown;
  backend.SetPrintDialogResponder([&](QDialog& dialog) {
    if (qobject_cast<QPageSetupDialog*>(&dialog)) shown = dialog.windowTitle();
    dialog.reject();
  });
  QAction* item = FindAction(Frame().MainWidget()->menuBar()->actions(), app_command::kPrintSetup);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  Settle();
  EXPECT_EQ(shown, QStringLiteral("Print Setup"));
}

TEST_F(PrintQtTest, AJobIntoAPdfFileHasOnePagePerPrintedPage) {
  // What a direct print without a printer leaves behind.
  for (int count : {1, 3}) {
    platform::PrintJob job;
    job.title = "sample.dat";
    job.pageCount = count;
    int drawn = 0;
    // The printable area of the paper in 1/96 inch, inside the margins of 15 mm.
    QPrinter paper(QPrinter::HighResolution);
    paper.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    const QRectF printable = paper.pageLayout().paintRectPixels(paper.resolution());
    const double perUnit = static_cast<double>(paper.resolution()) / platform::kPageUnitsPerInch;
    job.drawPage = [&](platform::Canvas& page, int index) {
      EXPECT_EQ(index, drawn++);
      EXPECT_NEAR(page.GetSize().cx, printable.width() / perUnit, 1.0);
      EXPECT_NEAR(page.GetSize().cy, printable.height() / perUnit, 1.0);
      page.Line(0, 0, 400, 300);
      page.TextOut(10, 10, "page " + std::to_string(index + 1));
    };
    job.pdfFile = temp.File("job" + std::to_string(count) + ".pdf");
    EXPECT_EQ(backend.Print(job, platform::PrintMode::Direct), platform::PrintResult::Printed);
    EXPECT_EQ(drawn, count);
    const Pdf printed = ReadPdf(job.pdfFile);
    EXPECT_TRUE(printed.isPdf);
    EXPECT_EQ(printed.pages, count);
  }
  platform::PrintJob unwritable;
  unwritable.pdfFile = temp.File("no/such/folder/job.pdf");
  unwritable.drawPage = [](platform::Canvas&, int) {};
  EXPECT_EQ(backend.Print(unwritable, platform::PrintMode::Direct), platform::PrintResult::Failed);
}

}  // namespace

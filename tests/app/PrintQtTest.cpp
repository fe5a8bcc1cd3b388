// Printing on Qt Print Support, offscreen: the analysis page and the trace
// pane printed from the File menu into PDF files (the print dialog answered
// by the test), the preview, and the PDF a printer-less direct print leaves.
#include "shell/Splitt.h"
#include "shell/Traces.h"
#include "shell/VudDoc.h"
#include "shell/VudView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

using vudtest::AppQtTest;
using vudtest::FindAction;
using vudtest::kSample;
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

class PrintQtTest : public AppQtTest {
 protected:
  void SetUp() override {
    AppQtTest::SetUp();
    if (!QFileInfo::exists(QString::fromStdString(kSample))) GTEST_SKIP() << "the sample recording was not built";
    ASSERT_TRUE(app->InitInstance({kSample}));
    Settle();
    splitt = app->GetActiveChildFrame();
    ASSERT_NE(splitt, nullptr);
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

  Splitt* splitt = nullptr;
  std::optional<int> flagInDialog;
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
    job.extent = {400, 300};
    job.pageCount = count;
    int drawn = 0;
    job.drawPage = [&](platform::Canvas& page, int index) {
      EXPECT_EQ(index, drawn++);
      EXPECT_EQ(page.GetSize(), (platform::Size{400, 300})) << "the job's own coordinates";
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

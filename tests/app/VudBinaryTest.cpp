// The vud program starts without a display, with or without a recording
// (also one it cannot read), and ends cleanly when asked; it prints a
// recording in batch and ends by itself.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "AppTestSupport.h"

TEST(VudBinary, StartsOffscreenAndQuitsCleanly) {
  vudtest::App();
  QTemporaryDir config;  // keeps the user's own profile out of the test
  ASSERT_TRUE(config.isValid());
  const QString sample = QStringLiteral(VUD_BINARY_DIR "/tools/make-sample/sample.dat");
  std::vector<QStringList> argumentLists = {{}, {QStringLiteral("/nonexistent/recording.dat")}};
  if (QFileInfo::exists(sample)) argumentLists.push_back({sample});
  for (const QStringList& arguments : argumentLists) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VUD_QUIT_AFTER_MS", "300");
    environment.insert("XDG_CONFIG_HOME", config.path());
    QProcess vud;
    vud.setProcessEnvironment(environment);
    vud.setProcessChannelMode(QProcess::ForwardedChannels);
    vud.start(QStringLiteral(VUD_BINARY_DIR "/app/vud"), arguments);
    ASSERT_TRUE(vud.waitForStarted()) << vud.errorString().toStdString();
    ASSERT_TRUE(vud.waitForFinished(60000)) << "vud did not quit";
    EXPECT_EQ(vud.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vud.exitCode(), 0);
  }
}

// "vud --print FILE" ends by itself without a printer: it writes the PDF,
// says where on standard output and exits 0; for a file it cannot read it
// says why on standard error and exits 1. No box waits for a click.
TEST(VudBinary, PrintsInBatchAndExits) {
  vudtest::App();
  const QString sample = QStringLiteral(VUD_BINARY_DIR "/tools/make-sample/sample.dat");
  if (!QFileInfo::exists(sample)) GTEST_SKIP() << "the sample recording was not built";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString pdf = home.path() + QStringLiteral("/sample.dat.pdf");
  const QString saved = QStringLiteral("No printer is installed. The pages were saved as the PDF file \"%1\".\n");
  const struct {
    QString file;
    int exitCode;
    QString out;
    QString err;  // a part of it
  } cases[] = {
      {sample, 0, saved.arg(pdf), {}},
      {QStringLiteral("/nonexistent/recording.dat"), 1, {},
       QStringLiteral("Could not open the file /nonexistent/recording.dat: No such file or directory.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.remove("VUD_QUIT_AFTER_MS");
    QProcess vud;
    vud.setProcessEnvironment(environment);
    vud.start(QStringLiteral(VUD_BINARY_DIR "/app/vud"), {QStringLiteral("--print"), c.file});
    ASSERT_TRUE(vud.waitForStarted()) << vud.errorString().toStdString();
    const bool ended = vud.waitForFinished(120000);
    if (!ended) vud.kill();
    ASSERT_TRUE(ended) << "vud --print waited for something";
    EXPECT_EQ(vud.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vud.exitCode(), c.exitCode);
    const QString out = QString::fromLocal8Bit(vud.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(vud.readAllStandardError());
    EXPECT_EQ(out.toStdString(), c.out.toStdString());
    if (!c.err.isEmpty()) EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
  }
  QFile written(pdf);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray bytes = written.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF-"));
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
  EXPECT_EQ(QString::fromLatin1(bytes).count(page), 3) << "the file's overview and a page for each of its two series";
}

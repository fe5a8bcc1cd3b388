// The vud program starts without a display, with or without a recording
// (also one it cannot read), and ends cleanly when asked.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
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

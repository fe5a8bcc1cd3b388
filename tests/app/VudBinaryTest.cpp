// The vud program starts without a display and ends cleanly when asked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

TEST(VudBinary, StartsOffscreenAndQuitsCleanly) {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;

  QTemporaryDir config;  // keeps the user's own profile out of the test
  ASSERT_TRUE(config.isValid());
  const std::vector<QStringList> argumentLists = {{}, {QStringLiteral("/nonexistent/recording.dat")}};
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

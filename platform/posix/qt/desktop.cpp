// The desktop module's entry: the platform a display answers on
// (display.cpp), and Qt started once on it, with the window services.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSettings>
#include <QStringList>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/posix/ending_signals.h"
#include "platform/posix/qt/desktop_qt.h"

namespace {

const WindowServices services = {DesktopMessageBox,           DesktopFileError,      DesktopAskPassword,
                                 DesktopGetOpenFileName,      DesktopCommDlgExtendedError,
                                 DesktopReportProgress,       DesktopEndProgress};

// The names Qt's platform plugins answer to: the keys each one's metadata
// lists ("wayland" is libqwayland-generic.so), read without loading it.
// Qt ends the program when no plugin answers to the platform it is given,
// so a platform counts only by a whole key ("x" or "off" is none).
std::set<std::string> PluginKeys() {
    std::set<std::string> keys;
    QStringList folders;
    const QString extra = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!extra.isEmpty()) folders << extra;
    for (const QString& folder : QCoreApplication::libraryPaths()) folders << folder + "/platforms";
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& plugin : dir.entryList({"*.so"}, QDir::Files)) {
            const QJsonObject about = QPluginLoader(dir.absoluteFilePath(plugin)).metaData();
            for (const QJsonValue key : about.value("MetaData").toObject().value("Keys").toArray())
                keys.insert(key.toString().toStdString());
        }
    }
    return keys;
}

bool HasPlugin(const std::string& name) {
    static const std::set<std::string> keys = PluginKeys();  // read once, when first asked
    return keys.count(name) > 0;
}

// The program keeps no settings, but Qt's file dialog stores its history in
// the user's settings whenever one closes, with no way to stop it: settings
// under /dev/null, which is no folder, are never written.
void KeepNoSettings() {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null/orv-keeps-no-settings"));
}

// Qt's start asks for the user's runtime folder (to see whether it runs in a
// sandbox), and where XDG_RUNTIME_DIR is not set (after su, say) it warns on
// standard error and makes /tmp/runtime-<user> for good. The program writes
// nothing but the target: Qt gets a private folder for its start only.
char runtimeFolder[4096];

// Qt may wait for ever while it starts, for a display that stopped
// answering since it was found answering, or abort when it went away: the
// folder goes before such a run ends.
void RemoveRuntimeFolderAndEnd(int signal) {
    rmdir(runtimeFolder);
    ActAsDefault(signal);
}

QApplication* StartQt(int& argc, char** argv) {
    EndingSignals ending;
    bool made = false;
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/orv-runtime-XXXXXX";
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && std::size_t(folder.size()) < sizeof runtimeFolder) {
        std::memcpy(runtimeFolder, folder.constData(), std::size_t(folder.size()) + 1);
        // Caught before the folder is made, so that no signal can come
        // between; until then the handler's rmdir finds nothing of ours.
        ending.Catch(RemoveRuntimeFolderAndEnd, true);
        made = mkdtemp(runtimeFolder) != nullptr;  // the user's alone, as Qt wants it
        if (made) qputenv("XDG_RUNTIME_DIR", runtimeFolder);
    }
    QApplication* application = new QApplication(argc, argv);
    if (made) {
        qunsetenv("XDG_RUNTIME_DIR");
        rmdir(runtimeFolder);
    }
    ending.Release();
    return application;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const WindowServices* orv_desktop() {
    static std::string platform = DesktopPlatform(HasPlugin);
    if (platform.empty()) return nullptr;
    KeepNoSettings();
    // Qt keeps argc and argv for the application's life, which is the run's.
    static int argc = 3;
    static char name[] = "orv", option[] = "-platform";
    static char* argv[] = {name, option, platform.data(), nullptr};
    static QApplication* application = StartQt(argc, argv);
    // Each window is modal and ends its own loop; closing the last one must
    // not end the loop of the next.
    application->setQuitOnLastWindowClosed(false);
    return &services;
}

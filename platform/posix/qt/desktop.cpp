// The desktop module's entries: which platform a display answers on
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
#include <string>

#include "platform/posix/ending_signals.h"
#include "platform/posix/qt/desktop_qt.h"

namespace {

const WindowServices services = {
#define ORV_DESKTOP_TABLE_ENTRY(type, field, name, parameters) Desktop##name,
    ORV_WINDOW_SERVICES(ORV_DESKTOP_TABLE_ENTRY)
#undef ORV_DESKTOP_TABLE_ENTRY
};

// Whether Qt has a platform plugin for one of the names; without one it
// would end the program rather than return. A plugin answers to the keys
// its metadata lists ("wayland" is libqwayland-generic.so), which are read
// from the file without loading it; a name is a key only when it is the
// whole key, so that "x" or "off" is no platform.
bool HasPluginFor(const QStringList& names) {
    QStringList folders;
    const QString extra = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!extra.isEmpty()) folders << extra;
    for (const QString& folder : QCoreApplication::libraryPaths()) folders << folder + "/platforms";
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& plugin : dir.entryList({"*.so"}, QDir::Files)) {
            const QJsonObject about = QPluginLoader(dir.absoluteFilePath(plugin)).metaData();
            const QJsonArray keys = about.value("MetaData").toObject().value("Keys").toArray();
            for (const QString& entry : names) {
                const QString name = entry.section(':', 0, 0);
                if (!name.isEmpty() && keys.contains(QJsonValue(name))) return true;
            }
        }
    }
    return false;
}

bool HasPlugin(const std::string& name) { return HasPluginFor({QString::fromStdString(name)}); }

// The program keeps no settings, but Qt's file dialog stores its history
// and last folder in the user's settings whenever one closes, and offers
// no way to stop it. Pointing the user's settings at a folder that can
// never be made keeps anything from being written: /dev/null is no folder.
void KeepNoSettings() {
    const QString nowhere = QStringLiteral("/dev/null/orv-keeps-no-settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

// While Qt starts, it asks once for the user's runtime folder (to see
// whether it runs in a sandbox); where XDG_RUNTIME_DIR is not set (after
// su, in a bare session) it warns on standard error and makes
// /tmp/runtime-<user> for good. The program writes nothing but the target:
// Qt is given a private folder of the run's own (made as Qt wants it, the
// user's alone) only while it starts, and the folder goes again before
// the first window. The ending signals wait meanwhile, so that none can end
// the run with the folder left; they take effect once it is gone.
class RuntimeFolderWhileQtStarts {
public:
    RuntimeFolderWhileQtStarts() {
        if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : kEndingSignals) sigaddset(&ending, signal);
        pthread_sigmask(SIG_BLOCK, &ending, &before_);
        blocked_ = true;
        QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/orv-runtime-XXXXXX";
        if (!mkdtemp(folder.data())) return;
        folder_ = folder;
        qputenv("XDG_RUNTIME_DIR", folder_);
    }
    ~RuntimeFolderWhileQtStarts() {
        if (!folder_.isEmpty()) {
            qunsetenv("XDG_RUNTIME_DIR");
            rmdir(folder_.constData());
        }
        if (blocked_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    RuntimeFolderWhileQtStarts(const RuntimeFolderWhileQtStarts&) = delete;
    RuntimeFolderWhileQtStarts& operator=(const RuntimeFolderWhileQtStarts&) = delete;

private:
    QByteArray folder_;
    sigset_t before_;
    bool blocked_ = false;
};

QApplication* StartQt(int& argc, char** argv) {
    const RuntimeFolderWhileQtStarts runtime;
    return new QApplication(argc, argv);
}

}  // namespace

UINT CopyToProgram(const QString& text, LPSTR buffer, int size) {
    if (size <= 0) return 0;
    const QByteArray bytes = text.toUtf8();
    const std::size_t length = std::min(std::size_t(bytes.size()), std::size_t(size - 1));
    std::memcpy(buffer, bytes.constData(), length);
    buffer[length] = '\0';
    return UINT(length);
}

extern "C" __attribute__((visibility("default"))) const char* orv_desktop_platform() {
    static const std::string platform = DesktopPlatform(HasPlugin);
    return platform.c_str();
}

extern "C" __attribute__((visibility("default"))) const WindowServices* orv_desktop_start(const char* platform) {
    if (!HasPluginFor(QString::fromUtf8(platform).split(';', Qt::SkipEmptyParts))) return nullptr;
    static std::string list = platform;
    KeepNoSettings();
    // Qt keeps argc and argv for the application's life, which is the run's.
    static int argc = 3;
    static char name[] = "orv", option[] = "-platform";
    static char* argv[] = {name, option, list.data(), nullptr};
    static QApplication* application = StartQt(argc, argv);
    // Each window is modal and ends its own loop; closing the last one must
    // not end the loop of the next.
    application->setQuitOnLastWindowClosed(false);
    return &services;
}

// The desktop module's entry: starts Qt once, on the platform the layer
// found, and hands back the window services.
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QStringList>

#include <cstring>
#include <string>

#include "platform/posix/qt/desktop_qt.h"

namespace {

const DesktopServices services = {
    DesktopMessageBox,     DesktopDialogBox,          DesktopSetDlgItemText, DesktopGetDlgItemText,
    DesktopIsDlgButtonChecked, DesktopEndDialog,      DesktopGetOpenFileName, DesktopCreateDialog,
    DesktopSendDlgItemMessage, DesktopPeekMessage,    DesktopDestroyWindow,
};

// Whether Qt has a platform plugin for one of the names; without one it
// would end the program rather than return.
bool HasPluginFor(const QStringList& names) {
    QStringList folders;
    const QString extra = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!extra.isEmpty()) folders << extra;
    for (const QString& folder : QCoreApplication::libraryPaths()) folders << folder + "/platforms";
    for (const QString& folder : folders) {
        const QStringList plugins = QDir(folder).entryList({"libq*.so"}, QDir::Files);
        for (const QString& entry : names) {
            const QString name = entry.section(':', 0, 0);
            for (const QString& plugin : plugins)
                if (!name.isEmpty() && plugin.startsWith("libq" + name)) return true;
        }
    }
    return false;
}

// The program keeps no settings, but Qt's file dialog stores its history
// and last folder in the user's settings whenever one closes, and offers
// no way to stop it. Pointing the user's settings at a folder that can
// never be made keeps anything from being written: /dev/null is no folder.
void KeepNoSettings() {
    const QString nowhere = QStringLiteral("/dev/null/orv-keeps-no-settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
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

extern "C" __attribute__((visibility("default"))) const DesktopServices* orv_desktop_start(const char* platform) {
    static std::string list = platform;
    if (!HasPluginFor(QString::fromUtf8(platform).split(';', Qt::SkipEmptyParts))) return nullptr;
    KeepNoSettings();
    // Qt keeps argc and argv for the application's life, which is the run's.
    static int argc = 3;
    static char name[] = "orv", option[] = "-platform";
    static char* argv[] = {name, option, list.data(), nullptr};
    static QApplication* application = new QApplication(argc, argv);
    // Each window is modal and ends its own loop; closing the last one must
    // not end the loop of the next.
    application->setQuitOnLastWindowClosed(false);
    return &services;
}

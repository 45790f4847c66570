/*
 * Turns the login reminder on and off by writing or deleting one desktop entry in the user's
 * autostart folder. The file itself is the only state: remindsAtLogin looks for it, and
 * setRemindAtLogin creates, replaces or removes it at the same path. The data folder's path passes
 * through execArgument on its way into the Exec line, so that spaces and special characters
 * survive the parsing at login.
 */
#include "ui/overview/Autostart.h"

#include "store/files/IoError.h"
#include "store/files/SystemFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

namespace {

// An argument of Exec as a desktop entry quotes it: within double quotes, with `"`, `` ` ``,
// `$` and `\` escaped by a backslash, a field code's `%` doubled; then the value's own escapes for the
// backslash and the control characters.
QString execArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c == u'%' ? QStringLiteral("%%") : QString(c);
    }
    quoted += u'"';
    // The escapes of a desktop entry's value, each a backslash and the letter after it.
    constexpr std::pair<char16_t, char16_t> escapes[] = {{u'\\', u'\\'}, {u'\n', u'n'}, {u'\t', u't'}, {u'\r', u'r'}};
    // This pass must follow the quoting, since it also doubles the backslashes added there: the
    // argument a$b% is "a\$b%%" after the first pass and "a\\$b%%" after this one.
    QString value;
    for (const QChar c : quoted) {
        const auto* escape = std::find_if(std::begin(escapes), std::end(escapes),
                                          [c](const auto& escape) { return escape.first == c.unicode(); });
        if (escape == std::end(escapes)) {
            value += c;
        } else {
            value += u'\\';
            value += QChar(escape->second);
        }
    }
    return value;
}

} // namespace

QString reminderEntryPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/bg.korvanta.Korvanta-remind.desktop"));
}

bool remindsAtLogin() {
    return QFileInfo::exists(reminderEntryPath());
}

QByteArray reminderEntry(const DataFolder& folder) {
    // The path is made absolute because the session, not this program, picks the directory the
    // command starts in.
    const QString exec =
        QStringLiteral("korvanta-tool -C %1 remind").arg(execArgument(QDir(folder.path()).absolutePath()));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Korvanta reminder\n"
                          "Name[bg]=Напомняне от Корванта\n"
                          "Comment=Reminds of the loans past their due date at login\n"
                          "Comment[bg]=Напомня при влизане за просрочените заеми\n"
                          "Exec=%1\n"
                          "Icon=bg.korvanta.Korvanta\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec)
        .toUtf8();
}

void setRemindAtLogin(const DataFolder& folder, bool remind) {
    const QString path = reminderEntryPath();
    if (!remind) {
        QFile entry(path);
        // An entry already absent counts as removed; only a failed deletion raises.
        if (entry.exists() && !entry.remove())
            throw EInOutError(EInOutError::Kind::AccessDenied, EACCES);
        return;
    }
    // mkpath also succeeds when the folder already exists, so only a real failure raises.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw EInOutError(EInOutError::Kind::AccessDenied, EACCES);
    SystemFile::replaceWhole(QFile::encodeName(path).constData(), reminderEntry(folder));
}

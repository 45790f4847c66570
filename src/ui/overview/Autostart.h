#pragma once

// The reminder at login: an XDG autostart entry that runs `korvanta-tool remind` on the data folder, put in
// $XDG_CONFIG_HOME/autostart (by default ~/.config/autostart) when the user asks for it and taken away when
// they no longer do. Nothing is set to start by itself otherwise.

#include "store/files/DataFolder.h"

#include <QByteArray>
#include <QString>

// Where the entry lies.
QString reminderEntryPath();
// Whether an entry lies there.
bool remindsAtLogin();
// The entry's bytes for the data folder `folder`: a Desktop Entry that desktop-file-validate accepts.
QByteArray reminderEntry(const DataFolder& folder);
// Puts the entry in place, written whole (the folder made if need be), or removes it. Raises EInOutError.
void setRemindAtLogin(const DataFolder& folder, bool remind);

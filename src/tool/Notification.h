#pragma once

// A notification on the desktop, through the freedesktop notification service on the session bus: sent with
// one action, then followed until the user takes the action or the notification closes.

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class DesktopNotification : public QObject {
    Q_OBJECT
public:
    // Sends the notification, its lines as plain text; the reason, in words, when it could not be sent (no
    // session bus, no notification service, a service that refused it).
    std::optional<QString> send(const QString& summary, const QStringList& lines, const QString& actionLabel);
    // Waits until the action is taken (true) or the notification closes, for `mostMs` at most.
    bool actionTaken(int mostMs);

private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    uint m_id = 0;
    bool m_taken = false;
    bool m_closed = false;
    QEventLoop m_waiting;
};

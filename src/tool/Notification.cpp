/*
 * Sends a desktop notification over the session bus and waits for the user's answer. `send` asks
 * the service what it can do, subscribes to its two signals and then sends, keeping the id it is
 * given. The slots compare that id with each signal's, record the outcome and end the event loop
 * in which `actionTaken` waits. `send` must therefore have succeeded before `actionTaken` is
 * called.
 */
#include "tool/Notification.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QTimer>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr int callTimeoutMs = 10'000; // a service the bus starts for the call takes a moment

// Blocks without running an event loop, so the slots are not called while a reply is awaited.
QDBusMessage called(QDBusConnection& bus, const QString& method, const QList<QVariant>& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, callTimeoutMs);
}

} // namespace

std::optional<QString> DesktopNotification::send(const QString& summary, const QStringList& lines,
                                                 const QString& actionLabel) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("няма сесийна шина D-Bus (%1)").arg(bus.lastError().message());
    const QDBusMessage capabilities = called(bus, QStringLiteral("GetCapabilities"));
    if (capabilities.type() != QDBusMessage::ReplyMessage || capabilities.arguments().isEmpty())
        return QStringLiteral("няма услуга за известия на сесийната шина (%1)").arg(capabilities.errorMessage());
    const QStringList can = capabilities.arguments().constFirst().toStringList();
    // A service that reads markup in the body would take a "<" of a title for a tag.
    QString body = lines.join(QLatin1Char('\n'));
    if (can.contains(QStringLiteral("body-markup")))
        body = body.toHtmlEscaped();
    // Left empty for a service without actions: the notification is still shown, but it can then
    // only close or time out.
    QStringList actions;
    if (can.contains(QStringLiteral("actions")))
        actions = {QStringLiteral("default"), actionLabel};
    // Heard before the notification is sent, so that a quick answer is not missed.
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
    const QVariantMap hints = {{QStringLiteral("desktop-entry"), QStringLiteral("bg.korvanta.Korvanta")}};
    // The id 0 asks for a new notification rather than the replacement of an earlier one; -1
    // leaves the time on screen to the service.
    const QDBusMessage sent = called(bus, QStringLiteral("Notify"),
                                     {QStringLiteral("Korvanta"), uint(0), QStringLiteral("bg.korvanta.Korvanta"),
                                      summary, body, actions, hints, int(-1)});
    if (sent.type() != QDBusMessage::ReplyMessage || sent.arguments().isEmpty())
        return QStringLiteral("услугата за известия не прие известието (%1)").arg(sent.errorMessage());
    // Set before the slots can run: signals that came in meanwhile wait for the event loop.
    m_id = sent.arguments().constFirst().toUInt();
    return std::nullopt;
}

bool DesktopNotification::actionTaken(int mostMs) {
    // An answer already recorded is returned at once, since no further signal might come to end
    // the wait.
    if (!m_taken && !m_closed) {
        // When the time runs out the loop ends with `m_taken` still false.
        QTimer::singleShot(mostMs, &m_waiting, &QEventLoop::quit);
        m_waiting.exec();
    }
    return m_taken;
}

void DesktopNotification::actionInvoked(uint id, const QString& key) {
    // The signals tell of other programs' notifications too, so the id has to match.
    if (id != m_id || key != QLatin1String("default"))
        return;
    m_taken = true;
    m_waiting.quit();
}

void DesktopNotification::notificationClosed(uint id, uint) {
    if (id != m_id)
        return;
    // `m_taken` is left alone: a service may close the notification after its action, and the
    // action still counts.
    m_closed = true;
    m_waiting.quit();
}
